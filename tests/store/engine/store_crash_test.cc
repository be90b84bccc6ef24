// Crash tests: every write and sync an operation makes is a place where the world may
// stop. For each operation of a workload that splits and merges the tree, and for every
// such place, the disk a kill leaves and the disks a power failure may leave (unsynced
// writes kept, lost or torn) must reopen to exactly the records before the operation or
// exactly those after it; and an operation that completed must survive both.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "memory_file_system.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr char kPath[] = "crash.btv";
constexpr std::uint16_t kRecordLength = 200;
constexpr std::uint16_t kKeyLength = 50;  // small pages and long keys: a deep, busy tree

using Model = std::map<std::string, std::vector<std::uint8_t>>;

std::string LongKey(int n) { return KeyFor(n) + std::string(kKeyLength - 20, ' '); }

struct Op {
  enum Kind { kInsert, kUpdate, kDelete } kind;
  std::string key;
  std::string new_key;  // update: may differ from key
  std::uint32_t salt;
};

// Inserts enough to grow the tree three levels deep, updates (half of them moving the
// record to a new key), then deletes everything, which frees leaves and collapses the root.
std::vector<Op> Workload(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Op> ops;
  std::vector<std::string> keys;
  std::map<std::string, bool> used;
  while (keys.size() < 48) {
    std::string k = LongKey(static_cast<int>(random() % 1000));
    if (used[k]) continue;
    used[k] = true;
    keys.push_back(k);
    ops.push_back({Op::kInsert, k, k, static_cast<std::uint32_t>(random())});
  }
  for (int i = 0; i < 16; ++i) {
    std::string& k = keys[random() % keys.size()];
    std::string target = k;
    if (i % 2 == 0) {
      do target = LongKey(static_cast<int>(random() % 1000));
      while (used[target]);
      used[target] = true;
    }
    ops.push_back({Op::kUpdate, k, target, static_cast<std::uint32_t>(random())});
    k = target;
  }
  std::shuffle(keys.begin(), keys.end(), random);
  for (const std::string& k : keys) ops.push_back({Op::kDelete, k, k, 0});
  return ops;
}

Model Apply(Model model, const Op& op) {
  switch (op.kind) {
    case Op::kInsert:
      model[op.key] = RecordFor(op.key, op.salt, kRecordLength);
      break;
    case Op::kUpdate:
      model.erase(op.key);
      model[op.new_key] = RecordFor(op.new_key, op.salt, kRecordLength);
      break;
    case Op::kDelete:
      model.erase(op.key);
      break;
  }
  return model;
}

Status RunOp(Table& table, const Op& op) {
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  if (op.kind != Op::kInsert) {
    std::string key = op.key;
    Status s = table.GetEqual(cursor, reinterpret_cast<const std::uint8_t*>(key.data()), record.data());
    if (s != kOk) return s;
  }
  switch (op.kind) {
    case Op::kInsert:
      return table.Insert(cursor, RecordFor(op.key, op.salt, kRecordLength).data());
    case Op::kUpdate:
      return table.Update(cursor, RecordFor(op.new_key, op.salt, kRecordLength).data());
    case Op::kDelete:
      return table.Delete(cursor);
  }
  return kInvalidOperation;
}

// Everything the table holds, by a full walk; a failed read shows as a status entry.
Model Walk(Table& table) {
  Model seen;
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  Status s = table.GetFirst(cursor, record.data());
  for (; s == kOk; s = table.GetNext(cursor, record.data()))
    seen[std::string(record.begin(), record.begin() + kKeyLength)] = record;
  if (s != kEndOfFile) seen["status " + std::to_string(s)] = {};
  return seen;
}

std::string Describe(const Model& m) {
  std::string out = std::to_string(m.size()) + " records:";
  for (auto& [k, v] : m) out += " " + k.substr(0, 9);
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreationParams p;
    p.record_length = kRecordLength;
    p.page_size = 512;
    p.key_length = kKeyLength;
    block_ = CreationBlock(p);
  }

  std::unique_ptr<MemoryFileSystem> FreshFile() {
    auto fs = std::make_unique<MemoryFileSystem>();
    EXPECT_EQ(Table::Create(*fs, kPath, block_.data(), block_.size(), true), kOk);
    return fs;
  }

  // Reopens a disk image as a new process would and checks it against before and after.
  void CheckReopened(const std::vector<std::uint8_t>& image, const Model& before, const Model& after,
                     bool must_be_after, const std::string& how) {
    SCOPED_TRACE(how);
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    const Model seen = Walk(*table);
    if (must_be_after) {
      ASSERT_TRUE(seen == after) << "lost a completed operation: " << Describe(seen);
    } else {
      ASSERT_TRUE(seen == before || seen == after) << Describe(seen) << "\nbefore " << Describe(before)
                                                   << "\nafter " << Describe(after);
    }
    // The recovered file takes new work.
    const std::string probe = LongKey(5000);
    ASSERT_EQ(RunOp(*table, {Op::kInsert, probe, probe, 1}), kOk);
    Model expected = Apply(seen, {Op::kInsert, probe, probe, 1});
    ASSERT_TRUE(Walk(*table) == expected);
  }

  // Runs ops[0, i) and returns the records they leave.
  static Model RunBefore(Table& table, const std::vector<Op>& ops, std::size_t i) {
    Model model;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_EQ(RunOp(table, ops[j]), kOk) << "operation " << j;
      model = Apply(model, ops[j]);
    }
    return model;
  }

  // What an open of a copy of this disk image, as a new process makes it, walks.
  static Model WalkOfImage(const std::vector<std::uint8_t>& image) {
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    if (Table::Open(*fs, kPath, false, true, &table) != kOk) return {{"open failed", {}}};
    return Walk(*table);
  }

  // How many writes and syncs ops[i] makes after ops[0, i) when nothing goes wrong, and
  // the meta page before and after it.
  struct OpShape {
    long events = 0;
    format::Meta before, after;
  };
  OpShape ShapeOf(const std::vector<Op>& ops, std::size_t i) {
    OpShape shape;
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    RunBefore(*table, ops, i);
    const auto meta = [&](format::Meta* m) {
      const std::vector<std::uint8_t>& image = fs->files.at(kPath)->current;
      EXPECT_TRUE(format::DecodeMeta(image.data() + format::kMetaPage * 512, 512, m));
    };
    meta(&shape.before);
    const long start = fs->faults->events;
    EXPECT_EQ(RunOp(*table, ops[i]), kOk);
    shape.events = fs->faults->events - start;
    meta(&shape.after);
    return shape;
  }

  // One operation of each shape the tree takes: a plain leaf change, a split, a split that
  // grows the root, a delete that frees a leaf, one that shrinks the root, a move to a new key.
  std::vector<std::size_t> RepresentativeOps(const std::vector<Op>& ops) {
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const OpShape shape = ShapeOf(ops, i);
      std::string kind = "plain";
      if (shape.after.height > shape.before.height) kind = "root grows";
      else if (shape.after.height < shape.before.height) kind = "root shrinks";
      else if (shape.after.page_count > shape.before.page_count) kind = "split";
      else if (shape.after.free_head != shape.before.free_head) kind = ops[i].kind == Op::kDelete ? "free" : "reuse";
      else if (ops[i].key != ops[i].new_key) kind = "move";
      first.emplace(kind, i);
    }
    EXPECT_GE(first.size(), 6u) << "the workload lacks a shape";
    std::vector<std::size_t> picked;
    for (auto& [kind, i] : first) picked.push_back(i);
    return picked;
  }

  // The disk a writer killed after `k` of the writes and syncs of ops[i] leaves.
  std::vector<std::uint8_t> KilledImage(const std::vector<Op>& ops, std::size_t i, long k, Model* before) {
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    *before = RunBefore(*table, ops, i);
    fs->faults->stop_after = fs->faults->events + k;
    RunOp(*table, ops[i]);
    return fs->files.at(kPath)->current;
  }

  std::array<std::uint8_t, 32> block_;
};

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
