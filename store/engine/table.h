#pragma once
// One open store file: fixed-length records in a B+tree ordered by one key compared as
// bytes, ascending. Every operation takes the file lock, checks for other processes'
// changes, does its work and releases the lock; a writing operation commits atomically
// through the Pager or leaves the file untouched.
//
// A Cursor is one position in the file (what a position block stands for). It remembers
// the current record's key, so it stays usable when the record is deleted, and a hint
// (the path from the root to its leaf, slot, sequence) that makes Get Next O(1) while
// nothing changed. It also keeps the record as it last read or wrote it: Update and Delete
// answer kConflict, and write nothing, when the file's record is no longer that one, so a
// read-modify-write never silently undoes another open's change.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"
#include "store/engine/pager.h"

namespace store {

class Table {
 public:
  struct Step {
    std::uint32_t page;
    std::uint32_t index;  // child taken
  };
  // The inner pages from the root down to a leaf.
  struct Path {
    Step steps[format::kMaxHeight];
    std::uint32_t depth = 0;  // inner levels walked
    std::uint32_t leaf = 0;
  };
  struct Cursor {
    bool positioned = false;
    bool deleted = false;  // the current record was deleted through this cursor
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> seen;  // the current record as this cursor last read or wrote it
    Path path;  // to the current record's leaf, as it stood at `sequence`
    std::uint32_t slot = 0;
    std::uint64_t sequence = UINT64_MAX;
  };

  // Creates an empty file from a 32-byte creation block; kFileExists when the path is
  // taken. The file appears under its name complete or not at all.
  static Status Create(FileSystem& fs, const std::string& path, const std::uint8_t* block,
                       std::size_t length, bool sync);
  // A read-only open never writes to the file: a file that awaits recovery is shown as
  // recovery will leave it, and left as it was found. With `lock_wait_ms` of 0 or more, the
  // open and every later operation wait at most that long for another open's lock and then
  // answer kFileLocked; below 0 they wait as long as it takes.
  static Status Open(FileSystem& fs, const std::string& path, bool read_only, bool sync,
                     std::unique_ptr<Table>* table, int lock_wait_ms = -1);

  const format::Layout& layout() const { return layout_; }
  // True when the file lies on another computer and is read through the file, not a map.
  bool remote() const { return pager_.remote(); }
  void set_sync(bool sync) { sync_ = sync; }

  // Reads copy the record into `record` (record_length bytes) and make it current.
  Status GetFirst(Cursor& cursor, std::uint8_t* record);
  Status GetEqual(Cursor& cursor, const std::uint8_t* key, std::uint8_t* record);
  Status GetNext(Cursor& cursor, std::uint8_t* record);
  Status Insert(Cursor& cursor, const std::uint8_t* record);
  Status Update(Cursor& cursor, const std::uint8_t* record);
  Status Delete(Cursor& cursor);
  // Makes completed operations durable; the Table may then be destroyed.
  Status Close();

 private:
  Table(std::unique_ptr<File> file, const format::Layout& layout, bool read_only, bool sync, int lock_wait_ms);

  template <typename Work>
  Status Locked(Work work);
  // A read: first without the lock, from the cache and the map; under the lock when a
  // writer got in the way or a page is missing. `work` gets the cursor to move.
  template <typename Work>
  Status Reading(Cursor& cursor, Work work);
  Status Descend(const std::uint8_t* key, Path* path);
  // Extends `path`, which ends at inner page `page` `levels` levels above the leaves (1: page
  // is the leaf), down to the leftmost leaf below it.
  Status LeftmostLeaf(std::uint32_t page, std::uint32_t levels, Path* path);
  // Moves `path` to the leaf after its own; kEndOfFile past the last one.
  Status NextLeaf(Path* path);
  // Reads a tree page and checks its kind and count. The page may change under a read
  // without the lock: its count is read here once, and every access to it keeps below it.
  Status ReadNode(std::uint32_t page, bool leaf, const std::uint8_t** node, std::uint32_t* count);
  std::uint32_t LowerBound(const std::uint8_t* leaf, std::uint32_t count, const std::uint8_t* key) const;
  // Copies record `slot` of the leaf at the end of `path` out and makes it the cursor's current
  // record.
  void Deliver(Cursor& cursor, const Path& path, const std::uint8_t* leaf, std::uint32_t slot, std::uint8_t* record);

  // Under the lock: the leaf and slot of the cursor's record in the file as it is now;
  // kInvalidPositioning when it is gone, kConflict when it is not the record the cursor saw.
  Status Current(const Cursor& cursor, Path* path, const std::uint8_t** leaf, std::uint32_t* slot);
  Status InsertRecord(const std::uint8_t* record);
  Status InsertIntoParent(const Path& path, int level, const std::uint8_t* separator,
                          std::uint32_t right);
  Status DeleteRecord(const std::uint8_t* key);
  Status RemoveChild(const Path& path, int level);
  Status CollapseRoot();

  const std::uint8_t* KeyOf(const std::uint8_t* record) const { return record + layout_.key_offset; }
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const;
  std::uint8_t* LeafRecord(std::uint8_t* leaf, std::uint32_t i) const {
    return leaf + format::kNodeHeader + static_cast<std::size_t>(i) * layout_.record_length;
  }
  const std::uint8_t* LeafRecord(const std::uint8_t* leaf, std::uint32_t i) const {
    return leaf + format::kNodeHeader + static_cast<std::size_t>(i) * layout_.record_length;
  }

  format::Layout layout_;
  Pager pager_;
  bool read_only_;
  bool sync_;
  int lock_wait_ms_;
  std::uint32_t leaf_capacity_;
  std::uint32_t inner_capacity_;
  Cursor probe_;  // the cursor an unlocked read moves, kept only if the read holds
};

}  // namespace store
