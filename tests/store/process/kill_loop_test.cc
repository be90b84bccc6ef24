// A writer process is killed with SIGKILL at random moments while it inserts, updates (also to
// a new key) and deletes records in a known pattern. After each kill the file must hold exactly
// the state after the last step the writer reported complete, or after the one step it was in
// the middle of: never a torn record, never a lost or resurrected one. The check is made both
// through an open this process held across the kill (which must notice the dead writer's
// unfinished step) and through a fresh open.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "store/client/btrcall.h"
#include "tests/store/process/child_process.h"
#include "tests/store/process/record_file.h"
#include "tests/store/process/temp_folder.h"
#include "tests/store/process/write_pattern.h"

namespace storetest {
namespace {

constexpr int kKills = 40;

std::vector<Record> Values(const FileState& state) {
  std::vector<Record> records;
  for (const auto& [key, record] : state) records.push_back(record);
  return records;
}

std::string Summary(const std::vector<Record>& records) {
  std::ostringstream out;
  out << records.size() << " records";
  for (const Record& r : records) {
    if (!CheckRecord(r)) out << "; torn record " << KeyText(KeyOf(r));
  }
  return out.str();
}

// Which of the two states the walk shows: 0 before, 1 after, -1 neither.
int Match(const std::vector<Record>& walk, const FileState& before, const FileState& after) {
  if (walk == Values(before)) return 0;
  if (walk == Values(after)) return 1;
  return -1;
}

std::uint64_t LastReported(const std::string& output, std::uint64_t fallback) {
  std::istringstream in(output);
  std::uint64_t last = fallback, n;
  while (in >> n) last = n;
  return last;
}

TEST(KillLoop, EveryKillLeavesTheFileBeforeOrAfterTheStepInFlight) {
  const unsigned seed = std::getenv("TARVIK_KILL_SEED")
                            ? static_cast<unsigned>(std::atoi(std::getenv("TARVIK_KILL_SEED")))
                            : std::random_device{}();
  SCOPED_TRACE("TARVIK_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  TempFolder folder;
  const std::string path = folder.File("KILLS.BTV");
  RecordFile creator(store::Call);
  ASSERT_EQ(creator.Create(path), kOk);
  RecordFile observer(store::Call);
  ASSERT_EQ(observer.Open(path), kOk);

  std::uint64_t done = 0;
  FileState state;
  int landed_after = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill) + " from step " + std::to_string(done));
    const bool sync = kill % 2 == 1;
    ChildProcess writer({STORE_PROCESS_HELPER, "write", path, std::to_string(done),
                         sync ? "SYNC" : "NOSYNC"});
    // Let it finish one step first so the kill lands among steps, not in start-up.
    std::string first = writer.ReadLine(std::chrono::seconds(60));
    if (first.empty()) {
      int status = writer.Wait();
      FAIL() << "writer ended before its first step, wait status " << status;
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, sync ? 40000 : 15000)(random)));
    writer.Kill();
    const int wait_status = writer.Wait();
    ASSERT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL)
        << "the writer stopped by itself (a step was refused), wait status " << wait_status;
    const std::uint64_t reported = LastReported(first + "\n" + writer.Drain(), done);
    ASSERT_GE(reported, done + 1);

    for (std::uint64_t i = done; i < reported; ++i) Apply(NextStep(i, state), &state);
    FileState after = state;
    Apply(NextStep(reported, state), &after);

    int walk_status = -1;
    std::vector<Record> seen = observer.Walk(&walk_status);
    ASSERT_EQ(walk_status, kEndOfFile) << "walk through the open held across the kill";
    const int held_match = Match(seen, state, after);
    ASSERT_NE(held_match, -1) << "open held across the kill sees " << Summary(seen)
                              << ", expected " << state.size() << " or " << after.size()
                              << " records after step " << reported;

    RecordFile fresh(store::Call);
    ASSERT_EQ(fresh.Open(path), kOk);
    seen = fresh.Walk(&walk_status);
    ASSERT_EQ(walk_status, kEndOfFile) << "walk through a fresh open";
    ASSERT_EQ(Match(seen, state, after), held_match)
        << "a fresh open sees " << Summary(seen) << ", not what the held open saw";
    ASSERT_EQ(fresh.Close(), kOk);

    done = reported + held_match;
    if (held_match == 1) {
      state = after;
      ++landed_after;
    }
  }
  RecordProperty("steps", static_cast<int>(done));
  RecordProperty("kills_after_step_completed", landed_after);
  EXPECT_GE(state.size(), 50u) << "the pattern never grew the file; the kills proved little";
  EXPECT_EQ(observer.Close(), kOk);
}

}  // namespace
}  // namespace storetest
