#pragma once
// The integrity check of a store file: the header, every page's checksum, the meta page,
// both journal slots, the tree's key order and child links, the record count and the
// free-page list. It opens the file for reading only, takes no lock and never writes or
// recovers: what a recovery would do is reported, not done. A writer at work is waited for
// (its commit shows as a changed or marked meta page, and the check starts again); a
// writer that died leaves its mark, and the check reports a recovery pending.

#include <cstdint>
#include <string>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"

namespace store {

inline constexpr std::uint32_t kNoPage = UINT32_MAX;
// A damaged file can hold a problem on every page: the report keeps the first ones.
inline constexpr std::size_t kMaxProblems = 100;

struct CheckProblem {
  std::uint32_t page = kNoPage;  // kNoPage: the file as a whole
  std::string what;
};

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
  bool meta_sound = false;
  format::Meta meta;
  SlotState slots[2];
  // The meta page stayed marked "in progress": the writer stopped half-way.
  bool writer_stopped = false;
  // The next open for writing replays a journal slot, rebuilds the meta page or clears its
  // mark.
  bool recovery_pending = false;
  std::uint32_t inner_pages = 0;
  std::uint32_t leaf_pages = 0;
  std::uint32_t free_pages = 0;
  std::uint64_t records = 0;  // counted in the leaves
  std::vector<CheckProblem> problems;
  bool problems_cut = false;  // more than kMaxProblems were found

  bool Sound() const { return problems.empty() && !recovery_pending; }
};

// kOk when the file could be read (the report says whether it is sound; a damaged header is
// a problem of page 0). kNotAStoreFile for a file that is no store file; the open's status
// (kFileNotFound, kInvalidFileName, kPermissionError, ...) or kIoError when it cannot be read.
Status CheckFile(FileSystem& fs, const std::string& path, CheckReport* report);

}  // namespace store
