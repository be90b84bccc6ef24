#pragma once
// Several computers over one file on a share, simulated at the store's OS-layer interface.
// The share holds the bytes: reads, writes, syncs and byte-range locks through any computer
// are coherent, as a file server keeps them. What is not coherent is each computer's map: it
// keeps the bytes that computer first saw through it, and follows only that computer's own
// writes, as Windows documents for a mapped remote file. A computer can be killed (or lose
// the network): its I/O fails from then on and the server drops its locks.
//
// Each computer counts its round trips to the server (reads, writes, syncs, locks, unlocks,
// size queries), and can stop the world after its k-th write or sync as MemoryFile does.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "store/engine/os.h"

namespace store::testing {

struct RoundTrips {
  long reads = 0, writes = 0, syncs = 0, locks = 0, unlocks = 0, sizes = 0;
  long Total() const { return reads + writes + syncs + locks + unlocks + sizes; }
};

class Share {
 public:
  struct Entry {
    Entry() { bytes.reserve(Disk::kRoom); }
    std::vector<std::uint8_t> bytes;
    const void* holder = nullptr;  // the open file holding the lock
    const void* holder_computer = nullptr;
  };

  std::mutex mutex;
  std::condition_variable freed;
  std::map<std::string, std::shared_ptr<Entry>> files;

  // The file's bytes as the server holds them.
  std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = files.find(path);
    return it == files.end() ? std::vector<std::uint8_t>{} : it->second->bytes;
  }
};

class Computer;

class ComputerFile final : public File {
 public:
  ComputerFile(Computer* computer, std::string path, std::shared_ptr<Share::Entry> entry, bool writable)
      : computer_(computer), path_(std::move(path)), entry_(std::move(entry)), writable_(writable) {}
  ~ComputerFile() override;

  Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override;
  Status Write(std::uint64_t offset, const void* buffer, std::size_t length) override;
  Status Sync() override;
  Status Size(std::uint64_t* size) override;
  Status Lock() override;
  Status Unlock() override;
  Status Map(std::uint64_t length, const std::uint8_t** base) override;
  bool IsRemote() override;

 private:
  Computer* computer_;
  std::string path_;
  std::shared_ptr<Share::Entry> entry_;
  bool writable_;
};

class Computer final : public FileSystem {
 public:
  Computer(std::shared_ptr<Share> share, std::uint32_t id) : share_(std::move(share)), id_(id) {}

  // False stands for an OS layer that takes the share for a local disk and maps it.
  bool remote = true;
  std::shared_ptr<Faults> faults = std::make_shared<Faults>();
  RoundTrips trips;

  Share& share() { return *share_; }
  bool killed() const { return killed_; }

  // The computer dies (or loses the network): every later call of its files fails, and the
  // server drops the locks its session held.
  void Kill() {
    killed_ = true;
    faults->stopped = true;
    std::lock_guard<std::mutex> hold(share_->mutex);
    for (auto& [path, entry] : share_->files) {
      if (entry->holder_computer == this) {
        entry->holder = nullptr;
        entry->holder_computer = nullptr;
      }
    }
    share_->freed.notify_all();
  }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (killed_) return kIoError;
    std::lock_guard<std::mutex> hold(share_->mutex);
    auto it = share_->files.find(path);
    if (it == share_->files.end()) return kFileNotFound;
    *file = std::make_unique<ComputerFile>(this, path, it->second, mode == OpenMode::kReadWrite);
    return kOk;
  }
  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override {
    if (killed_) return kIoError;
    std::lock_guard<std::mutex> hold(share_->mutex);
    if (share_->files.count(path) != 0) return kFileExists;
    auto entry = std::make_shared<Share::Entry>();
    share_->files[path] = entry;
    *file = std::make_unique<ComputerFile>(this, path, entry, true);
    return kOk;
  }
  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> hold(share_->mutex);
    auto it = share_->files.find(from);
    if (it == share_->files.end()) return kFileNotFound;
    if (share_->files.count(to) != 0) return kFileExists;
    share_->files[to] = it->second;
    share_->files.erase(it);
    return kOk;
  }
  Status Delete(const std::string& path) override {
    std::lock_guard<std::mutex> hold(share_->mutex);
    return share_->files.erase(path) != 0 ? kOk : kFileNotFound;
  }
  bool Exists(const std::string& path) override {
    std::lock_guard<std::mutex> hold(share_->mutex);
    return share_->files.count(path) != 0;
  }
  // Process ids repeat across computers; the store's scratch names must not collide anyway.
  std::uint32_t ProcessId() override { return 4000 + id_; }

 private:
  friend class ComputerFile;
  // This computer's view of a mapped file: what it first saw, then its own writes.
  std::vector<std::uint8_t>& ViewOf(const std::string& path) {
    auto& view = views_[path];
    if (view.capacity() < Disk::kRoom) view.reserve(Disk::kRoom);
    return view;
  }

  std::shared_ptr<Share> share_;
  std::uint32_t id_;
  bool killed_ = false;
  std::map<std::string, std::vector<std::uint8_t>> views_;
};

inline ComputerFile::~ComputerFile() {
  // Closing a handle lets its lock go.
  std::lock_guard<std::mutex> hold(computer_->share().mutex);
  if (entry_->holder == this) {
    entry_->holder = nullptr;
    entry_->holder_computer = nullptr;
    computer_->share().freed.notify_all();
  }
}

inline Status ComputerFile::Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) {
  if (computer_->killed()) return kIoError;
  ++computer_->trips.reads;
  std::lock_guard<std::mutex> hold(computer_->share().mutex);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::size_t size = entry_->bytes.size();
  const std::size_t have = offset >= size ? 0 : std::min<std::size_t>(length, size - offset);
  if (have > 0) std::memcpy(out, entry_->bytes.data() + offset, have);
  std::memset(out + have, 0, length - have);
  *got = have;
  return kOk;
}

inline Status ComputerFile::Write(std::uint64_t offset, const void* buffer, std::size_t length) {
  if (!writable_) return kPermissionError;
  if (computer_->killed()) return kIoError;
  ++computer_->trips.writes;
  Status s = computer_->faults->Event(&length);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (length > 0) {
    {
      std::lock_guard<std::mutex> hold(computer_->share().mutex);
      Disk::Apply(entry_->bytes, offset, in, length);
    }
    // One computer's own writes show through its own map.
    std::vector<std::uint8_t>& view = computer_->ViewOf(path_);
    if (offset < view.size())
      std::memcpy(view.data() + offset, in, std::min<std::size_t>(length, view.size() - offset));
  }
  if (computer_->faults->stopped) computer_->Kill();
  return s;
}

inline Status ComputerFile::Sync() {
  if (!writable_) return kPermissionError;
  if (computer_->killed()) return kIoError;
  ++computer_->trips.syncs;
  Status s = computer_->faults->Event(nullptr);
  if (computer_->faults->stopped) computer_->Kill();
  return s;
}

inline Status ComputerFile::Size(std::uint64_t* size) {
  if (computer_->killed()) return kIoError;
  ++computer_->trips.sizes;
  std::lock_guard<std::mutex> hold(computer_->share().mutex);
  *size = entry_->bytes.size();
  return kOk;
}

inline Status ComputerFile::Lock() {
  if (computer_->killed()) return kIoError;
  ++computer_->trips.locks;
  std::unique_lock<std::mutex> hold(computer_->share().mutex);
  computer_->share().freed.wait(hold, [&] { return entry_->holder == nullptr || computer_->killed(); });
  if (computer_->killed()) return kIoError;
  entry_->holder = this;
  entry_->holder_computer = computer_;
  return kOk;
}

inline Status ComputerFile::Unlock() {
  if (computer_->killed()) return kIoError;
  ++computer_->trips.unlocks;
  std::lock_guard<std::mutex> hold(computer_->share().mutex);
  if (entry_->holder == this) {
    entry_->holder = nullptr;
    entry_->holder_computer = nullptr;
    computer_->share().freed.notify_all();
  }
  return kOk;
}

inline Status ComputerFile::Map(std::uint64_t length, const std::uint8_t** base) {
  if (computer_->killed()) return kIoError;
  std::vector<std::uint8_t>& view = computer_->ViewOf(path_);
  std::lock_guard<std::mutex> hold(computer_->share().mutex);
  if (length > entry_->bytes.size() || length > Disk::kRoom) return kIoError;
  // Bytes the view never reached are read now, once; those it holds stay as they were.
  if (view.size() < length) view.insert(view.end(), entry_->bytes.begin() + view.size(), entry_->bytes.begin() + length);
  *base = view.data();
  return kOk;
}

inline bool ComputerFile::IsRemote() { return computer_->remote; }

}  // namespace store::testing
