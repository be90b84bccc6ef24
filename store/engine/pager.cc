#include "store/engine/pager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace store {
namespace {

using format::Load32;
using format::Load64;
using format::Store32;
using format::Store64;

// Bounded, whatever the file size: 512 pages is 2 MB at the largest page size and holds
// the inner levels of a tree of millions of records.
constexpr std::size_t kCacheFrames = 512;
// A remote file has no map behind the cache, and every page read again crosses the network:
// room for every page of any control file (frames get their memory only when used).
constexpr std::size_t kRemoteCacheFrames = 8192;
// Mapped pages whose checks are remembered: 128 KB of bits, 4 GB of 4096-byte pages.
constexpr std::uint32_t kMaxVerifiedPages = std::uint32_t{1} << 20;

}  // namespace

Pager::Journal Pager::BuildJournal(std::uint64_t sequence,
                                   const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages,
                                   std::uint32_t page_size) {
  const std::uint32_t slot = static_cast<std::uint32_t>(sequence % 2);
  const std::uint32_t count = static_cast<std::uint32_t>(pages.size());
  Journal journal;
  journal.bytes.assign(static_cast<std::size_t>(count + 1) * page_size, 0);
  // Slot 0: images, then the header. Slot 1: the header, then images.
  std::uint8_t* header = slot == 0 ? journal.bytes.data() + static_cast<std::size_t>(count) * page_size
                                   : journal.bytes.data();
  std::uint8_t* images = slot == 0 ? journal.bytes.data() : journal.bytes.data() + page_size;
  journal.first_page = slot == 0 ? format::SlotFirstImagePage(0, count) : format::SlotHeaderPage(1);
  std::memcpy(header, format::kSlotMagic, 8);
  Store64(header + 8, sequence);
  Store32(header + 16, count);
  std::size_t i = 0;
  for (const auto& [number, image] : pages) {
    std::uint8_t* entry = header + format::kSlotEntriesOffset + i * format::kSlotEntrySize;
    Store32(entry, number);
    Store64(entry + 4, format::PageChecksum(image.data(), page_size));
    std::memcpy(images + i * page_size, image.data(), page_size);
    ++i;
  }
  Store64(header + 24, format::SlotHash(sequence, header, count));
  format::SealPage(header, page_size, format::SlotHeaderPage(slot));
  return journal;
}

Pager::Pager(std::unique_ptr<File> file, const format::Layout& layout, bool read_only)
    : file_(std::move(file)),
      layout_(layout),
      page_size_(layout.page_size),
      read_only_(read_only),
      remote_(file_->IsRemote()) {
  // Another computer's writes need not show through this computer's map of a remote file.
  map_unavailable_ = remote_;
  frames_.resize(remote_ ? kRemoteCacheFrames : kCacheFrames);
  scratch_.resize(page_size_);
}

Status Pager::ReadFromDisk(std::uint32_t page_number, std::uint8_t* buffer) {
  // Without the lock only the map may be read: a page past it waits for the lock.
  if (optimistic_) return kIoError;
  std::size_t got = 0;
  Status s = file_->Read(static_cast<std::uint64_t>(page_number) * page_size_, buffer, page_size_, &got);
  if (s != kOk) return s;
  // A short page or a bad checksum is damage: the committed meta said the page exists.
  if (got != page_size_ || !format::PageIsSealed(buffer, page_size_, page_number)) return kIoError;
  return kOk;
}

std::uint8_t* Pager::CacheSlot(std::uint32_t page_number) {
  for (;;) {
    Frame& f = frames_[hand_];
    std::size_t index = hand_;
    hand_ = (hand_ + 1) % frames_.size();
    if (f.used && f.referenced) {
      f.referenced = false;
      continue;
    }
    if (f.used) frame_of_.erase(f.page);
    if (f.data.empty()) f.data.resize(page_size_);
    f.used = true;
    f.referenced = true;
    f.page = page_number;
    frame_of_[page_number] = index;
    return f.data.data();
  }
}

void Pager::DropCache() {
  for (Frame& f : frames_) f.used = false;
  frame_of_.clear();
  std::fill(verified_.begin(), verified_.end(), 0u);
}

void Pager::Wrote(std::uint32_t page_number, const std::uint8_t* image) {
  auto it = frame_of_.find(page_number);
  if (page_number >= mapped_pages_) {
    // Read through the cache: it keeps the image, as a read would have kept the page.
    std::uint8_t* frame = it != frame_of_.end() ? frames_[it->second].data.data() : CacheSlot(page_number);
    std::memcpy(frame, image, page_size_);
    return;
  }
  MarkVerified(page_number);
  if (it == frame_of_.end()) return;
  frames_[it->second].used = false;
  frame_of_.erase(it);
}

Status Pager::Read(std::uint32_t page_number, const std::uint8_t** page) {
  bool mapped = false;
  return Fetch(page_number, page, &mapped);
}

Status Pager::Fetch(std::uint32_t page_number, const std::uint8_t** page, bool* mapped) {
  *mapped = false;
  if (page_number < format::kFirstDataPage || page_number >= meta().page_count) return kIoError;
  if (writing_) {
    auto d = dirty_.find(page_number);
    if (d != dirty_.end()) {
      *page = d->second.data();
      return kOk;
    }
  }
  // Neither the map nor the cache is read for an overlay page: the overlay stands for what
  // recovery will write there.
  if (!overlay_.empty()) {
    auto o = overlay_.find(page_number);
    if (o != overlay_.end()) {
      *page = o->second.data();
      return kOk;
    }
  }
  if (page_number < mapped_pages_) {
    const std::uint8_t* p = map_ + static_cast<std::size_t>(page_number) * page_size_;
    if (!Verified(page_number)) {
      // Checked where it lies: read without the lock, a page being written fails here or is
      // caught by the change check.
      if (!format::PageIsSealed(p, page_size_, page_number)) return kIoError;
      MarkVerified(page_number);
    }
    *mapped = true;
    *page = p;
    return kOk;
  }
  auto it = frame_of_.find(page_number);
  if (it != frame_of_.end()) {
    Frame& f = frames_[it->second];
    f.referenced = true;
    *page = f.data.data();
    return kOk;
  }
  Status s = ReadFromDisk(page_number, scratch_.data());
  if (s != kOk) return s;
  std::uint8_t* slot = CacheSlot(page_number);
  std::memcpy(slot, scratch_.data(), page_size_);
  *page = slot;
  return kOk;
}

Status Pager::WriteMeta(const format::Meta& meta) {
  std::vector<std::uint8_t> page(page_size_);
  format::EncodeMeta(meta, page.data(), page_size_);
  return WritePage(format::kMetaPage, page.data());
}

Status Pager::WritePage(std::uint32_t page_number, const std::uint8_t* image) {
  return file_->Write(static_cast<std::uint64_t>(page_number) * page_size_, image, page_size_);
}

Status Pager::Recover(bool sync) {
  DropCache();
  overlay_.clear();
  meta_known_ = false;
  Plan plan;
  Status s = MakePlan(&plan);
  if (s != kOk) return s;
  const bool meta_changes = plan.meta != plan.disk;

  if (read_only_) {
    // What recovery would leave, without writing it: the missing pages over the file's, for
    // as long as the file shows what it shows now.
    for (const auto& [number, image] : plan.missing) overlay_[number].assign(image, image + page_size_);
    if (!format::DecodeMeta(plan.meta.data(), page_size_, &meta_)) return kIoError;
    meta_.in_progress = 0;
    view_sequence_ = plan.words_sequence;
    view_in_progress_ = plan.words_in_progress;
    meta_known_ = true;
    broken_ = false;
    return kOk;
  }

  const bool wrote = !plan.missing.empty() || meta_changes;
  if (wrote) {
    // Rolling forward, the file is first marked as operation `target` being written, so that
    // unlocked readers keep off the pages until the meta page is written last (a mark left by
    // a writer or an interrupted recovery serves as it is). The mark names the slot recovery
    // follows, never a later one, and the meta page changes one of its two words at a time
    // wherever a reader might hold the old sequence (docs/store-format.md).
    const std::uint64_t t = plan.target;
    const bool marked_as_target = plan.words_sequence == t && plan.words_in_progress == t;
    const bool both_words_change = plan.words_sequence != t && plan.words_in_progress != 0;
    if (plan.forward && !marked_as_target && (!plan.missing.empty() || both_words_change)) {
      format::Meta marked;
      format::DecodeMeta(plan.meta.data(), page_size_, &marked);
      marked.in_progress = t;
      if ((s = WriteMeta(marked)) != kOk) return s;
    }
    for (const auto& [number, image] : plan.missing)
      if ((s = WritePage(number, image)) != kOk) return s;
    if ((s = WritePage(format::kMetaPage, plan.meta.data())) != kOk) return s;
    // Nothing may overwrite a journal slot before the pages it stands for are on the disk.
    if (sync && (s = file_->Sync()) != kOk) return s;
  }

  std::size_t got = 0;
  std::vector<std::uint8_t> page(page_size_);
  s = file_->Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size_, page.data(), page_size_, &got);
  if (s != kOk) return s;
  if (got != page_size_ || !format::DecodeMeta(page.data(), page_size_, &meta_) || meta_.in_progress != 0)
    return kIoError;
  meta_known_ = true;
  broken_ = false;
  if (wrote && !sync) unsynced_ = true;
  view_sequence_ = meta_.sequence;
  view_in_progress_ = 0;
  return kOk;
}

Status Pager::Begin(bool sync) {
  if (broken_ || !meta_known_) return Recover(sync);
  std::uint64_t sequence = 0, in_progress = 0;
  Status s = MetaPrefix(&sequence, &in_progress);
  if (s != kOk) return s;
  if (sequence == view_sequence_ && in_progress == view_in_progress_) return kOk;
  // Another process committed, or died while writing.
  std::vector<std::uint8_t> page(page_size_);
  std::size_t got = 0;
  s = file_->Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size_, page.data(), page_size_, &got);
  if (s != kOk) return s;
  format::Meta m;
  if (got != page_size_ || !format::DecodeMeta(page.data(), page_size_, &m) || m.in_progress != 0)
    return Recover(sync);
  if (m.sequence != meta_.sequence || !overlay_.empty()) DropCache();
  overlay_.clear();
  meta_ = m;
  view_sequence_ = m.sequence;
  view_in_progress_ = 0;
  return kOk;
}

bool Pager::MappedPrefix(std::uint64_t* sequence, std::uint64_t* in_progress) const {
  const std::uint64_t at = static_cast<std::uint64_t>(format::kMetaPage) * page_size_;
  if (mapped_pages_ <= format::kMetaPage) return false;
  // Another process may be writing these words right now: read each once, whole (on 32-bit
  // hosts too, where a plain 8-byte load is two), as it is. The two words may still come
  // from two instants; every write of the meta page is ordered so that this cannot be taken
  // for a state the file never held (docs/store-format.md).
  const std::uint64_t* words = reinterpret_cast<const std::uint64_t*>(map_ + at);
  std::uint64_t magic;
  std::memcpy(&magic, format::kMetaMagic, 8);
  const bool whole = __atomic_load_n(&words[0], __ATOMIC_RELAXED) == magic;
  *sequence = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
  *in_progress = __atomic_load_n(&words[2], __ATOMIC_RELAXED);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (!whole) {  // a meta page that is not whole counts as busy, as MetaWords has it
    *sequence = 0;
    *in_progress = 1;
  }
  return true;
}

Status Pager::MetaPrefix(std::uint64_t* sequence, std::uint64_t* in_progress) {
  if (MappedPrefix(sequence, in_progress)) return kOk;
  std::uint8_t prefix[format::kMetaPrefix];
  std::size_t got = 0;
  Status s = file_->Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size_, prefix, sizeof prefix, &got);
  if (s != kOk) return s;
  if (got != sizeof prefix) prefix[0] = 0;  // as in the map: not whole counts as busy
  MetaWords(prefix, sequence, in_progress);
  return kOk;
}

bool Pager::BeginOptimistic() {
  if (map_ == nullptr || broken_ || !meta_known_ || writing_) return false;
  std::uint64_t sequence = 0, in_progress = 0;
  if (!MappedPrefix(&sequence, &in_progress) || sequence != view_sequence_ || in_progress != view_in_progress_)
    return false;
  optimistic_ = true;
  return true;
}

bool Pager::EndOptimistic() {
  optimistic_ = false;
  std::atomic_thread_fence(std::memory_order_acquire);
  std::uint64_t sequence = 0, in_progress = 0;
  if (MappedPrefix(&sequence, &in_progress) && sequence == view_sequence_ && in_progress == view_in_progress_)
    return true;
  DropCache();
  return false;
}

void Pager::RefreshMap() {
  if (map_unavailable_ || meta_.page_count <= mapped_pages_) return;
  std::uint64_t size = 0;
  const std::uint8_t* base = nullptr;
  if (file_->Size(&size) != kOk || size < static_cast<std::uint64_t>(format::kFirstDataPage) * page_size_ ||
      file_->Map(size, &base) != kOk) {
    // Reads go through the file instead, always correct, only slower.
    map_unavailable_ = true;
    map_ = nullptr;
    mapped_pages_ = 0;
    verified_limit_ = 0;
    verified_.clear();
    return;
  }
  map_ = base;
  mapped_pages_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / page_size_, UINT32_MAX));
  verified_limit_ = std::min(mapped_pages_, kMaxVerifiedPages);
  verified_.resize((verified_limit_ + 31) / 32, 0u);
}

void Pager::BeginWrite() {
  writing_ = true;
  new_meta_ = meta_;
  dirty_.clear();
}

Status Pager::Writable(std::uint32_t page_number, std::uint8_t** page) {
  auto d = dirty_.find(page_number);
  if (d != dirty_.end()) {
    *page = d->second.data();
    return kOk;
  }
  const std::uint8_t* current = nullptr;
  bool mapped = false;
  Status s = Fetch(page_number, &current, &mapped);
  if (s != kOk) return s;
  std::vector<std::uint8_t>& copy = dirty_[page_number];
  copy.assign(current, current + page_size_);
  // A mapped page may have been damaged since its check; the copy is sealed again on commit,
  // so it is checked once more here, where it can no longer change.
  if (mapped && !format::PageIsSealed(copy.data(), page_size_, page_number)) {
    dirty_.erase(page_number);
    return kIoError;
  }
  *page = copy.data();
  return kOk;
}

Status Pager::Allocate(std::uint32_t* page_number, std::uint8_t** page) {
  std::uint32_t number;
  if (new_meta_.free_head != 0) {
    number = new_meta_.free_head;
    const std::uint8_t* free_page = nullptr;
    Status s = Read(number, &free_page);
    if (s != kOk) return s;
    if (free_page[0] != format::kFreePage) return kIoError;
    const std::uint32_t next = Load32(free_page + format::kNodeHeader);
    if (next != 0 && (next < format::kFirstDataPage || next >= new_meta_.page_count)) return kIoError;
    new_meta_.free_head = next;
  } else {
    if (new_meta_.page_count == UINT32_MAX) return kDiskFull;
    number = new_meta_.page_count++;
  }
  std::vector<std::uint8_t>& copy = dirty_[number];
  copy.assign(page_size_, 0);
  *page_number = number;
  *page = copy.data();
  return kOk;
}

Status Pager::Free(std::uint32_t page_number) {
  std::vector<std::uint8_t>& copy = dirty_[page_number];
  copy.assign(page_size_, 0);
  copy[0] = format::kFreePage;
  Store32(copy.data() + format::kNodeHeader, new_meta_.free_head);
  new_meta_.free_head = page_number;
  return kOk;
}

void Pager::Abort() {
  writing_ = false;
  dirty_.clear();
}

Status Pager::Commit(bool sync) {
  writing_ = false;
  const std::uint64_t sequence = meta_.sequence + 1;
  new_meta_.sequence = sequence;
  new_meta_.in_progress = 0;
  std::vector<std::uint8_t>& meta_image = dirty_[format::kMetaPage];
  meta_image.resize(page_size_);
  format::EncodeMeta(new_meta_, meta_image.data(), page_size_);
  if (dirty_.size() > format::kSlotImages) {
    dirty_.clear();
    return kDiskFull;
  }
  for (auto& [number, image] : dirty_)
    if (number != format::kMetaPage) format::SealPage(image.data(), page_size_, number);

  // Room first: the pages past the committed end of the file get their images now, where no
  // committed page refers to them, so that no later write of this operation needs new space.
  // A full disk (or a file-size limit) then fails the operation before anything of it counts.
  const std::uint32_t end = meta_.page_count;
  if (new_meta_.page_count > end) {
    std::vector<std::uint8_t> grown;
    grown.reserve(static_cast<std::size_t>(new_meta_.page_count - end) * page_size_);
    for (std::uint32_t p = end; p < new_meta_.page_count; ++p) {
      const std::vector<std::uint8_t>& image = dirty_.at(p);
      grown.insert(grown.end(), image.begin(), image.end());
    }
    Status s = file_->Write(static_cast<std::uint64_t>(end) * page_size_, grown.data(), grown.size());
    if (s != kOk) {
      dirty_.clear();
      return s;
    }
  }

  const Journal journal = BuildJournal(sequence, dirty_, page_size_);
  // The mark goes out with the journal slot in one write: from then on, another process that
  // takes the lock knows to finish or undo this operation, and one that reads without the
  // lock knows its cache may be stale. It keeps the committed fields and takes the new
  // sequence in both words, so that the meta page written last changes one word only.
  format::Meta marked = meta_;
  marked.sequence = sequence;
  marked.in_progress = sequence;
  std::vector<std::uint8_t> out(page_size_ + journal.bytes.size());
  const bool slot_before_meta = sequence % 2 == 0;
  format::EncodeMeta(marked, slot_before_meta ? out.data() + journal.bytes.size() : out.data(), page_size_);
  std::memcpy(slot_before_meta ? out.data() : out.data() + page_size_, journal.bytes.data(), journal.bytes.size());
  const std::uint64_t out_page = slot_before_meta ? journal.first_page : format::kMetaPage;
  Status s = file_->Write(out_page * page_size_, out.data(), out.size());
  if (s == kOk && sync) s = file_->Sync();
  if (s != kOk) return Undo(sequence, s, sync);

  broken_ = true;
  for (auto it = dirty_.begin(); s == kOk && it != dirty_.end(); ++it)
    if (it->first != format::kMetaPage && it->first < end) s = WritePage(it->first, it->second.data());
  if (s == kOk) s = WritePage(format::kMetaPage, dirty_[format::kMetaPage].data());
  // The journal is whole (and synced): the operation stands, and is finished as recovery would.
  if (s != kOk) return Settle(sequence, s, sync);
  broken_ = false;
  unsynced_ = !sync;
  for (auto& [number, image] : dirty_)
    if (number != format::kMetaPage) Wrote(number, image.data());
  meta_ = new_meta_;
  view_sequence_ = meta_.sequence;
  dirty_.clear();
  return kOk;
}

Status Pager::Undo(std::uint64_t sequence, Status failure, bool sync) {
  dirty_.clear();
  // No page was written in place: the committed meta page takes the mark back, and the slot,
  // past the sequence it stands for, is ignored.
  if (WriteMeta(meta_) == kOk && (!sync || file_->Sync() == kOk)) return failure;
  return Settle(sequence, failure, sync);
}

Status Pager::Settle(std::uint64_t sequence, Status failure, bool sync) {
  dirty_.clear();
  broken_ = true;
  if (Recover(sync) == kOk) return meta_.sequence == sequence ? kOk : failure;
  // Not even recovery can write now. The one that can will do what this plan says: when it
  // finishes the operation, the operation stands and no one can read the file without it.
  DropCache();
  Plan plan;
  if (MakePlan(&plan) == kOk && plan.forward && plan.target == sequence) return kOk;
  return failure;
}

Status Pager::SyncIfNeeded() {
  if (!unsynced_) return kOk;
  Status s = file_->Sync();
  if (s == kOk) unsynced_ = false;
  return s;
}

}  // namespace store
