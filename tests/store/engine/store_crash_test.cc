// Crash tests: every write and sync an operation makes is a place where the world may
// stop. For each operation of a workload that splits and merges the tree, and for every
// such place, the disk a kill leaves and the disks a power failure may leave (unsynced
// writes kept, lost or torn) must reopen to exactly the records before the operation or
// exactly those after it; and an operation that completed must survive both.

#include "crash_fixture.h"

namespace store::testing {
namespace {

TEST_F(CrashTest, EveryStopOfEveryOperationLeavesBeforeOrAfter) {
  const std::uint32_t seed = 4242;
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::vector<Op> ops = Workload(seed);
  std::mt19937 random(seed);
  long checked = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i));
    // How many writes and syncs this operation makes when nothing goes wrong.
    long events = 0;
    {
      auto fs = FreshFile();
      std::unique_ptr<Table> table;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
      for (std::size_t j = 0; j < i; ++j) ASSERT_EQ(RunOp(*table, ops[j]), kOk);
      const long start = fs->faults->events;
      ASSERT_EQ(RunOp(*table, ops[i]), kOk);
      events = fs->faults->events - start;
    }
    ASSERT_GE(events, 4) << "mark, journal, sync, page, meta";
    for (long k = 1; k <= events; ++k) {
      SCOPED_TRACE("stopped after event " + std::to_string(k) + " of " + std::to_string(events));
      auto fs = FreshFile();
      std::unique_ptr<Table> table;
      std::unique_ptr<Table> other;  // another process with the file open
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &other), kOk);
      fs->faults = std::make_shared<Faults>();
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
      const Model before = RunBefore(*table, ops, i);
      if (HasFailure()) return;
      const Model after = Apply(before, ops[i]);
      fs->faults->stop_after = fs->faults->events + k;
      const Status status = RunOp(*table, ops[i]);
      const bool completed = k == events;
      ASSERT_EQ(status == kOk, completed);
      const Disk& disk = *fs->files.at(kPath);

      CheckReopened(disk.current, before, after, completed, "kill");
      for (int draw = 0; draw < 3; ++draw)
        CheckReopened(disk.AfterPowerFailure(random), before, after, completed, "power failure");
      CheckReopened(disk.durable, before, after, completed, "power failure, every unsynced write lost");

      // The process that stayed alive takes the lock next and must see before or after.
      const Model seen = Walk(*other);
      ASSERT_TRUE(seen == before || seen == after) << "other open: " << Describe(seen);
      if (completed) {
        ASSERT_TRUE(seen == after);
      }
      checked += 6;
    }
  }
  RecordProperty("disks_checked", static_cast<int>(checked));
}

// A write cut in half at the stop, as a drive may leave the sector being written.
TEST_F(CrashTest, TornWriteAtTheStopLeavesBeforeOrAfter) {
  const std::vector<Op> ops = Workload(99);
  const std::size_t i = 47;  // the last insert, into a full tree
  for (long k = 1;; ++k) {
    SCOPED_TRACE("torn at event " + std::to_string(k));
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    const Model before = RunBefore(*table, ops, i);
    if (HasFailure()) return;
    fs->faults->stop_after = fs->faults->events + k;
    fs->faults->tear_last = true;
    const Status status = RunOp(*table, ops[i]);
    const Disk& disk = *fs->files.at(kPath);
    CheckReopened(disk.current, before, Apply(before, ops[i]), false, "torn");
    if (status == kOk || !fs->faults->stopped) break;
    if (k > 64) FAIL() << "operation never finished";
  }
}

// A kill can cut the one write that carries the journal slot and the "in progress" mark at
// any page boundary (the OS copies it page by page). Whatever lands, an open held across the
// kill and a fresh open must agree on one of before or after: a slot that landed without its
// mark must not be replayed later behind the back of a process that already read "before".
TEST_F(CrashTest, AKillCuttingTheJournalWriteLeavesOneAnswerForEveryOpen) {
  const std::vector<Op> ops = Workload(17);
  for (std::size_t i : {46u, 47u}) {  // consecutive operations: both journal slots
    for (long pages = 1;; ++pages) {
      SCOPED_TRACE("operation " + std::to_string(i) + ", first " + std::to_string(pages) + " pages land");
      auto fs = FreshFile();
      std::unique_ptr<Table> held;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &held), kOk);
      fs->faults = std::make_shared<Faults>();  // the writer's own: the kill stops only it
      std::unique_ptr<Table> table;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
      const Model before = RunBefore(*table, ops, i);
      if (HasFailure()) return;
      const Model after = Apply(before, ops[i]);
      ASSERT_TRUE(Walk(*held) == before);
      fs->faults->stop_after = fs->faults->events + 1;  // the journal write
      fs->faults->keep_bytes = pages * 512;
      ASSERT_NE(RunOp(*table, ops[i]), kOk);
      const bool whole = static_cast<std::size_t>(fs->faults->keep_bytes) >= fs->faults->last_length;
      table.reset();
      const std::vector<std::uint8_t> image_after_kill = fs->files.at(kPath)->current;

      const Model held_saw = Walk(*held);
      ASSERT_TRUE(held_saw == before || held_saw == after) << "held open: " << Describe(held_saw);
      const Model fresh_saw = WalkOfImage(image_after_kill);
      EXPECT_TRUE(fresh_saw == held_saw) << "fresh open: " << Describe(fresh_saw)
                                         << "\nheld open: " << Describe(held_saw);
      // And once the held open has had its say, a later fresh open still agrees.
      EXPECT_TRUE(WalkOfImage(fs->files.at(kPath)->current) == held_saw);
      if (whole) break;
      ASSERT_LT(pages, 40) << "the journal write never landed whole";
    }
  }
}

// With no sync at all, a kill still leaves before or after: the journal is complete before
// any page is written in place.
TEST_F(CrashTest, WithoutSyncsAKillStillLeavesBeforeOrAfter) {
  const std::vector<Op> ops = Workload(5);
  for (std::size_t i : {10u, 47u, 55u, 70u, 111u}) {
    for (long k = 1; k <= 8; ++k) {
      SCOPED_TRACE("operation " + std::to_string(i) + " event " + std::to_string(k));
      auto fs = FreshFile();
      std::unique_ptr<Table> table;
      ASSERT_EQ(Table::Open(*fs, kPath, false, false, &table), kOk);
      const Model before = RunBefore(*table, ops, i);
      if (HasFailure()) return;
      fs->faults->stop_after = fs->faults->events + k;
      const Status status = RunOp(*table, ops[i]);
      CheckReopened(fs->files.at(kPath)->current, before, Apply(before, ops[i]), status == kOk, "kill");
    }
  }
}

// A read-only open of a file a writer died in shows what recovery will leave and writes
// nothing; when a writer later recovers the file and goes on, it follows.
TEST_F(CrashTest, ReadOnlyOpenShowsWhatRecoveryWillLeaveAndWritesNothing) {
  const std::vector<Op> ops = Workload(4242);
  for (std::size_t i : RepresentativeOps(ops)) {
    const long events = ShapeOf(ops, i).events;
    for (long k = 1; k <= events; ++k) {
      SCOPED_TRACE("operation " + std::to_string(i) + ", killed after event " + std::to_string(k));
      Model before;
      const std::vector<std::uint8_t> image = KilledImage(ops, i, k, &before);
      if (HasFailure()) return;
      const Model recovered = WalkOfImage(image);
      ASSERT_TRUE(recovered == before || recovered == Apply(before, ops[i])) << Describe(recovered);

      auto fs = MemoryFileSystem::WithImage(kPath, image);
      std::unique_ptr<Table> reader;
      ASSERT_EQ(Table::Open(*fs, kPath, true, true, &reader), kOk);
      EXPECT_TRUE(Walk(*reader) == recovered) << Describe(Walk(*reader));
      EXPECT_TRUE(fs->files.at(kPath)->current == image) << "a read-only open changed the file";
      EXPECT_EQ(fs->faults->refused_writes, 0);
      Table::Cursor cursor;
      EXPECT_EQ(reader->Insert(cursor, RecordFor(LongKey(5001), 1, kRecordLength).data()), kAccessDenied);

      std::unique_ptr<Table> writer;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &writer), kOk);
      const std::string probe = LongKey(5000);
      ASSERT_EQ(RunOp(*writer, {Op::kInsert, probe, probe, 1}), kOk);
      const Model now = Apply(recovered, {Op::kInsert, probe, probe, 1});
      EXPECT_TRUE(Walk(*writer) == now);
      EXPECT_TRUE(Walk(*reader) == now) << "the read-only open did not follow: " << Describe(Walk(*reader));
    }
  }
}

}  // namespace
}  // namespace store::testing
