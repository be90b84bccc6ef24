#pragma once
// The integrity check of a store file: the header, every page's checksum, the meta page,
// both journal slots, the tree's key order and child links, the record count and the
// free-page list. It opens the file for reading only and never writes or recovers; it holds
// no lock, save a moment's try that tells a stopped writer's mark from a live one's. Where a recovery is pending, the tree is judged as that recovery will leave it
// (the decision of store/engine/recovery.h, the same the next open carries out), and the
// recovery is reported as such: a problem is only what no recovery repairs.
//
// Time is bounded: a writer's mark is waited for a moment (a commit holds it for a few
// writes and one sync; a mark that stays is a writer that stopped), and a pass that a commit
// overlapped is repeated a few times at most, then the check answers kFileLocked.

#include <cstdint>
#include <string>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"

namespace store {

inline constexpr std::uint32_t kNoPage = UINT32_MAX;
// A damaged file can hold a problem on every page: the report keeps the first ones.
inline constexpr std::size_t kMaxProblems = 100;

// What a problem is, for callers that word it themselves; `first` and `second` are its
// numbers, named beside each code.
enum class ProblemCode : std::uint8_t {
  kHeaderDamaged,            // the header's checksum or values
  kMetaDamaged,              // the meta page, as recovery leaves it
  kMetaDamagedNoJournal,     // the meta page, and no journal slot holds one to rebuild it from
  kMetaPageCount,            // first: pages the meta page counts; second: pages in the file
  kMetaRecordCount,          // first: records the meta page counts; second: records in the leaves
  kUnreached,                // neither in the tree nor on the free list
  kPastEnd,                  // lies past the end of the file
  kChecksum,                 // its checksum does not match
  kLinkOutside,              // `link` names page `first`, outside the tree's pages
  kLinkTwice,                // `link` names page `first`, reached a second time
  kRecordBelowBound,         // record `first` lies below its parent's bound
  kRecordAboveBound,         // record `first` lies at or above its parent's bound
  kKeyBelowBound,            // key `first` (of an inner page) lies below its parent's bound
  kKeyAboveBound,            // key `first` lies at or above its parent's bound
  kLeafExpected,             // first: the kind of page found
  kLeafOverfull,             // first: records it holds; second: a leaf's room
  kEmptyLeaf,                // an empty leaf below the root
  kRecordOutOfOrder,         // record `first` is out of key order
  kInnerExpected,            // first: the kind of page found
  kInnerOverfull,            // first: keys it holds; second: an inner page's room
  kKeyOutOfOrder,            // key `first` is out of order
  kFreeWrongKind,            // on the free list; first: the kind of page found
};

// The link that names a page, for kLinkOutside and kLinkTwice.
enum class PageLink : std::uint8_t { kRoot, kChild, kFreeHead, kNextFree };

struct CheckProblem {
  std::uint32_t page = kNoPage;  // kNoPage: the file as a whole
  ProblemCode code = ProblemCode::kHeaderDamaged;
  PageLink link = PageLink::kRoot;
  std::uint64_t first = 0, second = 0;
  std::string what;  // in English, as DescribeProblem words it
};

// The check's own English words for a problem.
std::string DescribeProblem(const CheckProblem& problem);

struct SlotState {
  bool valid = false;
  std::uint64_t sequence = 0;
  std::uint32_t images = 0;
  bool in_place = false;   // every page it holds an image of holds that image now
  bool past_meta = false;  // newer than the meta page: it lost its mark and counts for nothing
};

struct CheckReport {
  format::Layout layout;
  bool header_sound = false;
  std::uint64_t file_size = 0;
  bool meta_sound = false;  // the meta page as found
  // The meta page the tree is judged against: as found, or as recovery leaves it.
  format::Meta meta;
  SlotState slots[2];
  // The meta page stayed marked "in progress": the writer stopped half-way.
  bool writer_stopped = false;
  // The next open for writing replays a journal slot, rebuilds the meta page or clears its
  // mark: ending on operation `recovery_target`, rolled forward to it (`recovery_forward`)
  // or back to it, writing `recovery_pages` pages besides the meta page.
  bool recovery_pending = false;
  std::uint64_t recovery_target = 0;
  bool recovery_forward = false;
  std::uint32_t recovery_pages = 0;
  std::uint32_t inner_pages = 0;
  std::uint32_t leaf_pages = 0;
  std::uint32_t free_pages = 0;
  std::uint64_t records = 0;  // counted in the leaves
  std::vector<CheckProblem> problems;
  bool problems_cut = false;  // more than kMaxProblems were found

  bool Sound() const { return problems.empty() && !recovery_pending; }
};

// kOk when the file could be read (the report says whether it is sound; a damaged header is
// a problem of page 0). kFileLocked when writers kept changing the file through every pass. kNotAStoreFile for a file that is no store file; the open's status
// (kFileNotFound, kInvalidFileName, kPermissionError, ...) or kIoError when it cannot be read.
Status CheckFile(FileSystem& fs, const std::string& path, CheckReport* report);

}  // namespace store
