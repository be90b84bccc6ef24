#pragma once
// A file system in memory for engine tests, with fault injection: it counts writes and
// syncs and can stop the world after the k-th, and it keeps what was synced apart from
// what was only written, so a test can build the disk a kill or a power failure leaves.

#include <cstdlib>
#include <cstring>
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
  long keep_bytes = -1;   // the stopping write lands only its first bytes, as a kill cuts it
  std::size_t last_length = 0;  // length asked for by the last write
  bool stopped = false;
  long failed_calls = 0;
  long refused_writes = 0;  // writes and syncs tried on a file opened read-only

  // True when the event may go ahead; `length` is cut when it tears.
  bool Event(std::size_t* length) {
    if (stopped) {
      ++failed_calls;
      return false;
    }
    ++events;
    if (length != nullptr) last_length = *length;
    if (events == stop_after) {
      stopped = true;
      if (tear_last && length != nullptr) *length /= 2;
      if (keep_bytes >= 0 && length != nullptr && *length > static_cast<std::size_t>(keep_bytes))
        *length = static_cast<std::size_t>(keep_bytes);
    }
    return true;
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
    if (!faults_->Event(&length)) return kIoError;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    Disk::Apply(disk_->current, offset, in, length);
    disk_->pending.push_back({offset, std::vector<std::uint8_t>(in, in + length)});
    return kOk;
  }
  Status Sync() override {
    if (!writable_) return Refuse();
    if (!faults_->Event(nullptr)) return kIoError;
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
    if (files.count(to) != 0) return kFileExists;
    auto it = files.find(from);
    if (it == files.end()) return kFileNotFound;
    files[to] = it->second;
    files.erase(it);
    return kOk;
  }
  Status Delete(const std::string& path) override {
    return files.erase(path) != 0 ? kOk : kFileNotFound;
  }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }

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
