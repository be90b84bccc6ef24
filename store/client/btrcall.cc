// store::Call: the record manager's call face over the engine. It checks every argument
// before the engine sees it, maps position blocks to open files, and turns the engine's
// results into the data, data length and key buffer the caller expects.

#include "store/client/btrcall.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"
#include "store/engine/table.h"

namespace store {
namespace {

enum Operation : std::uint16_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kGetEqual = 5,
  kGetNext = 6,
  kGetFirst = 12,
  kCreate = 14,
};

// Open modes arrive in the key number.
constexpr std::int8_t kModeNormal = 0;
constexpr std::int8_t kModeAccelerated = -1;
constexpr std::int8_t kModeReadOnly = -2;
constexpr std::int8_t kModeVerify = -3;
// Create's key number -1 asks not to replace an existing file; this store never does.
constexpr std::int8_t kCreateNoReplace = -1;

constexpr std::size_t kPathField = 64;
constexpr std::size_t kPositionBlockSize = 128;
constexpr std::uint32_t kBlockMagic = 0x504B5654;  // "TVKP"
constexpr std::uint64_t kBlockSeal = 0x54415256494B5042ULL;

// One slot for an open file. Its own mutex serializes the calls on it, which may wait for the
// file's OS lock; the registry's mutex is taken only to hand out or give back a slot, so that
// one file waiting for another process never stalls the calls on other files.
struct OpenFile {
  std::mutex mutex;
  std::uint32_t generation = 0;  // 0: not open; under `mutex`
  std::uint64_t seal = 0;        // of the block this open wrote; under `mutex`
  std::unique_ptr<Table> table;
  Table::Cursor cursor;
  std::vector<std::uint8_t> record;  // a read's record until it is handed over
  bool taken = false;  // under the registry's mutex
};

// Slots live in chunks that are made once and never move or go away, so that a call finds its
// slot without the registry's mutex.
constexpr std::size_t kChunkSlots = 64;
constexpr std::size_t kChunks = 1024;  // 65,536 opens at once

struct Registry {
  std::mutex mutex;
  std::atomic<OpenFile*> chunks[kChunks] = {};
  std::uint32_t next_generation = 1;

  OpenFile* Slot(std::uint32_t index) {
    if (index >= kChunks * kChunkSlots) return nullptr;
    OpenFile* chunk = chunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk != nullptr ? &chunk[index % kChunkSlots] : nullptr;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<bool> sync_each_operation{true};
std::atomic<FileSystem*> file_system{nullptr};

FileSystem& Files() {
  FileSystem* fs = file_system.load();
  return fs != nullptr ? *fs : DefaultFileSystem();
}

// The block names one open: a slot index and the generation it was opened with, sealed so
// that a zeroed, stale or scribbled-on block is refused instead of followed.
std::uint64_t BlockSeal(const std::uint8_t* block) { return format::Checksum(block, 12, kBlockSeal); }

// Returns the seal written.
std::uint64_t WriteBlock(void* position_block, std::uint32_t index, std::uint32_t generation) {
  auto* b = static_cast<std::uint8_t*>(position_block);
  std::memset(b, 0, kPositionBlockSize);
  format::Store32(b, kBlockMagic);
  format::Store32(b + 4, index);
  format::Store32(b + 8, generation);
  const std::uint64_t seal = BlockSeal(b);
  format::Store64(b + 12, seal);
  return seal;
}

// The open a block stands for, with its mutex held in `hold`; null when the block stands for
// none.
OpenFile* Lookup(Registry& r, const void* position_block, std::unique_lock<std::mutex>* hold) {
  if (position_block == nullptr) return nullptr;
  const auto* b = static_cast<const std::uint8_t*>(position_block);
  if (format::Load32(b) != kBlockMagic) return nullptr;
  const std::uint32_t generation = format::Load32(b + 8);
  OpenFile* f = r.Slot(format::Load32(b + 4));
  if (f == nullptr || generation == 0) return nullptr;
  *hold = std::unique_lock<std::mutex>(f->mutex);
  // The seal of this magic, index and generation is the one the open wrote: compared, not
  // computed again at every call.
  if (f->generation != generation || format::Load64(b + 12) != f->seal) {
    hold->unlock();
    return nullptr;
  }
  return f;
}

// The path fills a 64-byte field: it ends at a NUL or before the trailing blanks.
bool ParsePath(const void* key, std::uint8_t key_length, std::string* path) {
  if (key == nullptr) return false;
  const auto* k = static_cast<const char*>(key);
  const std::size_t limit = key_length != 0 && key_length < kPathField ? key_length : kPathField;
  std::size_t n = 0;
  while (n < limit && k[n] != '\0') ++n;
  while (n > 0 && k[n - 1] == ' ') --n;
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(k[i]) < 0x20) return false;
  path->assign(k, n);
  return true;
}

// Ends the open a block stands for and gives its slot back.
Status CloseOpen(Registry& r, void* position_block) {
  std::unique_lock<std::mutex> hold;
  OpenFile* f = Lookup(r, position_block, &hold);
  if (f == nullptr) return kFileNotOpen;
  const Status s = f->table->Close();
  f->table.reset();
  f->cursor = Table::Cursor();
  f->record = std::vector<std::uint8_t>();
  f->generation = 0;
  f->seal = 0;
  hold.unlock();
  std::lock_guard<std::mutex> guard(r.mutex);
  f->taken = false;
  return s;
}

int DoOpen(Registry& r, void* position_block, void* key, std::uint8_t key_length, std::int8_t mode) {
  if (position_block == nullptr) return kFileNotOpen;
  std::string path;
  if (!ParsePath(key, key_length, &path)) return kInvalidFileName;
  if (mode != kModeNormal && mode != kModeAccelerated && mode != kModeReadOnly && mode != kModeVerify)
    return kOperationNotAllowed;
  // A block that still stands for an open file is reused: that open ends first.
  CloseOpen(r, position_block);
  std::unique_ptr<Table> table;
  Status s = Table::Open(Files(), path, mode == kModeReadOnly, sync_each_operation.load(), &table);
  if (s != kOk) return s;
  std::uint32_t index = 0, generation = 0;
  OpenFile* f = nullptr;
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    for (;; ++index) {
      f = r.Slot(index);
      if (f == nullptr) {
        if (index >= kChunks * kChunkSlots) return kIoError;  // more opens than any system allows
        r.chunks[index / kChunkSlots].store(new OpenFile[kChunkSlots], std::memory_order_release);
        f = r.Slot(index);
      }
      if (!f->taken) break;
    }
    f->taken = true;
    generation = r.next_generation++;
    if (r.next_generation == 0) r.next_generation = 1;
  }
  std::lock_guard<std::mutex> hold(f->mutex);
  f->table = std::move(table);
  f->record.assign(f->table->layout().record_length, 0);
  f->cursor = Table::Cursor();
  f->generation = generation;
  f->seal = WriteBlock(position_block, index, generation);
  return kOk;
}

int DoCreate(const void* data, const std::uint32_t* data_length, void* key, std::uint8_t key_length,
             std::int8_t key_number) {
  if (data == nullptr || data_length == nullptr) return kDataBufferTooShort;
  std::string path;
  if (!ParsePath(key, key_length, &path)) return kInvalidFileName;
  if (key_number != 0 && key_number != kCreateNoReplace) return kInvalidKeyNumber;
  return Table::Create(Files(), path, static_cast<const std::uint8_t*>(data), *data_length,
                       sync_each_operation.load());
}

// Hands a record to the caller: the record, its length and its key.
void ReturnRecord(const format::Layout& layout, const std::uint8_t* record, void* data,
                  std::uint32_t* data_length, void* key) {
  std::memcpy(data, record, layout.record_length);
  *data_length = layout.record_length;
  std::memcpy(key, record + layout.key_offset, layout.key_length);
}

int DoRecordOperation(OpenFile& f, std::uint16_t operation, void* data, std::uint32_t* data_length,
                      void* key, std::uint8_t key_length, std::int8_t key_number) {
  Table& table = *f.table;
  table.set_sync(sync_each_operation.load());
  const format::Layout& layout = table.layout();
  if (key_number != 0) return kInvalidKeyNumber;
  const bool reads = operation == kGetEqual || operation == kGetNext || operation == kGetFirst;
  const bool writes = operation == kInsert || operation == kUpdate;
  if (reads || writes) {
    if (data == nullptr || data_length == nullptr) return kDataBufferTooShort;
    if (reads ? *data_length < layout.record_length : *data_length != layout.record_length)
      return kDataBufferTooShort;
  }
  const bool key_usable = key != nullptr && key_length >= layout.key_length;
  if ((reads || operation == kGetEqual) && !key_usable) return kKeyBufferTooShort;

  // Reads land in the open's own buffer first: the caller's is left as it was unless the
  // read succeeds.
  std::uint8_t* record = f.record.data();
  Status s = kOk;
  switch (operation) {
    case kGetFirst:
      s = table.GetFirst(f.cursor, record);
      break;
    case kGetNext:
      s = table.GetNext(f.cursor, record);
      break;
    case kGetEqual: {
      std::uint8_t wanted[255];  // key lengths stop at 255
      std::memcpy(wanted, key, layout.key_length);
      s = table.GetEqual(f.cursor, wanted, record);
      break;
    }
    case kInsert:
      s = table.Insert(f.cursor, static_cast<const std::uint8_t*>(data));
      break;
    case kUpdate:
      s = table.Update(f.cursor, static_cast<const std::uint8_t*>(data));
      break;
    case kDelete:
      s = table.Delete(f.cursor);
      break;
    default:
      return kInvalidOperation;
  }
  if (s != kOk) return s;
  if (reads) {
    ReturnRecord(layout, record, data, data_length, key);
  } else if (writes && key_usable) {
    std::memmove(key, static_cast<const std::uint8_t*>(data) + layout.key_offset, layout.key_length);
  }
  return kOk;
}

}  // namespace

int Call(std::uint16_t operation, void* position_block, void* data, std::uint32_t* data_length, void* key,
         std::uint8_t key_length, std::int8_t key_number) {
  Registry& r = registry();
  switch (operation) {
    case kOpen:
      return DoOpen(r, position_block, key, key_length, key_number);
    case kCreate:
      return DoCreate(data, data_length, key, key_length, key_number);
    case kClose: {
      const Status s = CloseOpen(r, position_block);
      if (s != kFileNotOpen) std::memset(position_block, 0, kPositionBlockSize);
      return s;
    }
    case kInsert:
    case kUpdate:
    case kDelete:
    case kGetEqual:
    case kGetNext:
    case kGetFirst: {
      std::unique_lock<std::mutex> hold;
      OpenFile* f = Lookup(r, position_block, &hold);
      if (f == nullptr) return kFileNotOpen;
      return DoRecordOperation(*f, operation, data, data_length, key, key_length, key_number);
    }
    default:
      return kInvalidOperation;
  }
}

void SetDurability(Durability durability) {
  sync_each_operation.store(durability == Durability::kSyncEachOperation);
}

void SetFileSystem(FileSystem* fs) { file_system.store(fs); }

}  // namespace store
