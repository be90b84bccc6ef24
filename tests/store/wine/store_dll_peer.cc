// The other process of the Wine tests: a second program on the same file through WBTRV32.DLL.
// Its exit code is its answer (a count, or 1000 + the status of the call that failed).
//
//   store_dll_peer delete PATH KEY            delete the record with KEY
//   store_dll_peer insert PATH KEY VERSION    insert a record
//   store_dll_peer count PATH                 the number of well-formed records, in key order
//   store_dll_peer hold PATH READY STOP       open and read the first record, create READY, wait
//                                             for STOP while holding the file open, then count
//                                             through the same open

#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/store/wine/dll_client.h"

namespace {

using namespace storetest;

constexpr int kFailed = 1000;

int Count(RecordFile& file) {
  Record record;
  int count = 0;
  Key last{};
  int status = file.GetFirst(&record);
  for (; status == kOk; status = file.GetNext(&record)) {
    if (!CheckRecord(record) || (count > 0 && !(last < KeyOf(record)))) return kFailed + 999;
    last = KeyOf(record);
    ++count;
  }
  return status == kEndOfFile ? count : kFailed + status;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int Run(int argc, char** argv) {
  if (!Library().call) return kFailed + 998;
  RecordFile file(Library().Entry());
  const std::string mode = argv[1], path = argv[2];
  if (int s = file.Open(path); s != kOk) return kFailed + s;
  int answer = 0;
  Record record;
  if (mode == "delete" && argc == 4) {
    if (int s = file.GetEqual(argv[3], &record); s != kOk) return kFailed + s;
    if (int s = file.Delete(); s != kOk) return kFailed + s;
  } else if (mode == "insert" && argc == 5) {
    if (int s = file.Insert(MakeRecord(argv[3], std::atoi(argv[4]))); s != kOk) return kFailed + s;
  } else if (mode == "count" && argc == 3) {
    answer = Count(file);
  } else if (mode == "hold" && argc == 5) {
    if (int s = file.GetFirst(&record); s != kOk && s != kEndOfFile) return kFailed + s;
    CloseHandle(CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    for (int waited = 0; !Exists(argv[4]); waited += 20) {
      if (waited > 600000) return kFailed + 997;
      Sleep(20);
    }
    answer = Count(file);
  } else {
    return kFailed + 996;
  }
  if (int s = file.Close(); s != kOk) return kFailed + s;
  return answer;
}

}  // namespace

int main(int argc, char** argv) { return argc < 3 ? 2000 : Run(argc, argv); }
