// One file on a share, opened from two and three computers at once (computers.h): each
// computer's map of it keeps what that computer first saw. The model, crash and concurrency
// workloads run through it: an operation acknowledged on one computer is seen by every
// later operation on any computer, nothing acknowledged is lost, a computer killed in the
// middle of a commit is finished or undone by the next one, and the file stays sound.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <unistd.h>

#include "computers.h"
#include "crash_fixture.h"
#include "store/engine/check.h"

namespace store::testing {
namespace {

constexpr char kShared[] = "//server/share/iconfig/CTLPRG07.BTV";

// A share with one freshly made file and `count` computers.
struct Office {
  Office(int count, const std::array<std::uint8_t, 32>& block) : share(std::make_shared<Share>()) {
    for (int i = 0; i < count; ++i) computers.push_back(std::make_unique<Computer>(share, i + 1));
    EXPECT_EQ(Table::Create(*computers[0], kShared, block.data(), block.size(), true), kOk);
  }
  std::unique_ptr<Table> Open(int computer) {
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*computers[computer], kShared, false, true, &table), kOk);
    return table;
  }
  // The integrity check, as support runs it from a computer of its own.
  void ExpectSound() {
    Computer support(share, 99);
    CheckReport report;
    ASSERT_EQ(CheckFile(support, kShared, &report), kOk);
    std::string problems;
    for (const CheckProblem& p : report.problems) problems += " page " + std::to_string(p.page) + ": " + p.what + ";";
    EXPECT_TRUE(report.Sound()) << "recovery pending " << report.recovery_pending << problems;
  }
  std::shared_ptr<Share> share;
  std::vector<std::unique_ptr<Computer>> computers;
};

// One open of the file (a process) on a computer, with the position its calls share.
struct Process {
  int computer;
  std::unique_ptr<Table> table;
  Table::Cursor cursor;
  std::optional<std::string> current;
  std::vector<std::uint8_t> seen;  // the current record as this position last read or wrote it
  bool current_deleted = false;
};

struct ModelCase {
  const char* name;
  int computers;
  int processes;  // spread over the computers in turn
  std::uint16_t record_length;
  std::uint16_t page_size;
  int key_space;
  int operations;
  std::uint32_t seed;
};

class ComputersModelTest : public ::testing::TestWithParam<ModelCase> {};

// Random inserts, look-ups, walks, updates (half of them to a new key) and deletes, each from
// a process picked at random, checked step by step against one ordered map.
TEST_P(ComputersModelTest, EveryComputerSeesWhatAnyOneAcknowledged) {
  const ModelCase& c = GetParam();
  SCOPED_TRACE("seed " + std::to_string(c.seed));
  CreationParams params;
  params.record_length = c.record_length;
  params.page_size = c.page_size;
  Office office(c.computers, CreationBlock(params));
  std::vector<Process> processes(c.processes);
  for (int i = 0; i < c.processes; ++i) {
    processes[i].computer = i % c.computers;
    processes[i].table = office.Open(processes[i].computer);
    ASSERT_TRUE(processes[i].table != nullptr);
    EXPECT_TRUE(processes[i].table->remote());
  }

  std::mt19937 random(c.seed);
  std::map<std::string, std::vector<std::uint8_t>> model;
  const std::uint32_t rl = c.record_length;
  std::vector<std::uint8_t> buffer(rl);
  const auto key_of = [](const std::vector<std::uint8_t>& r) { return std::string(r.begin(), r.begin() + 20); };
  int conflicts = 0;

  for (int step = 0; step < c.operations; ++step) {
    Process& p = processes[random() % processes.size()];
    SCOPED_TRACE("step " + std::to_string(step) + ", computer " + std::to_string(p.computer + 1));
    const unsigned choice = random() % 100;
    const std::string k = KeyFor(static_cast<int>(random() % c.key_space));
    const auto expect_read = [&](Status status, std::map<std::string, std::vector<std::uint8_t>>::iterator it) {
      if (it == model.end()) return;
      ASSERT_EQ(status, kOk);
      ASSERT_EQ(key_of(buffer), it->first) << "a stale record";
      ASSERT_EQ(buffer, it->second) << "a stale record";
      p.current = it->first;
      p.seen = it->second;
      p.current_deleted = false;
    };
    if (choice < 30) {  // insert
      auto record = RecordFor(k, static_cast<std::uint32_t>(random()), rl);
      const Status status = p.table->Insert(p.cursor, record.data());
      if (model.count(k) != 0) {
        ASSERT_EQ(status, kDuplicateKey);
      } else {
        ASSERT_EQ(status, kOk);
        model[k] = record;
        p.current = k;
        p.seen = record;
        p.current_deleted = false;
      }
    } else if (choice < 45) {  // get equal
      const Status status = p.table->GetEqual(p.cursor, reinterpret_cast<const std::uint8_t*>(k.data()), buffer.data());
      auto it = model.find(k);
      if (it == model.end()) {
        ASSERT_EQ(status, kKeyNotFound);
      }
      expect_read(status, it);
    } else if (choice < 50) {  // get first
      const Status status = p.table->GetFirst(p.cursor, buffer.data());
      if (model.empty()) {
        ASSERT_EQ(status, kEndOfFile);
      }
      expect_read(status, model.begin());
    } else if (choice < 72) {  // get next
      if (!p.current) continue;
      const Status status = p.table->GetNext(p.cursor, buffer.data());
      auto it = model.upper_bound(*p.current);
      if (it == model.end()) {
        ASSERT_EQ(status, kEndOfFile);
      }
      expect_read(status, it);
    } else if (choice < 86) {  // update: the current record, or to a new key
      if (!p.current || p.current_deleted) continue;
      const bool new_key = random() % 2 == 0;
      const std::string target = new_key ? k : *p.current;
      auto record = RecordFor(target, static_cast<std::uint32_t>(random()), rl);
      const Status status = p.table->Update(p.cursor, record.data());
      if (model.count(*p.current) == 0) {
        // Another process deleted it: the position stands for nothing now.
        ASSERT_EQ(status, kInvalidPositioning);
        p.current.reset();
      } else if (model[*p.current] != p.seen) {
        // Another process changed it since this one read it: writing would undo that.
        ASSERT_EQ(status, kConflict);
        ++conflicts;
      } else if (target != *p.current && model.count(target) != 0) {
        ASSERT_EQ(status, kDuplicateKey);
      } else {
        ASSERT_EQ(status, kOk);
        model.erase(*p.current);
        model[target] = record;
        p.current = target;
        p.seen = record;
      }
    } else if (choice < 97) {  // delete
      if (!p.current || p.current_deleted) continue;
      const Status status = p.table->Delete(p.cursor);
      if (model.count(*p.current) == 0) {
        ASSERT_EQ(status, kInvalidPositioning);
        p.current.reset();
      } else if (model[*p.current] != p.seen) {
        ASSERT_EQ(status, kConflict);
        ++conflicts;
      } else {
        ASSERT_EQ(status, kOk);
        model.erase(*p.current);
        p.current_deleted = true;
      }
    } else {  // the process ends and another starts on the same computer
      ASSERT_EQ(p.table->Close(), kOk);
      p.table = office.Open(p.computer);
      ASSERT_TRUE(p.table != nullptr);
      p.cursor = Table::Cursor();
      p.current.reset();
    }
    if (HasFatalFailure()) return;
  }
  // How often a process wrote through a stale position (ConflictTest covers each way of it).
  RecordProperty("stale_writes", conflicts);
  // Every process walks exactly the model.
  for (Process& p : processes) {
    SCOPED_TRACE("final walk from computer " + std::to_string(p.computer + 1));
    std::vector<std::string> walked;
    Table::Cursor cursor;
    Status s = p.table->GetFirst(cursor, buffer.data());
    for (; s == kOk; s = p.table->GetNext(cursor, buffer.data())) {
      ASSERT_EQ(buffer, model[key_of(buffer)]);
      walked.push_back(key_of(buffer));
    }
    EXPECT_EQ(s, kEndOfFile);
    std::vector<std::string> expected;
    for (auto& [key, value] : model) expected.push_back(key);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(p.table->Close(), kOk);
  }
  office.ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(
    Offices, ComputersModelTest,
    ::testing::Values(ModelCase{"TwoComputersControlFile", 2, 2, 1119, 4096, 300, 3000, 20261218},
                      ModelCase{"TwoComputersTwoProcessesEach", 2, 4, 200, 512, 800, 4000, 16},
                      ModelCase{"ThreeComputersDeepTree", 3, 3, 200, 512, 2000, 6000, 7},
                      ModelCase{"ThreeComputersChurn", 3, 4, 100, 512, 40, 3000, 99}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// The crash workload, its operations taken in turn by the computers. One computer is killed
// after each write or sync of an operation of each shape; the next computer, whose map still
// shows what it saw before, takes the lock, must see the records before or after the
// operation (after, when it was acknowledged), finishes the workload, and the file is sound.
class ComputersCrashTest : public CrashTest {
 protected:
  // ops[from, to) by the live computers in turn, checked against the model.
  void RunRest(Office& office, std::vector<std::unique_ptr<Table>>& tables, const std::vector<Op>& ops,
               std::size_t from, Model* model, int* turn) {
    for (std::size_t j = from; j < ops.size(); ++j) {
      int c = *turn;
      while (office.computers[c]->killed()) c = (c + 1) % static_cast<int>(tables.size());
      *turn = (c + 1) % static_cast<int>(tables.size());
      // An op of the workload may name a record the killed operation never got to make.
      if (ops[j].kind != Op::kInsert && model->count(ops[j].key) == 0) continue;
      if (ops[j].kind == Op::kInsert && model->count(ops[j].key) != 0) continue;
      ASSERT_EQ(RunOp(*tables[c], ops[j]), kOk) << "operation " << j << " on computer " << c + 1;
      *model = Apply(*model, ops[j]);
    }
  }
};

TEST_F(ComputersCrashTest, AComputerKilledMidCommitIsFinishedOrUndoneByAnother) {
  const std::uint32_t seed = 4242;
  const std::vector<Op> ops = Workload(seed);
  const std::vector<std::size_t> picked = RepresentativeOps(ops);
  long scenarios = 0;
  for (int count : {2, 3}) {
    for (std::size_t i : picked) {
      for (long k = 1;; ++k) {
        SCOPED_TRACE(std::to_string(count) + " computers, operation " + std::to_string(i) + ", killed after event " +
                     std::to_string(k));
        Office office(count, block_);
        std::vector<std::unique_ptr<Table>> tables;
        for (int c = 0; c < count; ++c) tables.push_back(office.Open(c));
        Model model;
        int turn = 0;
        // Every computer takes part before the kill, so each one's map holds older pages.
        std::vector<Op> before_ops(ops.begin(), ops.begin() + static_cast<long>(i));
        RunRest(office, tables, before_ops, 0, &model, &turn);
        if (HasFailure()) return;
        const int victim = turn;
        Computer& dying = *office.computers[victim];
        dying.faults->stop_after = dying.faults->events + k;
        const Status status = RunOp(*tables[victim], ops[i]);
        const bool completed = !dying.killed() || status == kOk;
        if (!dying.killed()) {
          // The operation made fewer than k writes and syncs: every place was tried.
          ASSERT_EQ(status, kOk);
          break;
        }
        const Model after = Apply(model, ops[i]);
        turn = (victim + 1) % count;
        const Model seen = Walk(*tables[turn]);
        if (completed) {
          ASSERT_TRUE(seen == after) << "lost an acknowledged operation: " << Describe(seen);
        } else {
          ASSERT_TRUE(seen == model || seen == after) << Describe(seen) << "\nbefore " << Describe(model);
        }
        model = seen;
        RunRest(office, tables, ops, i + 1, &model, &turn);
        if (HasFailure()) return;
        for (int c = 0; c < count; ++c) {
          if (office.computers[c]->killed()) continue;
          ASSERT_TRUE(Walk(*tables[c]) == model) << "computer " << c + 1 << ": " << Describe(Walk(*tables[c]));
        }
        tables.clear();
        office.ExpectSound();
        ++scenarios;
      }
    }
  }
  EXPECT_GT(scenarios, 40);
}

// Concurrency: one computer updates a fixed set of records without a pause, each with a
// rising version, and inserts and deletes others between them (splits and freed pages);
// the other computers read at the same time. Once an update is acknowledged, no later read
// from any computer may show an older version.
TEST(ComputersConcurrencyTest, ReadsNeverGoBackBehindAnAcknowledgedUpdate) {
  for (int count : {2, 3}) {
    SCOPED_TRACE(std::to_string(count) + " computers");
    CreationParams p;
    p.record_length = 200;
    p.page_size = 512;
    Office office(count, CreationBlock(p));
    constexpr int kFixed = 40;
    const auto versioned = [](int n, std::uint32_t version) {
      auto r = RecordFor(KeyFor(n * 10), version, 200);
      format::Store32(r.data() + 20, version);
      return r;
    };
    std::vector<std::unique_ptr<Table>> tables;
    for (int c = 0; c < count; ++c) tables.push_back(office.Open(c));
    for (int n = 0; n < kFixed; ++n) {
      Table::Cursor cursor;
      ASSERT_EQ(tables[0]->Insert(cursor, versioned(n, 0).data()), kOk);
    }
    std::vector<std::atomic<std::uint32_t>> acknowledged(kFixed);
    std::atomic<bool> stop{false};
    std::atomic<bool> writer_failed{false};
    std::thread writer([&] {
      std::mt19937 random(11);
      for (std::uint32_t version = 1; !stop.load() && version < 3000; ++version) {
        const int n = static_cast<int>(random() % kFixed);
        const std::string key = KeyFor(n * 10);
        std::vector<std::uint8_t> r(200);
        Table::Cursor cursor;
        if (tables[0]->GetEqual(cursor, reinterpret_cast<const std::uint8_t*>(key.data()), r.data()) != kOk ||
            tables[0]->Update(cursor, versioned(n, version).data()) != kOk) {
          writer_failed = true;
          break;
        }
        acknowledged[n].store(version);
        // Churn between the fixed keys.
        const std::string other = KeyFor(n * 10 + 1 + static_cast<int>(random() % 9));
        Table::Cursor churn;
        if (tables[0]->GetEqual(churn, reinterpret_cast<const std::uint8_t*>(other.data()), r.data()) == kOk) {
          if (tables[0]->Delete(churn) != kOk) writer_failed = true;
        } else if (tables[0]->Insert(churn, RecordFor(other, version, 200).data()) != kOk) {
          writer_failed = true;
        }
      }
      stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<long> reads{0};
    std::atomic<long> stale{0}, failed{0};
    for (int c = 1; c < count; ++c) {
      readers.emplace_back([&, c] {
        std::vector<std::uint8_t> r(200);
        std::mt19937 random(c);
        while (!stop.load()) {
          const int n = static_cast<int>(random() % kFixed);
          const std::uint32_t floor = acknowledged[n].load();
          const std::string key = KeyFor(n * 10);
          Table::Cursor cursor;
          if (tables[c]->GetEqual(cursor, reinterpret_cast<const std::uint8_t*>(key.data()), r.data()) != kOk) {
            ++failed;
            continue;
          }
          if (format::Load32(r.data() + 20) < floor) ++stale;
          // The walk from there reaches the next fixed key in order.
          Status s;
          while ((s = tables[c]->GetNext(cursor, r.data())) == kOk &&
                 std::string(r.begin(), r.begin() + 20) < KeyFor(n * 10 + 10)) {
          }
          if (s == kOk && std::string(r.begin(), r.begin() + 20) != KeyFor(n * 10 + 10)) ++failed;
          if (s != kOk && !(s == kEndOfFile && n == kFixed - 1)) ++failed;
          ++reads;
        }
      });
    }
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_FALSE(writer_failed.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(stale.load(), 0) << "reads older than an acknowledged update";
    EXPECT_EQ(failed.load(), 0) << "reads that failed or walked out of order";
    tables.clear();
    office.ExpectSound();
  }
}

// Over a share every round trip costs a network delay. A call on an unchanged file costs the
// lock, one read of the meta prefix and the unlock; after another computer's change each
// page crosses the network at most once; the pages an open's own commit wrote are not read
// back.
TEST(ComputersRoundTripsTest, AnUnchangedFileCostsLockOneReadUnlockAndEachPageCrossesOncePerState) {
  Office office(2, CreationBlock());
  std::unique_ptr<Table> a = office.Open(0), b = office.Open(1);
  for (int n = 0; n < 300; ++n) {
    Table::Cursor c;
    ASSERT_EQ(a->Insert(c, RecordFor(KeyFor(n), n, 1119).data()), kOk);
  }
  std::vector<std::uint8_t> record(1119);
  // A walk of every record; the round trips it cost on `computer` and its calls.
  const auto walk = [&](Table& table, Computer& computer, long* calls) {
    const RoundTrips before = computer.trips;
    Table::Cursor cursor;
    *calls = 1;
    Status s = table.GetFirst(cursor, record.data());
    int records = 0;
    for (; s == kOk; s = table.GetNext(cursor, record.data()), ++*calls) ++records;
    EXPECT_EQ(s, kEndOfFile);
    EXPECT_EQ(records, 300);
    RoundTrips cost = computer.trips;
    cost.reads -= before.reads, cost.writes -= before.writes, cost.syncs -= before.syncs;
    cost.locks -= before.locks, cost.unlocks -= before.unlocks, cost.sizes -= before.sizes;
    return cost;
  };
  const auto pages = [&] {
    return static_cast<long>(office.share->Bytes(kShared).size() / 4096) - static_cast<long>(format::kFirstDataPage);
  };
  Computer& ca = *office.computers[0];
  Computer& cb = *office.computers[1];
  long calls = 0;

  // B has seen nothing of this state yet: the meta page once more, then each page once.
  RoundTrips cost = walk(*b, cb, &calls);
  EXPECT_EQ(cost.locks, calls);
  EXPECT_EQ(cost.unlocks, calls);
  EXPECT_LE(cost.reads, calls + 1 + pages()) << calls << " calls, " << pages() << " pages";
  EXPECT_EQ(cost.writes + cost.syncs + cost.sizes, 0);
  // Unchanged: lock, one read, unlock a call.
  cost = walk(*b, cb, &calls);
  EXPECT_EQ(cost.reads, calls);
  EXPECT_EQ(cost.locks, calls);
  EXPECT_EQ(cost.unlocks, calls);
  EXPECT_EQ(cost.Total(), 3 * calls);

  // A's own commits: it reads nothing back but the meta prefix.
  cost = walk(*a, ca, &calls);
  EXPECT_EQ(cost.reads, calls) << "A wrote every page it holds";
  const RoundTrips before = ca.trips;
  {
    Table::Cursor c;
    const std::string key = KeyFor(150);
    ASSERT_EQ(a->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), record.data()), kOk);
    ASSERT_EQ(a->Update(c, RecordFor(key, 9999, 1119).data()), kOk);
  }
  EXPECT_EQ(ca.trips.reads - before.reads, 2) << "one prefix read per call";
  EXPECT_EQ(ca.trips.syncs - before.syncs, 1);

  // B after A's change: the cache goes, the pages cross once more, then again lock, read, unlock.
  cost = walk(*b, cb, &calls);
  EXPECT_GT(cost.reads, calls) << "B must read the changed state";
  EXPECT_LE(cost.reads, calls + 1 + pages());
  cost = walk(*b, cb, &calls);
  EXPECT_EQ(cost.Total(), 3 * calls);
  Table::Cursor c;
  const std::string key = KeyFor(150);
  ASSERT_EQ(b->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), record.data()), kOk);
  EXPECT_EQ(record, RecordFor(key, 9999, 1119));
}

// The POSIX layer takes only network file systems for remote: a file on this machine's disk
// (and on a tmpfs) keeps the map and the unlocked reads.
TEST(RemoteDetectionTest, FilesOnThisMachineAreLocal) {
  ScratchFolder folder;
  std::vector<std::string> paths = {folder.File("LOCAL.BTV")};
  if (std::filesystem::is_directory("/dev/shm")) paths.push_back("/dev/shm/tvk-local-" + std::to_string(getpid()));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto block = CreationBlock();
    ASSERT_EQ(Table::Create(DefaultFileSystem(), path, block.data(), block.size(), false), kOk);
    std::unique_ptr<File> file;
    ASSERT_EQ(DefaultFileSystem().Open(path, OpenMode::kReadOnly, &file), kOk);
    EXPECT_FALSE(file->IsRemote());
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(DefaultFileSystem(), path, false, false, &table), kOk);
    EXPECT_FALSE(table->remote());
    table.reset();
    file.reset();
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace store::testing
