// The OS layer on POSIX: pread/pwrite, fdatasync, and open-file-description locks, which
// belong to the open file rather than the process, so two opens in one process exclude
// each other like two processes do.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "store/engine/os.h"

namespace store {
namespace {

// The lock byte lies far past any data the file can hold.
constexpr off_t kLockOffset = static_cast<off_t>(1) << 62;
// Address space a map reserves on 64-bit hosts: far more than any control file.
constexpr std::uint64_t kMapReach = std::uint64_t{1} << 34;

Status FromErrno(int error, Status otherwise) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the largest file the system or the process may have
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionError;
    default:
      return otherwise;
  }
}

// File systems whose files live on another computer (or behind a user-space daemon that
// may forward them there): their maps need not show other computers' writes.
bool RemoteFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;  // unknown: the safe way
  switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, davfs, s3fs...)
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
    case 0x013111A8:  // IBRIX
      return true;
    default:
      return false;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { Reset(nullptr, 0); }
  void* base() const { return base_; }
  std::size_t length() const { return length_; }
  void Reset(void* base, std::size_t length) {
    if (base_ != nullptr) munmap(base_, length_);
    base_ = base;
    length_ = length;
  }

 private:
  void* base_ = nullptr;
  std::size_t length_ = 0;
};

class PosixFile final : public File {
 public:
  // A file opened for reading only takes a shared lock: F_WRLCK needs a descriptor open for
  // writing, and such a file never writes, so other readers need not wait for it.
  PosixFile(int fd, bool writable)
      : fd_(fd), lock_type_(writable ? F_WRLCK : F_RDLCK), remote_(RemoteFileSystem(fd)) {}

  bool IsRemote() override { return remote_; }

  // On 64-bit hosts the map reaches far past the end of the file, so that a file that grew
  // needs no new map: its new pages show through the old one (the engine reads only below
  // the size it asked for, so no access falls past the end of the file).
  Status Map(std::uint64_t length, const std::uint8_t** base) override {
    if (map_.base() != nullptr && length <= map_.length()) {
      *base = static_cast<const std::uint8_t*>(map_.base());
      return kOk;
    }
    std::uint64_t reach = length;
    if (sizeof(void*) == 8) reach = std::max<std::uint64_t>(length, kMapReach);
    void* p = mmap(nullptr, static_cast<std::size_t>(reach), PROT_READ, MAP_SHARED, fd_.get(), 0);
    if (p == MAP_FAILED) return FromErrno(errno, kIoError);
    map_.Reset(p, static_cast<std::size_t>(reach));
    *base = static_cast<const std::uint8_t*>(p);
    return kOk;
  }

  Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd_.get(), out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno, kIoError);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    for (std::size_t i = done; i < length; ++i) out[i] = 0;
    *got = done;
    return kOk;
  }

  Status Write(std::uint64_t offset, const void* buffer, std::size_t length) override {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      ssize_t n = pwrite(fd_.get(), in + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno, kIoError);
      }
      done += static_cast<std::size_t>(n);
    }
    return kOk;
  }

  Status Sync() override {
    while (fdatasync(fd_.get()) != 0) {
      if (errno != EINTR) return FromErrno(errno, kIoError);
    }
    return kOk;
  }

  Status Size(std::uint64_t* size) override {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) return FromErrno(errno, kIoError);
    *size = static_cast<std::uint64_t>(st.st_size);
    return kOk;
  }

  Status Lock() override { return SetLock(lock_type_); }
  Status Unlock() override { return SetLock(F_UNLCK); }
  Status TryLock() override {
    struct flock fl = {};
    fl.l_type = lock_type_;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    while (fcntl(fd_.get(), F_OFD_SETLK, &fl) != 0) {
      if (errno == EAGAIN || errno == EACCES) return kFileLocked;
      if (errno != EINTR) return kIoError;
    }
    return kOk;
  }

 private:
  Status SetLock(short type) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    while (fcntl(fd_.get(), F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) return kIoError;
    }
    return kOk;
  }

  Descriptor fd_;
  short lock_type_;
  bool remote_;
  Mapping map_;  // declared last: unmapped before the descriptor closes
};

bool FolderOf(const std::string& path, std::string* folder) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  *folder = slash == 0 ? "/" : path.substr(0, slash);
  return true;
}

// A missing file and a missing folder both come back as ENOENT; the folder tells them apart.
Status MissingStatus(const std::string& path) {
  std::string folder;
  struct stat st;
  if (FolderOf(path, &folder) && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return kInvalidFileName;
  return kFileNotFound;
}

void SyncFolder(const std::string& path) {
  std::string folder(".");
  FolderOf(path, &folder);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

class PosixFileSystem final : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // Only a regular file is a store file: a named pipe or a device would hang the open or
    // the reads, so it is refused before it is opened (and O_NONBLOCK covers a swap since).
    struct stat before;
    if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return kInvalidFileName;
    const int flags = (mode == OpenMode::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
      if (errno == ENOENT) return MissingStatus(path);
      if (errno == ENOTDIR || errno == ENAMETOOLONG || errno == EISDIR || errno == ELOOP)
        return kInvalidFileName;
      return FromErrno(errno, kIoError);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kInvalidFileName;
    }
    *file = std::make_unique<PosixFile>(fd, mode == OpenMode::kReadWrite);
    return kOk;
  }

  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return kFileExists;
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return kInvalidFileName;
      return FromErrno(errno, kCreateIoError);
    }
    *file = std::make_unique<PosixFile>(fd, true);
    return kOk;
  }

  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    // link() refuses an existing name atomically; then the scratch name goes.
    if (link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return kFileExists;
      if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return FromErrno(errno, kCreateIoError);
      // A file system without hard links: a rename that refuses an existing name where the
      // system has one, else check, then rename.
#ifdef RENAME_NOREPLACE
      if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        SyncFolder(to);
        return kOk;
      }
      if (errno == EEXIST) return kFileExists;
#endif
      if (Exists(to)) return kFileExists;
      if (rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno, kCreateIoError);
    } else {
      unlink(from.c_str());
    }
    SyncFolder(to);
    return kOk;
  }

  Status Delete(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return errno == ENOENT ? kFileNotFound : FromErrno(errno, kIoError);
    return kOk;
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(getpid()); }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace store
