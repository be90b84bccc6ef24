#pragma once
// A file system in memory for engine tests, with fault injection: it counts writes and
// syncs and can stop the world after the k-th, fail the k-th (and maybe every later one) as
// an I/O error or a full disk does, or refuse to grow a file past a size; and it keeps what
// was synced apart from what was only written, so a test can build the disk a kill or a
// power failure leaves.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/engine/os.h"

namespace store::testing {

struct Disk {
  // Room reserved up front so that a map of `current` never moves: test files stay far
  // below it.
  static constexpr std::size_t kRoom = 4 << 20;
  Disk() { current.reserve(kRoom); }

  struct Pending {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> current;  // what the OS shows: survives a kill
  std::vector<std::uint8_t> durable;  // what was synced: survives a power failure
  std::vector<Pending> pending;       // written since the last sync, in order
  bool keep_history = false;
  std::vector<Pending> history;       // every write while keep_history, in order

  static void Apply(std::vector<std::uint8_t>& image, std::uint64_t offset, const std::uint8_t* bytes,
                    std::size_t length) {
    if (offset + length > kRoom) std::abort();  // a test file outgrew its room
    if (image.size() < offset + length) image.resize(offset + length, 0);
    std::memcpy(image.data() + offset, bytes, length);
  }
  // The disk after a power failure: the synced image plus some of the later writes, each
  // kept or lost, one maybe torn in half, the way a drive may reorder and cut them.
  std::vector<std::uint8_t> AfterPowerFailure(std::mt19937& random) const {
    std::vector<std::uint8_t> image = durable;
    for (const Pending& p : pending) {
      const unsigned choice = random() % 4;
      if (choice == 0) continue;
      const std::size_t length = choice == 1 ? p.bytes.size() / 2 : p.bytes.size();
      Apply(image, p.offset, p.bytes.data(), length);
    }
    return image;
  }
};

struct Faults {
  long events = 0;        // writes and syncs so far
  long stop_after = -1;   // stop the world after this event; -1: never
  bool tear_last = false; // the stopping write lands only half
  long keep_bytes = -1;   // the stopping or failing write lands only its first bytes
  long fail_at = -1;      // this event fails, and the process goes on; -1: never
  bool fail_onward = false;          // every event after fail_at fails too
  Status fail_status = kIoError;     // what a failing event answers
  std::uint64_t size_limit = UINT64_MAX;  // writes past this size fail as on a full disk
  std::size_t last_length = 0;  // length asked for by the last write
  // Run when an event of this number comes, before it goes ahead: another process's turn.
  std::map<long, std::function<void()>> hooks;
  bool stopped = false;
  long failed_calls = 0;
  long refused_writes = 0;  // writes and syncs tried on a file opened read-only

  // The fate of one write (`length` given) or sync: kOk, or the status it fails with.
  // `*length` is cut to what of the write lands, either way.
  Status Event(std::size_t* length) {
    if (stopped) {
      ++failed_calls;
      if (length != nullptr) *length = 0;
      return kIoError;
    }
    ++events;
    if (auto hook = hooks.find(events); hook != hooks.end()) {
      const std::function<void()> turn = std::move(hook->second);
      hooks.erase(hook);
      turn();
    }
    if (length != nullptr) last_length = *length;
    const auto keep = [&](std::size_t otherwise) {
      if (length == nullptr) return;
      *length = keep_bytes >= 0 ? std::min(*length, static_cast<std::size_t>(keep_bytes)) : otherwise;
    };
    if (events == stop_after) {
      stopped = true;
      if (tear_last && length != nullptr) *length /= 2;
      keep(length != nullptr ? *length : 0);
      return kOk;
    }
    if (fail_at >= 0 && (events == fail_at || (fail_onward && events > fail_at))) {
      ++failed_calls;
      keep(0);
      return fail_status;
    }
    return kOk;
  }
};

class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<Disk> disk, std::shared_ptr<Faults> faults, bool writable = true)
      : disk_(std::move(disk)), faults_(std::move(faults)), writable_(writable) {}

  Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    if (faults_->stopped) return kIoError;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t size = disk_->current.size();
    const std::size_t have = offset >= size ? 0 : std::min<std::size_t>(length, size - offset);
    if (have > 0) std::memcpy(out, disk_->current.data() + offset, have);
    std::memset(out + have, 0, length - have);
    *got = have;
    return kOk;
  }
  Status Write(std::uint64_t offset, const void* buffer, std::size_t length) override {
    if (!writable_) return Refuse();
    Status s = faults_->Event(&length);
    // A full disk takes what fits below the limit and refuses the rest.
    if (offset + length > faults_->size_limit) {
      length = offset < faults_->size_limit ? static_cast<std::size_t>(faults_->size_limit - offset) : 0;
      if (s == kOk) s = kDiskFull;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (length > 0) {
      Disk::Apply(disk_->current, offset, in, length);
      disk_->pending.push_back({offset, std::vector<std::uint8_t>(in, in + length)});
      if (disk_->keep_history) disk_->history.push_back(disk_->pending.back());
    }
    return s;
  }
  Status Sync() override {
    if (!writable_) return Refuse();
    if (Status s = faults_->Event(nullptr); s != kOk) return s;
    disk_->durable = disk_->current;
    disk_->pending.clear();
    return kOk;
  }
  Status Size(std::uint64_t* size) override {
    *size = disk_->current.size();
    return kOk;
  }
  Status Map(std::uint64_t length, const std::uint8_t** base) override {
    if (faults_->stopped || length > disk_->current.size()) return kIoError;
    *base = disk_->current.data();
    return kOk;
  }
  Status Lock() override { return faults_->stopped ? kIoError : kOk; }
  Status Unlock() override { return kOk; }

 private:
  Status Refuse() {
    ++faults_->refused_writes;
    return kPermissionError;
  }

  std::shared_ptr<Disk> disk_;
  std::shared_ptr<Faults> faults_;
  bool writable_;
};

class MemoryFileSystem final : public FileSystem {
 public:
  std::shared_ptr<Faults> faults = std::make_shared<Faults>();
  std::map<std::string, std::shared_ptr<Disk>> files;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    auto it = files.find(path);
    if (it == files.end()) return kFileNotFound;
    *file = std::make_unique<MemoryFile>(it->second, faults, mode == OpenMode::kReadWrite);
    return kOk;
  }
  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override {
    if (files.count(path) != 0) return kFileExists;
    auto disk = std::make_shared<Disk>();
    files[path] = disk;
    *file = std::make_unique<MemoryFile>(disk, faults);
    return kOk;
  }
  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    auto it = files.find(from);  // as link() does: the source first
    if (it == files.end()) return kFileNotFound;
    if (files.count(to) != 0) return kFileExists;
    files[to] = it->second;
    files.erase(it);
    return kOk;
  }
  Status Delete(const std::string& path) override {
    return files.erase(path) != 0 ? kOk : kFileNotFound;
  }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }
  std::uint32_t process_id = 1;
  std::uint32_t ProcessId() override { return process_id; }

  // A file system holding one file with exactly these bytes, synced.
  static std::unique_ptr<MemoryFileSystem> WithImage(const std::string& path, std::vector<std::uint8_t> image) {
    auto fs = std::make_unique<MemoryFileSystem>();
    auto disk = std::make_shared<Disk>();
    disk->current.assign(image.begin(), image.end());
    disk->durable = std::move(image);
    fs->files[path] = disk;
    return fs;
  }
};

}  // namespace store::testing
