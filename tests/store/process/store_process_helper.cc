// The second process of the process tests, started by fork/exec.
//
//   store_process_helper write PATH FIRST_STEP SYNC|NOSYNC
//     Replays the write pattern up to FIRST_STEP in memory, then carries it out on the file from
//     there on, writing "N\n" to standard output once step N-1 is complete. Runs until killed.
//     Exits 2 with a message on standard error when the store refuses a step.
//
//   store_process_helper serve
//     Reads one command a line from standard input and answers one line "STATUS KEY VERSION"
//     (KEY "-" and VERSION 0 when no record was read; VERSION "torn" when the body is wrong).
//     Commands: create PATH | open PATH | close | insert KEY VERSION | update KEY VERSION |
//     delete | geteq KEY | first | next | bulk PREFIX COUNT | quit.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "store/client/btrcall.h"
#include "tests/store/process/record_file.h"
#include "tests/store/process/write_pattern.h"

namespace {

using namespace storetest;

RecordFile NewFile() { return RecordFile(store::Call); }

void Report(std::uint64_t steps_done) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "%llu\n", static_cast<unsigned long long>(steps_done));
  // One write() per line, so a kill never leaves half a number in the pipe.
  if (write(STDOUT_FILENO, line, n) != n) std::exit(3);
}

[[noreturn]] void Fail(const char* what, std::uint64_t index, int status) {
  std::fprintf(stderr, "step %llu: %s returned %d\n", static_cast<unsigned long long>(index), what,
               status);
  std::exit(2);
}

int Write(const std::string& path, std::uint64_t first, bool sync) {
  store::SetDurability(sync ? store::Durability::kSyncEachOperation : store::Durability::kNoSync);
  FileState state = StateAfter(first);
  RecordFile file = NewFile();
  if (int s = file.Open(path); s != kOk) Fail("open", first, s);
  Record current;
  for (std::uint64_t i = first;; ++i) {
    Step step = NextStep(i, state);
    int s = kOk;
    switch (step.kind) {
      case Step::kInsertRecord:
        if ((s = file.Insert(step.next)) != kOk) Fail("insert", i, s);
        break;
      case Step::kUpdateInPlace:
      case Step::kUpdateNewKey:
        if ((s = file.GetEqual(step.key, &current)) != kOk) Fail("get equal", i, s);
        if ((s = file.Update(step.next)) != kOk) Fail("update", i, s);
        break;
      case Step::kDeleteRecord:
        if ((s = file.GetEqual(step.key, &current)) != kOk) Fail("get equal", i, s);
        if ((s = file.Delete()) != kOk) Fail("delete", i, s);
        break;
    }
    Apply(step, &state);
    Report(i + 1);
  }
}

std::string Describe(int status, const Record* record) {
  std::ostringstream out;
  out << status;
  if (status == kOk && record) {
    out << ' ' << KeyText(KeyOf(*record)) << ' ';
    if (auto version = CheckRecord(*record))
      out << *version;
    else
      out << "torn";
  } else {
    out << " - 0";
  }
  return out.str();
}

int Serve() {
  RecordFile file = NewFile();
  Record record;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, arg;
    std::uint32_t number = 0;
    in >> command >> arg >> number;
    std::string answer;
    if (command == "create") {
      answer = Describe(file.Create(arg), nullptr);
    } else if (command == "open") {
      answer = Describe(file.Open(arg), nullptr);
    } else if (command == "close") {
      answer = Describe(file.Close(), nullptr);
    } else if (command == "insert") {
      answer = Describe(file.Insert(MakeRecord(arg, number)), nullptr);
    } else if (command == "update") {
      answer = Describe(file.Update(MakeRecord(arg, number)), nullptr);
    } else if (command == "delete") {
      answer = Describe(file.Delete(), nullptr);
    } else if (command == "geteq") {
      answer = Describe(file.GetEqual(arg, &record), &record);
    } else if (command == "first") {
      answer = Describe(file.GetFirst(&record), &record);
    } else if (command == "next") {
      answer = Describe(file.GetNext(&record), &record);
    } else if (command == "bulk") {
      int status = kOk;
      for (std::uint32_t i = 0; i < number && status == kOk; ++i)
        status = file.Insert(MakeRecord(arg + std::to_string(i), i + 1));
      answer = Describe(status, nullptr);
    } else if (command == "quit") {
      return 0;
    } else {
      answer = "unknown command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 5)
    return Write(argv[2], std::strtoull(argv[3], nullptr, 10), std::string(argv[4]) == "SYNC");
  if (mode == "serve" && argc == 2) return Serve();
  std::fprintf(stderr, "usage: %s write PATH FIRST_STEP SYNC|NOSYNC | serve\n", argv[0]);
  return 64;
}
