// Writes and syncs that fail (an I/O error, a full disk, a disk that stops taking writes) while
// the process goes on. Whatever fails, the status tells the truth: an operation reported done
// is in the file for every open, now and after a power failure; one reported failed is in it
// for none, now or after any later recovery. A full disk fails only what needs new room.

#include "crash_fixture.h"

namespace store::testing {
namespace {

struct FailureCase {
  const char* name;
  Status status;   // what the failing event answers
  bool half;       // a failing write lands its first half
  bool onward;     // every later event fails too, until the disk comes back
};

const FailureCase kFailures[] = {
    {"an I/O error", kIoError, false, false},
    {"an I/O error after half the write landed", kIoError, true, false},
    {"a full disk", kDiskFull, true, false},
    {"a disk that stops taking writes", kIoError, false, true},
};

TEST_F(CrashTest, AFailingWriteOrSyncAnywhereGivesAStatusTheFileKeeps) {
  const std::vector<Op> ops = Workload(4242);
  for (std::size_t i : OpsToTry(ops)) {
    const long events = ShapeOf(ops, i).events;
    for (long k = 1; k <= events; ++k) {
      for (const FailureCase& failure : kFailures) {
        SCOPED_TRACE("operation " + std::to_string(i) + ", " + failure.name + " at event " + std::to_string(k) +
                     " of " + std::to_string(events));
        auto fs = FreshFile();
        std::unique_ptr<Table> table;
        ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
        const Model before = RunBefore(*table, ops, i);
        if (HasFailure()) return;
        const Model after = Apply(before, ops[i]);
        Faults& faults = *fs->faults;
        faults.fail_at = faults.events + k;
        faults.fail_status = failure.status;
        faults.fail_onward = failure.onward;
        if (failure.half) faults.keep_bytes = 256;
        const Status status = RunOp(*table, ops[i]);
        ASSERT_TRUE(status == kOk || status == failure.status) << status;
        const Model& expected = status == kOk ? after : before;
        const Disk& disk = *fs->files.at(kPath);
        ASSERT_TRUE(WalkOfImage(disk.current) == expected)
            << "status " << status << ", another open sees " << Describe(WalkOfImage(disk.current));
        if (!failure.onward) {
          ASSERT_TRUE(Walk(*table) == expected) << "the same open sees " << Describe(Walk(*table));
          ASSERT_TRUE(WalkOfImage(disk.durable) == expected)
              << "after a power failure: " << Describe(WalkOfImage(disk.durable));
        }
        // The disk takes writes again: the same open goes on, and a failed operation can be
        // made again.
        fs->faults = std::make_shared<Faults>();
        table.reset();
        ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
        ASSERT_TRUE(Walk(*table) == expected) << Describe(Walk(*table));
        if (status != kOk) {
          ASSERT_EQ(RunOp(*table, ops[i]), kOk);
        }
        ASSERT_TRUE(Walk(*table) == after);
      }
    }
  }
}

// A disk that is full: operations that need a new page fail with status 18 and leave no trace;
// opens, reads, deletes and updates in place go on; once there is room the insert lands.
TEST_F(CrashTest, AFullDiskFailsOnlyWhatNeedsRoom) {
  auto fs = FreshFile();
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
  Model model;
  for (int n = 0; n < 20; ++n) {
    const Op insert{Op::kInsert, LongKey(n * 10), LongKey(n * 10), static_cast<std::uint32_t>(n)};
    ASSERT_EQ(RunOp(*table, insert), kOk);
    model = Apply(model, insert);
  }
  fs->faults->size_limit = fs->files.at(kPath)->current.size();
  Status s = kOk;
  Op refused;
  for (int n = 0; n < 20 && s == kOk; ++n) {
    refused = {Op::kInsert, LongKey(n * 10 + 5), LongKey(n * 10 + 5), 7};
    s = RunOp(*table, refused);
    if (s == kOk) model = Apply(model, refused);
  }
  ASSERT_EQ(s, kDiskFull) << "no insert needed a new page";
  EXPECT_TRUE(Walk(*table) == model) << Describe(Walk(*table));

  std::unique_ptr<Table> other;  // another process, while the disk stays full
  ASSERT_EQ(Table::Open(*fs, kPath, false, true, &other), kOk);
  EXPECT_TRUE(Walk(*other) == model) << Describe(Walk(*other));
  const Op update{Op::kUpdate, LongKey(30), LongKey(30), 99};
  ASSERT_EQ(RunOp(*other, update), kOk);
  model = Apply(model, update);
  const Op erase{Op::kDelete, LongKey(40), LongKey(40), 0};
  ASSERT_EQ(RunOp(*other, erase), kOk);
  model = Apply(model, erase);
  EXPECT_TRUE(Walk(*table) == model);
  EXPECT_TRUE(WalkOfImage(fs->files.at(kPath)->current) == model);

  fs->faults->size_limit = UINT64_MAX;
  ASSERT_EQ(RunOp(*table, refused), kOk);
  model = Apply(model, refused);
  EXPECT_TRUE(Walk(*other) == model);
}

}  // namespace
}  // namespace store::testing
