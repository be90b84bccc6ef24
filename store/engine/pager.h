#pragma once
// Pages of one open store file: a bounded cache of checked pages, the change check that
// lets several processes share the file, and the journal that makes each operation atomic.
//
// Every operation runs under the file lock and starts with Begin(), which notices another
// process's commits (the meta sequence moved: the cache is dropped) and a writer that died
// half-way (the meta page is marked in progress: the journal is replayed). A writing
// operation then changes copies of pages (Writable, Allocate, Free) and ends with Commit()
// or Abort(). Commit writes the images to the journal slot of the new sequence, syncs,
// then writes them in place with the meta page last; docs/store-format.md gives the
// invariants. On any failure the operation leaves the file as it was, or, when the failure
// came after the journal was complete, Begin() finishes it.
//
// A read-only pager never writes: where recovery would write, it keeps the journal's page
// images in memory over the file's and reads through them, so that it shows what recovery
// will leave while the file stays as it was found.
//
// Pages the shared map reaches are read where they lie, not copied: each is checked against
// its checksum at its first read since the file last changed, and a bit per page remembers it.
// The bits go whenever the change check sees another open's change; the pages a commit of
// this one wrote count as checked (they hold what it sealed). Such a page may change under a
// read without the lock: a caller reads each count once and keeps every access inside the
// page, and the change check at the end throws away whatever it read. Pages past the map go
// through a bounded cache of checked copies.
//
// Page pointers from Read() stay valid until the next Read(), Begin() or Commit(); pointers
// from Writable() and Allocate() until Commit() or Abort(). Not safe across threads.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"
#include "store/engine/recovery.h"

namespace store {

class Pager {
 public:
  Pager(std::unique_ptr<File> file, const format::Layout& layout, bool read_only);

  File& file() { return *file_; }
  // A remote file is never read through a map: the change check, every page and the copy a
  // commit changes come through the file, under the lock.
  bool remote() const { return remote_; }
  const format::Layout& layout() const { return layout_; }
  // The committed meta as of the last Begin(); during a write, the meta being built.
  const format::Meta& meta() const { return writing_ ? new_meta_ : meta_; }
  std::uint64_t sequence() const { return meta_.sequence; }

  // At Open: replays the journal whatever the marks say (after a power failure the
  // in-place writes of the last operation may be lost in any order).
  Status Recover(bool sync);
  Status Begin(bool sync);

  Status Read(std::uint32_t page_number, const std::uint8_t** page);

  // Reads without the lock. BeginOptimistic() is true when the file's committed state is
  // still the cache's and no writer has begun (seen through the map, no system call); pages
  // the cache lacks are then copied from the map. EndOptimistic() is true when that still
  // held at the end, so what was read is what the file held at one instant; when false the
  // cache is dropped and the caller repeats the read under the lock.
  bool BeginOptimistic();
  bool EndOptimistic();
  // Under the lock: maps the file again when it has grown past the map.
  void RefreshMap();

  void BeginWrite();
  Status Writable(std::uint32_t page_number, std::uint8_t** page);
  Status Allocate(std::uint32_t* page_number, std::uint8_t** page);
  Status Free(std::uint32_t page_number);
  format::Meta& new_meta() { return new_meta_; }
  Status Commit(bool sync);
  void Abort();

  // One journal slot as it lies on the disk from page `first_page`: a header page listing
  // the pages and their checksums, and the sealed page images, the header next to the
  // meta page. Create writes the first one with this too.
  struct Journal {
    std::uint32_t first_page = 0;
    std::vector<std::uint8_t> bytes;
  };
  static Journal BuildJournal(std::uint64_t sequence,
                              const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages,
                              std::uint32_t page_size);

  // Makes every completed operation durable (Close under kNoSync).
  Status SyncIfNeeded();

 private:
  struct Frame {
    std::uint32_t page = 0;
    bool used = false;
    bool referenced = false;
    std::vector<std::uint8_t> data;
  };
  // What recovery does: decided once for the pager, the read-only view and the check.
  using Plan = RecoveryPlan;

  // Read(), saying whether the bytes lie in the shared map (`mapped`): there, unlike in a
  // copy, they may have changed since they were checked.
  Status Fetch(std::uint32_t page_number, const std::uint8_t** page, bool* mapped);
  Status ReadFromDisk(std::uint32_t page_number, std::uint8_t* buffer);
  bool Verified(std::uint32_t page_number) const {
    return page_number < verified_limit_ && (verified_[page_number >> 5] >> (page_number & 31) & 1) != 0;
  }
  void MarkVerified(std::uint32_t page_number) {
    if (page_number < verified_limit_) verified_[page_number >> 5] |= 1u << (page_number & 31);
  }
  // A commit wrote `image` to the page: it holds what the commit sealed, so it counts as
  // checked; past the map, the cache keeps the image.
  void Wrote(std::uint32_t page_number, const std::uint8_t* image);
  // The meta page's sequence and "in progress" mark: through the map (no system call) when
  // it reaches them, else read. A meta page that is not whole counts as busy.
  bool MappedPrefix(std::uint64_t* sequence, std::uint64_t* in_progress) const;
  Status MetaPrefix(std::uint64_t* sequence, std::uint64_t* in_progress);
  std::uint8_t* CacheSlot(std::uint32_t page_number);
  void DropCache();
  Status MakePlan(Plan* plan) { return PlanRecovery(*file_, page_size_, plan); }
  Status WritePage(std::uint32_t page_number, const std::uint8_t* image);
  Status WriteMeta(const format::Meta& meta);
  // A commit's write failed. Undo: before any page was written in place, the mark is taken
  // back. Settle: where the file may hold the operation whole, it decides, as recovery reads
  // it, and the answer agrees with it.
  Status Undo(std::uint64_t sequence, Status failure, bool sync);
  Status Settle(std::uint64_t sequence, Status failure, bool sync);

  std::unique_ptr<File> file_;
  format::Layout layout_;
  std::uint32_t page_size_;
  bool read_only_;
  bool remote_;
  format::Meta meta_;
  bool meta_known_ = false;
  // The meta page's sequence and mark while the view (meta_, the cache, the overlay) holds:
  // (meta_.sequence, 0) once recovered; in a read-only view of a file awaiting recovery,
  // whatever the file showed.
  std::uint64_t view_sequence_ = 0;
  std::uint64_t view_in_progress_ = 0;
  // Read-only: the pages recovery would write, read instead of the file's.
  std::map<std::uint32_t, std::vector<std::uint8_t>> overlay_;
  bool broken_ = false;  // a commit failed half-way: recover before trusting anything
  bool unsynced_ = false;

  const std::uint8_t* map_ = nullptr;
  std::uint32_t mapped_pages_ = 0;  // whole pages the map reaches
  bool map_unavailable_ = false;
  bool optimistic_ = false;
  // One bit per mapped page below verified_limit_: its checksum held since the view began.
  // Pages past the limit (files of millions of pages) are checked at every read, so the
  // bits stay within kMaxVerifiedPages / 8 bytes whatever the file's size.
  std::vector<std::uint32_t> verified_;
  std::uint32_t verified_limit_ = 0;

  std::vector<Frame> frames_;
  std::unordered_map<std::uint32_t, std::size_t> frame_of_;
  std::size_t hand_ = 0;

  bool writing_ = false;
  format::Meta new_meta_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> dirty_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace store
