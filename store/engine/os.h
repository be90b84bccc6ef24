#pragma once
// The store's only door to the operating system: a file with positioned reads and writes,
// a sync, and an exclusive lock on a byte range where no data lives. Errors come back as
// the store's own statuses, translated once inside the OS layer (store/os/), so the engine
// never sees errno or GetLastError.
//
// A File belongs to one thread at a time. Locks are held per File (per open file
// description on POSIX, per handle on Windows), so two Files on one path exclude each other
// even inside one process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "store/engine/status.h"

namespace store {

class File {
 public:
  virtual ~File() = default;
  // Reads exactly `length` bytes; a read past the end of the file fills the rest with zeros
  // and reports how many bytes the file really held in `got`.
  virtual Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) = 0;
  virtual Status Write(std::uint64_t offset, const void* buffer, std::size_t length) = 0;
  virtual Status Sync() = 0;
  virtual Status Size(std::uint64_t* size) = 0;
  // Blocks until the lock is held. A file opened read-only may share it with other files
  // opened read-only; it always excludes one opened for writing.
  virtual Status Lock() = 0;
  virtual Status Unlock() = 0;
  // Takes the lock only if no one holds it now: kFileLocked when another does. A layer
  // without a way to ask waits instead.
  virtual Status TryLock() { return Lock(); }
  // Whether the file lies on another computer (a network share): views of a map of it are
  // kept coherent on one computer only, so the engine reads such a file through Read alone.
  // Byte-range locks and Read/Write stay coherent across computers.
  virtual bool IsRemote() { return false; }
  // Maps the file's first `length` bytes (no more than its size) read-only and shared, so
  // that writes through any handle, in any process, show through at once; replaces an
  // earlier map, which stays valid until then (a layer may answer the same map when it
  // already reaches that far). Reads served from the map need no system
  // call. A layer without maps answers an error and the engine reads instead.
  virtual Status Map(std::uint64_t length, const std::uint8_t** base) {
    (void)length;
    (void)base;
    return kInvalidOperation;
  }
};

// A file opened kReadOnly is never written, synced or extended.
enum class OpenMode { kReadWrite, kReadOnly };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // kFileNotFound when the file is missing, kInvalidFileName when its folder is.
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Creates a new empty file; kFileExists when the path is taken.
  virtual Status CreateNew(const std::string& path, std::unique_ptr<File>* file) = 0;
  // Gives `from` the name `to` unless `to` exists (kFileExists), durably.
  virtual Status RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual Status Delete(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // This process's id, which no other running process shares: names of its own.
  virtual std::uint32_t ProcessId() = 0;
};

// The platform's file system (store/os/posix_file_system.cc or win32_file_system.cc).
FileSystem& DefaultFileSystem();

}  // namespace store
