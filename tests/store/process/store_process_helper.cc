// The second process of the process tests, started by fork/exec.
//
//   store_process_helper write PATH FIRST_STEP SYNC|NOSYNC
//     Replays the write pattern up to FIRST_STEP in memory, then carries it out on the file from
//     there on, writing "N\n" to standard output once step N-1 is complete. Runs until killed.
//     Exits 2 with a message on standard error when the store refuses a step.
//
//   store_process_helper reshape PATH
//     Without syncs, over and over: inserts the records R00000..R00599 (version: the round) in a
//     random order, which grows the tree to three levels, then deletes them all in another
//     order, which frees the pages and shrinks it again. Writes "N\n" after each half round
//     (N counts them). Runs until killed; exits 2 when the store refuses a step.
//
//   store_process_helper serve
//     Answers commands from standard input, one a line (see serve_loop.h).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "store/client/btrcall.h"
#include "tests/store/process/record_file.h"
#include "tests/store/process/serve_loop.h"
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

int Reshape(const std::string& path) {
  store::SetDurability(store::Durability::kNoSync);
  RecordFile file = NewFile();
  if (int s = file.Open(path); s != kOk) Fail("open", 0, s);
  std::vector<Key> keys;
  for (int i = 0; i < kReshapeRecords; ++i) keys.push_back(ReshapeKey(i));
  std::mt19937 random(7);
  Record current;
  for (std::uint64_t half = 0;; ++half) {
    std::shuffle(keys.begin(), keys.end(), random);
    for (const Key& key : keys) {
      int s = kOk;
      if (half % 2 == 0) {
        if ((s = file.Insert(MakeRecord(key, static_cast<std::uint32_t>(half / 2 + 1)))) != kOk) Fail("insert", half, s);
      } else {
        if ((s = file.GetEqual(key, &current)) != kOk) Fail("get equal", half, s);
        if ((s = file.Delete()) != kOk) Fail("delete", half, s);
      }
    }
    Report(half + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 5)
    return Write(argv[2], std::strtoull(argv[3], nullptr, 10), std::string(argv[4]) == "SYNC");
  if (mode == "reshape" && argc == 3) return Reshape(argv[2]);
  if (mode == "serve" && argc == 2) return ServeCommands(store::Call, std::cin, std::cout);
  std::fprintf(stderr, "usage: %s write PATH FIRST_STEP SYNC|NOSYNC | reshape PATH | serve\n", argv[0]);
  return 64;
}
