// The check on the files a killed writer leaves: at every write and sync of an insert, a
// split, a root that grows, a delete that frees a leaf, a root that shrinks and a move to a
// new key, killed cleanly, with the last write torn, or by a power failure. Never damage:
// a recovery pending or nothing, and the tree the check counts is the one the next open
// shows.

#include "crash_fixture.h"
#include "store/engine/check.h"

namespace store::testing {
namespace {

struct Killed {
  const char* how;
  bool torn;
  bool power_failure;
};

class CheckKilledWriter : public CrashTest, public ::testing::WithParamInterface<Killed> {};

std::string Listed(const CheckReport& report) {
  std::string text;
  for (const CheckProblem& p : report.problems) text += std::to_string(p.page) + ": " + p.what + "\n";
  return text;
}

TEST_P(CheckKilledWriter, ReportsARecoveryPendingNeverDamage) {
  const std::vector<Op> ops = Workload(4242);
  int pending = 0, checked = 0;
  for (std::size_t i : OpsToTry(ops)) {
    const long events = ShapeOf(ops, i).events;
    for (long k = 1; k <= events; ++k) {
      SCOPED_TRACE("operation " + std::to_string(i) + ", stopped after event " + std::to_string(k));
      auto fs = FreshFile();
      std::unique_ptr<Table> table;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
      RunBefore(*table, ops, i);
      fs->faults->stop_after = fs->faults->events + k;
      fs->faults->tear_last = GetParam().torn;
      RunOp(*table, ops[i]);
      const Disk& disk = *fs->files.at(kPath);
      std::mt19937 random(static_cast<std::uint32_t>(i * 100 + k));
      const std::vector<std::uint8_t> image = GetParam().power_failure ? disk.AfterPowerFailure(random) : disk.current;

      auto copy = MemoryFileSystem::WithImage(kPath, image);
      CheckReport report;
      ASSERT_EQ(CheckFile(*copy, kPath, &report), kOk);
      EXPECT_TRUE(report.problems.empty()) << Listed(report);
      EXPECT_EQ(copy->faults->events, 0) << "the check wrote";
      // What it counted is what the next open shows.
      const Model reopened = WalkOfImage(image);
      EXPECT_EQ(report.records, reopened.size()) << Describe(reopened);
      EXPECT_EQ(report.meta.record_count, reopened.size());
      // And once opened, nothing is left pending.
      auto after = MemoryFileSystem::WithImage(kPath, image);
      {
        std::unique_ptr<Table> opened;
        ASSERT_EQ(Table::Open(*after, kPath, false, true, &opened), kOk);
      }
      CheckReport recovered;
      ASSERT_EQ(CheckFile(*after, kPath, &recovered), kOk);
      EXPECT_TRUE(recovered.Sound()) << Listed(recovered);
      pending += report.recovery_pending;
      ++checked;
    }
  }
  EXPECT_GT(pending, 0) << "no kill left a recovery to do";
  RecordProperty("files_checked", checked);
}

INSTANTIATE_TEST_SUITE_P(Kills, CheckKilledWriter,
                         ::testing::Values(Killed{"Clean", false, false}, Killed{"TornLastWrite", true, false},
                                           Killed{"PowerFailure", false, true}),
                         [](const ::testing::TestParamInfo<Killed>& info) { return std::string(info.param.how); });

}  // namespace
}  // namespace store::testing
