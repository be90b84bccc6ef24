#include "store/engine/table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <map>

namespace store {
namespace {

using format::Load16;
using format::Load32;
using format::Store16;
using format::Store32;

// Inner page: key count at 2, child i at 8 + i*(k+4), key i at 12 + i*(k+4).
struct Inner {
  std::vector<std::uint8_t> keys;  // flat, key_length each
  std::vector<std::uint32_t> children;
};

using format::InnerChildOffset;
using format::InnerKeyOffset;

Inner DecodeInner(const std::uint8_t* page, std::uint32_t key_length) {
  Inner in;
  const std::uint32_t n = Load16(page + 2);
  in.children.push_back(Load32(page + InnerChildOffset(key_length, 0)));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* k = page + InnerKeyOffset(key_length, i);
    in.keys.insert(in.keys.end(), k, k + key_length);
    in.children.push_back(Load32(page + InnerChildOffset(key_length, i + 1)));
  }
  return in;
}

void EncodeInner(const Inner& in, std::uint8_t* page, std::uint32_t page_size, std::uint32_t key_length) {
  std::memset(page, 0, page_size);
  page[0] = format::kInnerPage;
  const std::uint32_t n = static_cast<std::uint32_t>(in.children.size() - 1);
  Store16(page + 2, static_cast<std::uint16_t>(n));
  Store32(page + InnerChildOffset(key_length, 0), in.children[0]);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::memcpy(page + InnerKeyOffset(key_length, i), in.keys.data() + i * key_length, key_length);
    Store32(page + InnerChildOffset(key_length, i + 1), in.children[i + 1]);
  }
}

// Takes the file lock, waiting at most `wait_ms` when that is 0 or more, and releases it on
// every path out of an operation.
class LockGuard {
 public:
  LockGuard(File& file, int wait_ms) : file_(file) {
    if (wait_ms < 0) {
      status_ = file_.Lock();
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    auto pause = std::chrono::milliseconds(1);
    while ((status_ = file_.TryLock()) == kFileLocked && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
  ~LockGuard() {
    if (status_ == kOk) file_.Unlock();
  }
  Status status() const { return status_; }

 private:
  File& file_;
  Status status_;
};

}  // namespace

Table::Table(std::unique_ptr<File> file, const format::Layout& layout, bool read_only, bool sync, int lock_wait_ms)
    : layout_(layout),
      pager_(std::move(file), layout, read_only),
      read_only_(read_only),
      sync_(sync),
      lock_wait_ms_(lock_wait_ms),
      leaf_capacity_(layout.LeafCapacity()),
      inner_capacity_(std::min<std::uint32_t>(layout.InnerCapacity(), 0xFFFF)) {}

Status Table::Create(FileSystem& fs, const std::string& path, const std::uint8_t* block,
                     std::size_t length, bool sync) {
  format::Layout layout;
  Status s = format::ParseCreationBlock(block, length, &layout);
  if (s != kOk) return s;
  if (fs.Exists(path)) return kFileExists;

  const std::uint32_t ps = layout.page_size;
  std::vector<std::uint8_t> header(ps);
  format::EncodeHeader(layout, header.data());
  format::Meta meta;
  meta.root = format::kFirstDataPage;
  meta.height = 1;
  meta.page_count = format::kFirstDataPage + 1;
  std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
  pages[format::kMetaPage].resize(ps);
  format::EncodeMeta(meta, pages[format::kMetaPage].data(), ps);
  std::vector<std::uint8_t>& root = pages[meta.root];
  root.assign(ps, 0);
  root[0] = format::kLeafPage;
  format::SealPage(root.data(), ps, meta.root);
  // Journal slot 0 holds the empty file's meta: there is always a slot to rebuild it from.
  const Pager::Journal journal = Pager::BuildJournal(0, pages, ps);

  // Built under a scratch name of this creator's own (another may be creating the same path at
  // the same time) and given its name by a rename that refuses a taken name, so the name
  // never shows a half-made file and of two creators one gets 59.
  static std::atomic<std::uint32_t> creations{0};
  std::string scratch;
  std::unique_ptr<File> file;
  for (int attempt = 0;; ++attempt) {
    scratch = path + ".tvk-" + std::to_string(fs.ProcessId()) + "-" + std::to_string(++creations);
    s = fs.CreateNew(scratch, &file);
    if (s != kFileExists || attempt == 8) break;  // left by a process long gone that had this id
  }
  if (s != kOk) return s == kFileExists ? kCreateIoError : s;
  s = file->Write(0, header.data(), ps);
  if (s == kOk) s = file->Write(static_cast<std::uint64_t>(format::kMetaPage) * ps, pages[format::kMetaPage].data(), ps);
  if (s == kOk) s = file->Write(static_cast<std::uint64_t>(journal.first_page) * ps, journal.bytes.data(), journal.bytes.size());
  if (s == kOk) s = file->Write(static_cast<std::uint64_t>(meta.root) * ps, root.data(), ps);
  if (s == kOk && sync) s = file->Sync();
  file.reset();
  if (s == kOk) s = fs.RenameNoReplace(scratch, path);
  if (s != kOk) {
    fs.Delete(scratch);
    if (s == kFileExists || s == kDiskFull || s == kPermissionError) return s;
    return kCreateIoError;
  }
  return kOk;
}

Status Table::Open(FileSystem& fs, const std::string& path, bool read_only, bool sync,
                   std::unique_ptr<Table>* table, int lock_wait_ms) {
  std::unique_ptr<File> file;
  Status s = fs.Open(path, read_only ? OpenMode::kReadOnly : OpenMode::kReadWrite, &file);
  if (s != kOk) return s;
  std::vector<std::uint8_t> header(format::kMaxPageSize);
  std::size_t got = 0;
  {
    LockGuard lock(*file, lock_wait_ms);
    if (lock.status() != kOk) return lock.status();
    s = file->Read(0, header.data(), header.size(), &got);
  }
  if (s != kOk) return s;
  format::Layout layout;
  if ((s = format::DecodeHeader(header.data(), got, &layout)) != kOk) return s;
  std::unique_ptr<Table> t(new Table(std::move(file), layout, read_only, sync, lock_wait_ms));
  {
    LockGuard lock(t->pager_.file(), lock_wait_ms);
    if (lock.status() != kOk) return lock.status();
    if ((s = t->pager_.Recover(sync)) != kOk) return s;
    t->pager_.RefreshMap();
  }
  *table = std::move(t);
  return kOk;
}

template <typename Work>
Status Table::Locked(Work work) {
  LockGuard lock(pager_.file(), lock_wait_ms_);
  if (lock.status() != kOk) return lock.status();
  Status s = pager_.Begin(sync_);
  if (s != kOk) return s;
  return work();
}

template <typename Work>
Status Table::Reading(Cursor& cursor, Work work) {
  if (pager_.BeginOptimistic()) {
    probe_ = cursor;
    const Status s = work(probe_);
    const bool held = pager_.EndOptimistic();
    if (held && (s == kOk || s == kEndOfFile || s == kKeyNotFound)) {
      std::swap(cursor, probe_);
      return s;
    }
  }
  // Under the lock the map is brought up to the file's size, for the next unlocked reads;
  // writes do without it, so that a run of inserts does not remap at every new page.
  return Locked([&]() -> Status {
    pager_.RefreshMap();
    return work(cursor);
  });
}

int Table::Compare(const std::uint8_t* a, const std::uint8_t* b) const {
  return std::memcmp(a, b, layout_.key_length);
}

Status Table::ReadNode(std::uint32_t page, bool leaf, const std::uint8_t** node, std::uint32_t* count) {
  Status s = pager_.Read(page, node);
  if (s != kOk) return s;
  // Read once, through volatile: the compiler may not read them again later.
  const volatile std::uint8_t* fields = *node;
  const std::uint8_t kind = fields[0];
  const std::uint32_t n = static_cast<std::uint32_t>(fields[2] | (fields[3] << 8));
  if (leaf ? (kind != format::kLeafPage || n > leaf_capacity_) : (kind != format::kInnerPage || n > inner_capacity_))
    return kIoError;
  *count = n;
  return kOk;
}

Status Table::Descend(const std::uint8_t* key, Path* path) {
  const format::Meta& meta = pager_.meta();
  std::uint32_t page = meta.root;
  path->depth = 0;
  for (std::uint32_t level = meta.height; level > 1; --level) {
    const std::uint8_t* node = nullptr;
    std::uint32_t hi = 0;
    Status s = ReadNode(page, false, &node, &hi);
    if (s != kOk) return s;
    // Child i holds the keys from key i-1 up to, not including, key i.
    std::uint32_t lo = 0;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      if (Compare(node + InnerKeyOffset(layout_.key_length, mid), key) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    path->steps[path->depth++] = {page, lo};
    page = Load32(node + InnerChildOffset(layout_.key_length, lo));
  }
  path->leaf = page;
  return kOk;
}

Status Table::LeftmostLeaf(std::uint32_t page, std::uint32_t levels, Path* path) {
  for (; levels > 1; --levels) {
    const std::uint8_t* node = nullptr;
    std::uint32_t count = 0;
    Status s = ReadNode(page, false, &node, &count);
    if (s != kOk) return s;
    path->steps[path->depth++] = {page, 0};
    page = Load32(node + InnerChildOffset(layout_.key_length, 0));
  }
  path->leaf = page;
  return kOk;
}

Status Table::NextLeaf(Path* path) {
  // The leftmost leaf right of the nearest ancestor that has a child further right.
  for (std::uint32_t level = path->depth; level-- > 0;) {
    const std::uint8_t* node = nullptr;
    std::uint32_t keys = 0;
    Status s = ReadNode(path->steps[level].page, false, &node, &keys);
    if (s != kOk) return s;
    const std::uint32_t index = path->steps[level].index;
    if (index < keys) {
      path->steps[level].index = index + 1;
      path->depth = level + 1;
      return LeftmostLeaf(Load32(node + InnerChildOffset(layout_.key_length, index + 1)),
                          pager_.meta().height - 1 - level, path);
    }
  }
  return kEndOfFile;
}

std::uint32_t Table::LowerBound(const std::uint8_t* leaf, std::uint32_t count, const std::uint8_t* key) const {
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (Compare(KeyOf(LeafRecord(leaf, mid)), key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void Table::Deliver(Cursor& cursor, const Path& path, const std::uint8_t* leaf, std::uint32_t slot,
                    std::uint8_t* record) {
  std::memcpy(record, LeafRecord(leaf, slot), layout_.record_length);
  // A walk takes the next record next: its bytes start coming while the caller works.
  if (slot + 1 < leaf_capacity_) {
    const std::uint8_t* next = LeafRecord(leaf, slot + 1);
    for (std::uint32_t at = 0; at < layout_.record_length; at += 64) __builtin_prefetch(next + at);
  }
  cursor.positioned = true;
  cursor.deleted = false;
  // From the copy: the page itself may change under a read without the lock.
  cursor.key.assign(KeyOf(record), KeyOf(record) + layout_.key_length);
  cursor.seen.assign(record, record + layout_.record_length);
  if (&cursor.path != &path) cursor.path = path;
  cursor.slot = slot;
  cursor.sequence = pager_.sequence();
}

Status Table::GetFirst(Cursor& cursor, std::uint8_t* record) {
  return Reading(cursor, [&](Cursor& cursor) -> Status {
    Path path;
    Status s = LeftmostLeaf(pager_.meta().root, pager_.meta().height, &path);
    if (s != kOk) return s;
    const std::uint8_t* leaf = nullptr;
    std::uint32_t count = 0;
    if ((s = ReadNode(path.leaf, true, &leaf, &count)) != kOk) return s;
    if (count == 0) return pager_.meta().height == 1 ? kEndOfFile : kIoError;
    Deliver(cursor, path, leaf, 0, record);
    return kOk;
  });
}

Status Table::GetEqual(Cursor& cursor, const std::uint8_t* key, std::uint8_t* record) {
  return Reading(cursor, [&](Cursor& cursor) -> Status {
    Path path;
    Status s = Descend(key, &path);
    if (s != kOk) return s;
    const std::uint8_t* leaf = nullptr;
    std::uint32_t count = 0;
    if ((s = ReadNode(path.leaf, true, &leaf, &count)) != kOk) return s;
    const std::uint32_t slot = LowerBound(leaf, count, key);
    if (slot >= count || Compare(KeyOf(LeafRecord(leaf, slot)), key) != 0) return kKeyNotFound;
    Deliver(cursor, path, leaf, slot, record);
    return kOk;
  });
}

Status Table::GetNext(Cursor& cursor, std::uint8_t* record) {
  if (!cursor.positioned) return kInvalidPositioning;
  return Reading(cursor, [&](Cursor& cursor) -> Status {
    Status s;
    const std::uint8_t* leaf = nullptr;
    std::uint32_t count = 0;
    Path path;
    if (cursor.sequence == pager_.sequence()) {
      // Nothing changed since this cursor's last read: its path and slot still hold.
      if ((s = ReadNode(cursor.path.leaf, true, &leaf, &count)) != kOk) return s;
      if (cursor.slot + 1 < count) {
        Deliver(cursor, cursor.path, leaf, cursor.slot + 1, record);
        return kOk;
      }
      path = cursor.path;
    } else {
      if ((s = Descend(cursor.key.data(), &path)) != kOk) return s;
      if ((s = ReadNode(path.leaf, true, &leaf, &count)) != kOk) return s;
      std::uint32_t slot = LowerBound(leaf, count, cursor.key.data());
      if (slot < count && Compare(KeyOf(LeafRecord(leaf, slot)), cursor.key.data()) == 0) ++slot;
      if (slot < count) {
        Deliver(cursor, path, leaf, slot, record);
        return kOk;
      }
    }
    // Past this leaf. The cursor keeps its own path until a record is delivered.
    if ((s = NextLeaf(&path)) != kOk) return s;
    if ((s = ReadNode(path.leaf, true, &leaf, &count)) != kOk) return s;
    if (count == 0) return kIoError;  // only a root leaf may be empty
    Deliver(cursor, path, leaf, 0, record);
    return kOk;
  });
}

Status Table::InsertIntoParent(const Path& path, int level, const std::uint8_t* separator,
                               std::uint32_t right) {
  const std::uint32_t k = layout_.key_length;
  const std::uint32_t ps = layout_.page_size;
  format::Meta& meta = pager_.new_meta();
  std::uint8_t* node = nullptr;
  Status s;
  if (level < 0) {
    // The root split: a new root above the two halves.
    if (meta.height >= format::kMaxHeight) return kDiskFull;
    std::uint32_t root = 0;
    if ((s = pager_.Allocate(&root, &node)) != kOk) return s;
    Inner in;
    in.children = {meta.root, right};
    in.keys.assign(separator, separator + k);
    EncodeInner(in, node, ps, k);
    meta.root = root;
    ++meta.height;
    return kOk;
  }
  const Step& step = path.steps[level];
  if ((s = pager_.Writable(step.page, &node)) != kOk) return s;
  Inner in = DecodeInner(node, k);
  in.keys.insert(in.keys.begin() + static_cast<std::ptrdiff_t>(step.index) * k, separator, separator + k);
  in.children.insert(in.children.begin() + step.index + 1, right);
  const std::uint32_t n = static_cast<std::uint32_t>(in.children.size() - 1);
  if (n <= inner_capacity_) {
    EncodeInner(in, node, ps, k);
    return kOk;
  }
  // Split: the middle key moves up, the halves keep the keys on either side of it.
  const std::uint32_t mid = n / 2;
  Inner left, upper;
  left.keys.assign(in.keys.begin(), in.keys.begin() + static_cast<std::ptrdiff_t>(mid) * k);
  left.children.assign(in.children.begin(), in.children.begin() + mid + 1);
  upper.keys.assign(in.keys.begin() + static_cast<std::ptrdiff_t>(mid + 1) * k, in.keys.end());
  upper.children.assign(in.children.begin() + mid + 1, in.children.end());
  std::vector<std::uint8_t> up(in.keys.begin() + static_cast<std::ptrdiff_t>(mid) * k,
                               in.keys.begin() + static_cast<std::ptrdiff_t>(mid + 1) * k);
  EncodeInner(left, node, ps, k);
  std::uint32_t right_page = 0;
  std::uint8_t* right_node = nullptr;
  if ((s = pager_.Allocate(&right_page, &right_node)) != kOk) return s;
  EncodeInner(upper, right_node, ps, k);
  return InsertIntoParent(path, level - 1, up.data(), right_page);
}

Status Table::InsertRecord(const std::uint8_t* record) {
  const std::uint32_t rl = layout_.record_length;
  Path path;
  Status s = Descend(KeyOf(record), &path);
  if (s != kOk) return s;
  const std::uint8_t* current = nullptr;
  std::uint32_t count = 0;
  if ((s = ReadNode(path.leaf, true, &current, &count)) != kOk) return s;
  const std::uint32_t slot = LowerBound(current, count, KeyOf(record));
  if (slot < count && Compare(KeyOf(LeafRecord(current, slot)), KeyOf(record)) == 0) return kDuplicateKey;
  std::uint8_t* leaf = nullptr;
  if ((s = pager_.Writable(path.leaf, &leaf)) != kOk) return s;
  ++pager_.new_meta().record_count;
  if (count < leaf_capacity_) {
    std::memmove(LeafRecord(leaf, slot + 1), LeafRecord(leaf, slot), static_cast<std::size_t>(count - slot) * rl);
    std::memcpy(LeafRecord(leaf, slot), record, rl);
    Store16(leaf + 2, static_cast<std::uint16_t>(count + 1));
    return kOk;
  }
  // Split the full leaf: all count+1 records in order, the lower half stays. A record that
  // goes after the last one starts the new leaf alone, so that records added in key order
  // (an import, a seeded file) leave full leaves behind instead of half-empty ones.
  std::vector<std::uint8_t> all(static_cast<std::size_t>(count + 1) * rl);
  std::memcpy(all.data(), LeafRecord(leaf, 0), static_cast<std::size_t>(slot) * rl);
  std::memcpy(all.data() + static_cast<std::size_t>(slot) * rl, record, rl);
  std::memcpy(all.data() + static_cast<std::size_t>(slot + 1) * rl, LeafRecord(leaf, slot),
              static_cast<std::size_t>(count - slot) * rl);
  const std::uint32_t keep = slot == count ? count : (count + 1) / 2;
  std::uint32_t right_page = 0;
  std::uint8_t* right = nullptr;
  if ((s = pager_.Allocate(&right_page, &right)) != kOk) return s;
  std::memset(leaf, 0, layout_.page_size);
  leaf[0] = format::kLeafPage;
  Store16(leaf + 2, static_cast<std::uint16_t>(keep));
  std::memcpy(LeafRecord(leaf, 0), all.data(), static_cast<std::size_t>(keep) * rl);
  right[0] = format::kLeafPage;
  Store16(right + 2, static_cast<std::uint16_t>(count + 1 - keep));
  std::memcpy(LeafRecord(right, 0), all.data() + static_cast<std::size_t>(keep) * rl,
              static_cast<std::size_t>(count + 1 - keep) * rl);
  return InsertIntoParent(path, static_cast<int>(path.depth) - 1, KeyOf(LeafRecord(right, 0)), right_page);
}

Status Table::RemoveChild(const Path& path, int level) {
  const std::uint32_t k = layout_.key_length;
  const Step& step = path.steps[level];
  std::uint8_t* node = nullptr;
  Status s = pager_.Writable(step.page, &node);
  if (s != kOk) return s;
  Inner in = DecodeInner(node, k);
  if (in.children.size() == 1) {
    if (level == 0) {
      // The whole tree emptied: the root becomes an empty leaf.
      std::memset(node, 0, layout_.page_size);
      node[0] = format::kLeafPage;
      pager_.new_meta().height = 1;
      return kOk;
    }
    if ((s = pager_.Free(step.page)) != kOk) return s;
    return RemoveChild(path, level - 1);
  }
  // Drop the child and the key that bounds it on the left (on the right for child 0).
  const std::uint32_t key_index = step.index > 0 ? step.index - 1 : 0;
  in.keys.erase(in.keys.begin() + static_cast<std::ptrdiff_t>(key_index) * k,
                in.keys.begin() + static_cast<std::ptrdiff_t>(key_index + 1) * k);
  in.children.erase(in.children.begin() + step.index);
  EncodeInner(in, node, layout_.page_size, k);
  return kOk;
}

Status Table::CollapseRoot() {
  // A root with one child hands the root over to it, so the height stays O(log n).
  format::Meta& meta = pager_.new_meta();
  while (meta.height > 1) {
    const std::uint8_t* node = nullptr;
    std::uint32_t keys = 0;
    Status s = ReadNode(meta.root, false, &node, &keys);
    if (s != kOk) return s;
    if (keys != 0) break;
    const std::uint32_t child = Load32(node + InnerChildOffset(layout_.key_length, 0));
    if ((s = pager_.Free(meta.root)) != kOk) return s;
    meta.root = child;
    --meta.height;
  }
  return kOk;
}

Status Table::DeleteRecord(const std::uint8_t* key) {
  Path path;
  Status s = Descend(key, &path);
  if (s != kOk) return s;
  const std::uint8_t* current = nullptr;
  std::uint32_t count = 0;
  if ((s = ReadNode(path.leaf, true, &current, &count)) != kOk) return s;
  const std::uint32_t slot = LowerBound(current, count, key);
  if (slot >= count || Compare(KeyOf(LeafRecord(current, slot)), key) != 0) return kInvalidPositioning;
  --pager_.new_meta().record_count;
  if (count == 1 && path.depth > 0) {
    // Leaves are never left empty below the root: the page goes to the free list.
    if ((s = pager_.Free(path.leaf)) != kOk) return s;
    if ((s = RemoveChild(path, static_cast<int>(path.depth) - 1)) != kOk) return s;
    return CollapseRoot();
  }
  std::uint8_t* leaf = nullptr;
  if ((s = pager_.Writable(path.leaf, &leaf)) != kOk) return s;
  std::memmove(LeafRecord(leaf, slot), LeafRecord(leaf, slot + 1),
               static_cast<std::size_t>(count - slot - 1) * layout_.record_length);
  std::memset(LeafRecord(leaf, count - 1), 0, layout_.record_length);
  Store16(leaf + 2, static_cast<std::uint16_t>(count - 1));
  return kOk;
}

Status Table::Current(const Cursor& cursor, Path* path, const std::uint8_t** leaf, std::uint32_t* slot) {
  std::uint32_t count = 0;
  Status s = Descend(cursor.key.data(), path);
  if (s == kOk) s = ReadNode(path->leaf, true, leaf, &count);
  if (s != kOk) return s;
  *slot = LowerBound(*leaf, count, cursor.key.data());
  if (*slot >= count || Compare(KeyOf(LeafRecord(*leaf, *slot)), cursor.key.data()) != 0)
    return kInvalidPositioning;  // another open deleted it
  // Compared whole, as the file holds it now: a record rewritten since this cursor saw it,
  // or deleted and added again differently, must not be overwritten with what was read before.
  if (cursor.seen.size() != layout_.record_length ||
      std::memcmp(LeafRecord(*leaf, *slot), cursor.seen.data(), layout_.record_length) != 0)
    return kConflict;
  return kOk;
}

Status Table::Insert(Cursor& cursor, const std::uint8_t* record) {
  if (read_only_) return kAccessDenied;
  return Locked([&]() -> Status {
    pager_.BeginWrite();
    Status s = InsertRecord(record);
    if (s != kOk) {
      pager_.Abort();
      return s;
    }
    if ((s = pager_.Commit(sync_)) != kOk) return s;
    cursor.positioned = true;
    cursor.deleted = false;
    cursor.key.assign(KeyOf(record), KeyOf(record) + layout_.key_length);
    cursor.seen.assign(record, record + layout_.record_length);
    cursor.sequence = UINT64_MAX;
    return kOk;
  });
}

Status Table::Update(Cursor& cursor, const std::uint8_t* record) {
  if (read_only_) return kAccessDenied;
  if (!cursor.positioned || cursor.deleted) return kInvalidPositioning;
  const bool same_key = Compare(KeyOf(record), cursor.key.data()) == 0;
  if (!same_key && (layout_.key_flags & format::kKeyModifiable) == 0) return kKeyNotModifiable;
  return Locked([&]() -> Status {
    pager_.BeginWrite();
    Path path;
    const std::uint8_t* current = nullptr;
    std::uint32_t slot = 0;
    Status s = Current(cursor, &path, &current, &slot);
    if (s == kOk) {
      if (same_key) {
        std::uint8_t* leaf = nullptr;
        if ((s = pager_.Writable(path.leaf, &leaf)) == kOk)
          std::memcpy(LeafRecord(leaf, slot), record, layout_.record_length);
      } else {
        // A new key: the record leaves its old place and enters at the new one, in one commit.
        s = DeleteRecord(cursor.key.data());
        if (s == kOk) s = InsertRecord(record);
      }
    }
    if (s != kOk) {
      pager_.Abort();
      return s;
    }
    if ((s = pager_.Commit(sync_)) != kOk) return s;
    cursor.key.assign(KeyOf(record), KeyOf(record) + layout_.key_length);
    cursor.seen.assign(record, record + layout_.record_length);
    cursor.sequence = UINT64_MAX;
    return kOk;
  });
}

Status Table::Delete(Cursor& cursor) {
  if (read_only_) return kAccessDenied;
  if (!cursor.positioned || cursor.deleted) return kInvalidPositioning;
  return Locked([&]() -> Status {
    pager_.BeginWrite();
    Path path;
    const std::uint8_t* current = nullptr;
    std::uint32_t slot = 0;
    Status s = Current(cursor, &path, &current, &slot);
    if (s == kOk) s = DeleteRecord(cursor.key.data());
    if (s != kOk) {
      pager_.Abort();
      return s;
    }
    if ((s = pager_.Commit(sync_)) != kOk) return s;
    // The key stays: Get Next goes on after it.
    cursor.deleted = true;
    cursor.sequence = UINT64_MAX;
    return kOk;
  });
}

Status Table::Close() {
  LockGuard lock(pager_.file(), lock_wait_ms_);
  if (lock.status() != kOk) return lock.status();
  return pager_.SyncIfNeeded();
}

}  // namespace store
