// The OS layer on Windows: positioned ReadFile/WriteFile, FlushFileBuffers, and LockFileEx
// on a byte far past the data (Windows locks are mandatory, so no data may live there).
// Paths arrive in the ANSI code page. Virus scanners and indexers open files briefly, so a
// sharing violation or access denial on open is retried a few times with growing delays.

#include <windows.h>

#include <cwctype>
#include <string>

#include "store/engine/os.h"

namespace store {
namespace {

constexpr DWORD kLockOffsetHigh = 0x40000000;  // byte 2^62
// Counts tries, not retries, and is shared by OpenRetrying and RenameNoReplace. Six tries have
// five sleeps between them, 10, 20, 40, 80 and 160 ms, so a call that keeps failing gives up after
// about 310 ms of waiting.
constexpr int kOpenAttempts = 6;

// Sole owner of a file handle. The empty value is INVALID_HANDLE_VALUE, which is what CreateFileW
// returns on failure; section handles use null instead, so View closes those itself.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Callers pass the status for codes not listed here, so the same unknown error can be kIoError
// from a read and kCreateIoError from a create. Mind the two similar results: ERROR_ACCESS_DENIED
// becomes kPermissionError, while a sharing or lock violation becomes kAccessDenied.
Status FromError(DWORD error, Status otherwise) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return kInvalidFileName;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return kPermissionError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kAccessDenied;
    default:
      return otherwise;
  }
}

bool Widen(const std::string& path, std::wstring* wide) {
  // MultiByteToWideChar fails on a zero length, so an empty path is turned away first; callers
  // that return a status report it as kInvalidFileName.
  if (path.empty()) return false;
  // The first call only measures. The length is passed explicitly, so n counts no terminator and
  // the string can be resized to exactly n.
  int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide->data(), n);
  return true;
}

// Splits a 64-bit position into the two halves Windows wants: 0x100000005 gives Offset 5 and
// OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o = {};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Owns a section and the view mapped from it as a pair. Reset releases the old pair before storing
// the new one, so a base pointer handed out earlier is dead after it.
class View {
 public:
  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() { Reset(nullptr, nullptr); }
  void Reset(HANDLE section, const void* base) {
    if (base_ != nullptr) UnmapViewOfFile(base_);
    if (section_ != nullptr) CloseHandle(section_);
    section_ = section;
    base_ = base;
  }

 private:
  HANDLE section_ = nullptr;
  const void* base_ = nullptr;
};

class Win32File final : public File {
 public:
  Win32File(HANDLE h, bool remote) : h_(h), remote_(remote) {}

  bool IsRemote() override { return remote_; }

  // Views and WriteFile share the cache manager's pages, so other processes' writes show.
  Status Map(std::uint64_t length, const std::uint8_t** base) override {
    // Each call makes a new section and view of the length asked for; an earlier, longer view is
    // not reused. The size goes in as high and low halves.
    HANDLE section = CreateFileMappingW(h_.get(), nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                                        static_cast<DWORD>(length), nullptr);
    if (section == nullptr) return FromError(GetLastError(), kIoError);
    const void* p = MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    if (p == nullptr) {
      // Saved first, because CloseHandle may overwrite the thread's last error.
      const DWORD error = GetLastError();
      CloseHandle(section);
      return FromError(error, kIoError);
    }
    // Reached only once both steps succeeded, so a failed Map leaves the previous view and its
    // pointer valid.
    view_.Reset(section, p);
    *base = static_cast<const std::uint8_t*>(p);
    return kOk;
  }

  Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      // The position travels with each call, so no separate seek is needed. It is rebuilt every
      // round because done has moved on.
      OVERLAPPED o = At(offset + done);
      DWORD n = 0;
      // ReadFile counts in a DWORD, so a round asks for at most 1 GiB; a 3 GiB read takes at least
      // three rounds.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
      if (!ReadFile(h_.get(), out + done, want, &n, &o)) {
        const DWORD error = GetLastError();
        // With an explicit position, reading at or past the end is reported as an error. Here it
        // just ends the loop.
        if (error == ERROR_HANDLE_EOF) break;
        return FromError(error, kIoError);
      }
      if (n == 0) break;
      done += n;
    }
    // A short read is still kOk, with the rest of the buffer zeroed: 100 bytes asked at offset
    // 4060 of a 4096-byte file give 36 bytes, 64 zeros and *got = 36. Callers that care must look
    // at *got, which is not set on failure.
    for (std::size_t i = done; i < length; ++i) out[i] = 0;
    *got = done;
    return kOk;
  }

  Status Write(std::uint64_t offset, const void* buffer, std::size_t length) override {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      OVERLAPPED o = At(offset + done);
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
      if (!WriteFile(h_.get(), in + done, want, &n, &o)) return FromError(GetLastError(), kIoError);
      // Without this, a write that succeeds but moves nothing would loop forever.
      if (n == 0) return kIoError;
      done += n;
    }
    return kOk;
  }

  // FlushFileBuffers needs a handle with write access, so a file opened for reading only gets an
  // error here.
  Status Sync() override { return FlushFileBuffers(h_.get()) ? kOk : FromError(GetLastError(), kIoError); }

  Status Size(std::uint64_t* size) override {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h_.get(), &s)) return FromError(GetLastError(), kIoError);
    *size = static_cast<std::uint64_t>(s.QuadPart);
    return kOk;
  }

  // Waits until the byte is free. The lock is exclusive even for a file opened for reading only,
  // so readers also wait for each other.
  Status Lock() override {
    OVERLAPPED o = {};
    o.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o) ? kOk : kIoError;
  }

  Status TryLock() override {
    OVERLAPPED o = {};
    o.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(h_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return kOk;
    const DWORD error = GetLastError();
    // Either code means another handle holds the byte, which is reported apart from a real failure
    // so that the caller can try again later.
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? kFileLocked : kIoError;
  }

  // The range must match the one locked exactly: one byte at the same offset.
  Status Unlock() override {
    OVERLAPPED o = {};
    o.OffsetHigh = kLockOffsetHigh;
    return UnlockFileEx(h_.get(), 0, 1, 0, &o) ? kOk : kIoError;
  }

 private:
  Handle h_;
  bool remote_;
  View view_;  // declared last: unmapped before the handle closes
};

// Ignores case and treats a slash in text as a backslash, so "//server/share" matches a prefix of
// two backslashes. The prefix itself is not converted and must be written with backslashes.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  const std::size_t n = wcslen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    wchar_t a = text[i], b = prefix[i];
    if (a == L'/') a = L'\\';
    if (towupper(a) != towupper(b)) return false;
  }
  return true;
}

// A device the redirector or the multiple UNC provider serves: another computer's file.
bool NetworkDevice(const std::wstring& nt_path) {
  // The closing backslash in each prefix makes the whole device name match, not just the start of
  // a longer one.
  return StartsWith(nt_path, L"\\Device\\Mup\\") || StartsWith(nt_path, L"\\Device\\LanmanRedirector\\") ||
         StartsWith(nt_path, L"\\??\\UNC\\") || StartsWith(nt_path, L"\\Device\\WebDavRedirector\\");
}

// Whether the open file lies on another computer. Any one sign is enough: a wrong "remote"
// costs speed, a wrong "local" costs records.
bool RemoteFile(HANDLE h, const std::wstring& path) {
  // The redirector answers this for every file it serves (SMB, DFS, WebDAV); a local file
  // system does not.
  FILE_REMOTE_PROTOCOL_INFO protocol = {};
  // A failure here proves nothing by itself, so the checks below still run.
  if (GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &protocol, sizeof protocol)) return true;
  // The path's form: \\server\share\ and \\?\UNC\server\share\ (not \\?\C:\ or \\.\).
  if (StartsWith(path, L"\\\\?\\UNC\\")) return true;
  if (StartsWith(path, L"\\\\") && !StartsWith(path, L"\\\\?\\") && !StartsWith(path, L"\\\\.\\")) return true;
  // The drive of the file's volume: a mapped network letter, or SUBST onto a share.
  std::wstring full(MAX_PATH + 1, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // When the buffer is too small, the result is the size needed rather than the length written.
  // Such a path skips the drive checks and is left to the handle's device name.
  if (n > 0 && n < full.size()) {
    full.resize(n);
    std::wstring volume(full.size() + 1, L'\0');
    if (GetVolumePathNameW(full.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
      volume.resize(wcslen(volume.c_str()));
      if (GetDriveTypeW(volume.c_str()) == DRIVE_REMOTE) return true;
      if (StartsWith(volume, L"\\\\") && !StartsWith(volume, L"\\\\?\\") && !StartsWith(volume, L"\\\\.\\"))
        return true;
    }
    if (full.size() >= 2 && full[1] == L':') {
      // QueryDosDeviceW takes the drive without a trailing backslash, GetDriveTypeW with one,
      // hence the two forms.
      const wchar_t drive[3] = {full[0], L':', L'\0'};
      if (GetDriveTypeW((std::wstring(drive) + L"\\").c_str()) == DRIVE_REMOTE) return true;
      wchar_t target[MAX_PATH + 1] = {};
      if (QueryDosDeviceW(drive, target, MAX_PATH) != 0 && NetworkDevice(target)) return true;
    }
  }
  // The handle's own device name, wherever the path came from.
  wchar_t device[MAX_PATH + 1] = {};
  const DWORD got = GetFinalPathNameByHandleW(h, device, MAX_PATH, VOLUME_NAME_NT);
  return got > 0 && got < MAX_PATH && NetworkDevice(device);
}

// Access denial may also be lasting, so a true lack of permission is reported only after all the
// tries.
bool Transient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// CreateFileW, retried while another program briefly holds the file.
HANDLE OpenRetrying(const std::wstring& path, DWORD access, DWORD disposition, DWORD* error) {
  DWORD delay = 10;
  for (int attempt = 1;; ++attempt) {
    // Sharing everything lets other programs and processes open, rename or delete the file
    // meanwhile; exclusion between users of the store rests on the lock byte, not on the open.
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    *error = GetLastError();
    if (!Transient(*error) || attempt == kOpenAttempts) return INVALID_HANDLE_VALUE;
    Sleep(delay);
    delay *= 2;
  }
}

class Win32FileSystem final : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    std::wstring wide;
    if (!Widen(path, &wide)) return kInvalidFileName;
    // Opening a folder would fail with access denied, be retried and come back as
    // kPermissionError. A missing path passes this test and gets its status from the open.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return kInvalidFileName;
    const DWORD access = mode == OpenMode::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD error = 0;
    HANDLE h = OpenRetrying(wide, access, OPEN_EXISTING, &error);
    if (h == INVALID_HANDLE_VALUE) return FromError(error, kIoError);
    // A pipe or a device is no store file, and reads from it may never end.
    if (GetFileType(h) != FILE_TYPE_DISK) {
      // No Win32File owns the handle yet, so it is closed by hand.
      CloseHandle(h);
      return kInvalidFileName;
    }
    *file = std::make_unique<Win32File>(h, RemoteFile(h, wide));
    return kOk;
  }

  Status CreateNew(const std::string& path, std::unique_ptr<File>* file) override {
    std::wstring wide;
    if (!Widen(path, &wide)) return kInvalidFileName;
    DWORD error = 0;
    // CREATE_NEW tests and creates in one step. A taken name is not transient, so it returns
    // kFileExists without a retry.
    HANDLE h = OpenRetrying(wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, &error);
    if (h == INVALID_HANDLE_VALUE) return FromError(error, kCreateIoError);
    *file = std::make_unique<Win32File>(h, RemoteFile(h, wide));
    return kOk;
  }

  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    std::wstring a, b;
    if (!Widen(from, &a) || !Widen(to, &b)) return kInvalidFileName;
    DWORD delay = 10;
    for (int attempt = 1;; ++attempt) {
      // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
      if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_WRITE_THROUGH)) return kOk;
      const DWORD error = GetLastError();
      // A taken target also ends the loop at once, as kFileExists; only errors that may pass are
      // tried again.
      if (!Transient(error) || attempt == kOpenAttempts) return FromError(error, kCreateIoError);
      Sleep(delay);
      delay *= 2;
    }
  }

  Status Delete(const std::string& path) override {
    std::wstring wide;
    if (!Widen(path, &wide)) return kInvalidFileName;
    return DeleteFileW(wide.c_str()) ? kOk : FromError(GetLastError(), kIoError);
  }

  // Folders count as existing too. False also covers a path that cannot be converted or queried.
  bool Exists(const std::string& path) override {
    std::wstring wide;
    return Widen(path, &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::uint32_t ProcessId() override { return GetCurrentProcessId(); }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  // Built on the first call, and every caller shares this one object, which holds no data of its
  // own.
  static Win32FileSystem fs;
  return fs;
}

}  // namespace store
