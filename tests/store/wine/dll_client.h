#pragma once
// WBTRV32.DLL as a caller of the client library sees it: loaded by name with the standard
// search (it lies beside the test programs), its entries found by ordinal.

#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/store/process/record_file.h"

namespace storetest {

// The call entry's exact shape: __stdcall on 32-bit (WINAPI), the one convention on 64-bit.
using BtrCallEntry = int(WINAPI*)(std::uint16_t operation, void* position_block, void* data,
                                  std::uint32_t* data_length, void* key, std::uint8_t key_length,
                                  std::int8_t key_number);
using InitEntry = int(WINAPI*)();

struct ClientLibrary {
  HMODULE module = LoadLibraryW(L"WBTRV32.DLL");
  BtrCallEntry call = module ? reinterpret_cast<BtrCallEntry>(reinterpret_cast<void*>(
                                   GetProcAddress(module, MAKEINTRESOURCEA(1))))
                             : nullptr;
  FARPROC init = module ? GetProcAddress(module, MAKEINTRESOURCEA(6)) : nullptr;

  CallEntry Entry() const {
    BtrCallEntry entry = call;
    return [entry](std::uint16_t op, void* pos, void* data, std::uint32_t* len, void* key,
                   std::uint8_t key_len, std::int8_t key_num) {
      return entry(op, pos, data, len, key, key_len, key_num);
    };
  }
};

inline const ClientLibrary& Library() {
  static const ClientLibrary library;
  return library;
}

// A path in the ANSI code page, the form the open, close and create operations take.
inline std::string Ansi(const std::wstring& path) {
  int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, text.data(), n, nullptr, nullptr);
  return text;
}

// A folder of its own under the temporary folder, removed with its files afterwards. Its name
// is short so the file paths stay inside the 64-byte name the store takes.
class WineTempFolder {
 public:
  WineTempFolder() {
    // Wine reuses process ids from run to run, and a killed run leaves its folder behind.
    static int counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    do {
      path_ = std::wstring(base) + L"ts" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter) + L"\\";
    } while (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  }
  WineTempFolder(const WineTempFolder&) = delete;
  WineTempFolder& operator=(const WineTempFolder&) = delete;
  ~WineTempFolder() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path_ + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path_ + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
  }
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

}  // namespace storetest
