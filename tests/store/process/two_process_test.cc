// Two processes on one file: this test process and a helper it drives through a pipe, each with
// its own open. Each must see the other's completed changes at its next operation, a position
// must stay usable when the other process deletes the current record, and writers running at
// the same time must not lose each other's records.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/client/btrcall.h"
#include "tests/store/process/child_process.h"
#include "tests/store/process/record_file.h"
#include "tests/store/process/temp_folder.h"
#include "tests/store/process/write_pattern.h"

namespace storetest {
namespace {

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mine_.Create(path_), kOk);
    ASSERT_EQ(mine_.Open(path_), kOk);
    ASSERT_EQ(peer_.Ask("open " + path_), "0 - 0");
  }
  void TearDown() override {
    EXPECT_EQ(peer_.Ask("close"), "0 - 0");
    EXPECT_EQ(mine_.Close(), kOk);
  }

  // "STATUS KEY VERSION" for one read through this process's open, the helper's format.
  static std::string Seen(int status, const Record& record) {
    if (status != kOk) return std::to_string(status) + " - 0";
    auto version = CheckRecord(record);
    return "0 " + KeyText(KeyOf(record)) + " " + (version ? std::to_string(*version) : "torn");
  }
  std::string MineGetEqual(const std::string& key) {
    Record record;
    int status = mine_.GetEqual(key, &record);
    return Seen(status, record);
  }
  std::string MineGetNext() {
    Record record;
    int status = mine_.GetNext(&record);
    return Seen(status, record);
  }

  TempFolder folder_;
  std::string path_ = folder_.File("TWO.BTV");
  RecordFile mine_{store::Call};
  ChildProcess peer_{{STORE_PROCESS_HELPER, "serve"}};
};

TEST_F(TwoProcesses, EachSeesTheOthersChangesAtItsNextOperation) {
  ASSERT_EQ(mine_.Insert(MakeRecord("A1", 1)), kOk);
  EXPECT_EQ(peer_.Ask("geteq A1"), "0 A1 1") << "peer after this process inserted";

  ASSERT_EQ(peer_.Ask("insert B1 7"), "0 - 0");
  EXPECT_EQ(MineGetEqual("B1"), "0 B1 7") << "this process after the peer inserted";
  EXPECT_EQ(peer_.Ask("insert A1 3"), "5 - 0") << "peer inserting a key this process stored";

  ASSERT_EQ(peer_.Ask("geteq A1"), "0 A1 1");
  ASSERT_EQ(peer_.Ask("update A1 2"), "0 - 0");
  EXPECT_EQ(MineGetEqual("A1"), "0 A1 2") << "this process after the peer updated";

  ASSERT_EQ(MineGetEqual("B1"), "0 B1 7");
  ASSERT_EQ(mine_.Update(MakeRecord("B1", 8)), kOk);
  EXPECT_EQ(peer_.Ask("geteq B1"), "0 B1 8") << "peer after this process updated";

  ASSERT_EQ(peer_.Ask("geteq A1"), "0 A1 2");
  ASSERT_EQ(peer_.Ask("delete"), "0 - 0");
  EXPECT_EQ(MineGetEqual("A1"), "4 - 0") << "this process after the peer deleted";

  ASSERT_EQ(MineGetEqual("B1"), "0 B1 8");
  ASSERT_EQ(mine_.Delete(), kOk);
  EXPECT_EQ(peer_.Ask("first"), "9 - 0") << "peer after this process emptied the file";
}

// The peer reshapes the whole tree (splits, a new root) after this process has read the file,
// so anything this process kept of the old pages is stale.
TEST_F(TwoProcesses, SeesTheWholeTreeThePeerRebuilt) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(mine_.Insert(MakeRecord("M" + std::to_string(i), 1)), kOk);
  int status;
  ASSERT_EQ(mine_.Walk(&status).size(), 5u);

  ASSERT_EQ(peer_.Ask("bulk P 300"), "0 - 0");
  std::vector<Record> records = mine_.Walk(&status);
  EXPECT_EQ(status, kEndOfFile);
  ASSERT_EQ(records.size(), 305u);
  for (const Record& r : records) EXPECT_TRUE(CheckRecord(r)) << KeyText(KeyOf(r));
  EXPECT_EQ(MineGetEqual("P299"), "0 P299 300");
  EXPECT_EQ(MineGetEqual("M4"), "0 M4 1");
}

TEST_F(TwoProcesses, WritersAtTheSameTimeLoseNothing) {
  constexpr int kEach = 300;
  peer_.Send("bulk P " + std::to_string(kEach));
  int refused = 0;
  for (int i = 0; i < kEach; ++i)
    if (mine_.Insert(MakeRecord("M" + std::to_string(i), i + 1)) != kOk) ++refused;
  EXPECT_EQ(peer_.ReadLine(), "0 - 0");
  EXPECT_EQ(refused, 0);

  int status;
  std::vector<Record> records = mine_.Walk(&status);
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(records.size(), 2u * kEach);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(CheckRecord(records[i])) << KeyText(KeyOf(records[i]));
    if (i > 0) {
      EXPECT_LT(KeyOf(records[i - 1]), KeyOf(records[i])) << "walk out of key order";
    }
  }
  EXPECT_EQ(peer_.Ask("count"), "9 count " + std::to_string(2 * kEach));
}

// The position's shortcut into the tree must not survive the peer deleting the pages around it
// or filling freed pages with other records.
TEST_F(TwoProcesses, PositionSurvivesThePeerReshapingTheTree) {
  auto key = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "R%03d", i);
    return std::string(text);
  };
  for (int i = 0; i < 300; ++i) ASSERT_EQ(mine_.Insert(MakeRecord(key(i), i + 1)), kOk);

  ASSERT_EQ(MineGetEqual(key(150)), "0 R150 151");
  for (int i = 140; i <= 160; ++i) {
    ASSERT_EQ(peer_.Ask("geteq " + key(i)).substr(0, 2), "0 ");
    ASSERT_EQ(peer_.Ask("delete"), "0 - 0");
  }
  EXPECT_EQ(MineGetNext(), "0 R161 162") << "after the peer deleted R140..R160";

  ASSERT_EQ(MineGetEqual(key(100)), "0 R100 101");
  for (int i = 60; i <= 100; ++i) {
    ASSERT_EQ(peer_.Ask("geteq " + key(i)).substr(0, 2), "0 ");
    ASSERT_EQ(peer_.Ask("delete"), "0 - 0");
  }
  ASSERT_EQ(peer_.Ask("bulk R100x 60"), "0 - 0");
  EXPECT_EQ(MineGetNext(), "0 R100x0 1") << "after the peer refilled the freed pages";
  EXPECT_EQ(MineGetNext(), "0 R100x1 2");
}

// Reads through this process's open while the peer writes: every record read is whole, and a
// walk still goes up in key order however the file changes under it.
TEST_F(TwoProcesses, ReadsWhileThePeerWritesAreWhole) {
  ASSERT_EQ(peer_.Ask("close"), "0 - 0");
  ChildProcess writer({STORE_PROCESS_HELPER, "write", path_, "0", "NOSYNC"});
  // Some records first: a walk of an almost empty file is over before the writer's next step.
  for (std::string line; line != "30";) {
    line = writer.ReadLine();
    ASSERT_FALSE(line.empty()) << "writer made no step";
  }
  int walks = 0, records = 0;
  for (; walks < 200; ++walks) {
    Record record;
    Key last{};
    int status = mine_.GetFirst(&record);
    for (bool first = true; status == kOk; first = false) {
      ++records;
      ASSERT_TRUE(CheckRecord(record)) << "torn record " << KeyText(KeyOf(record));
      if (!first) {
        ASSERT_LT(last, KeyOf(record)) << "walk went back";
      }
      last = KeyOf(record);
      status = mine_.GetNext(&record);
    }
    ASSERT_EQ(status, kEndOfFile);
    writer.Fill(std::chrono::milliseconds(0));  // keep the pipe from filling up
  }
  EXPECT_FALSE(writer.Exited()) << "the writer stopped: a step was refused";
  EXPECT_GT(records, walks) << "the walks saw nothing";
  ASSERT_EQ(peer_.Ask("open " + path_), "0 - 0");
}

// Walks through this process's open while the peer grows the tree to three levels and takes it
// down again, over and over (splits of leaves and inner pages, a new root, freed pages, the root
// shrinking). Every record a walk gives must be whole and in key order, and every record that
// stays in the file all along must be in every walk, as it is: a walk may see the peer's records
// of any moment, but must never skip or mangle one that was there all the time.
TEST_F(TwoProcesses, WalksWhileThePeerReshapesTheTreeGiveEveryRecordThatStays) {
  ASSERT_EQ(peer_.Ask("close"), "0 - 0");
  // Between and around the keys the peer churns (R00000 .. R00599).
  std::map<Key, Record> staying;
  for (int i = 0; i <= kReshapeRecords; i += 20) {
    char text[16];
    std::snprintf(text, sizeof text, "R%05d~", i);
    staying[MakeKey(text)] = MakeRecord(text, 1000 + i);
  }
  for (const auto& [key, record] : staying) ASSERT_EQ(mine_.Insert(record), kOk);

  ChildProcess writer({STORE_PROCESS_HELPER, "reshape", path_});
  ASSERT_FALSE(writer.ReadLine().empty()) << "the peer made no change";
  int walks = 0, halves = 1;
  std::set<std::size_t> sizes;  // records per walk: proof that the walks met the peer's changes
  long churned = 0;
  while (halves < 7 || walks < 20) {
    Record record;
    Key last{};
    std::size_t seen = 0, stayed = 0;
    int status = mine_.GetFirst(&record);
    for (; status == kOk; status = mine_.GetNext(&record)) {
      ASSERT_TRUE(CheckRecord(record)) << "walk " << walks << ": torn record " << KeyText(KeyOf(record));
      if (seen > 0) {
        ASSERT_LT(last, KeyOf(record)) << "walk " << walks << " went back at " << KeyText(KeyOf(record));
      }
      last = KeyOf(record);
      ++seen;
      if (auto it = staying.find(last); it != staying.end()) {
        ASSERT_EQ(record, it->second) << "walk " << walks << ": " << KeyText(last) << " changed";
        ++stayed;
      } else {
        ++churned;
      }
    }
    ASSERT_EQ(status, kEndOfFile) << "walk " << walks;
    ASSERT_EQ(stayed, staying.size()) << "walk " << walks << " skipped a record that stayed";
    sizes.insert(seen);
    ++walks;
    for (std::string line; !(line = writer.ReadLine(std::chrono::milliseconds(0))).empty();) halves = std::stoi(line);
    ASSERT_FALSE(writer.Exited()) << "the peer stopped: a change was refused";
  }
  RecordProperty("walks", walks);
  EXPECT_GT(churned, 0) << "no walk met the peer's records";
  EXPECT_GT(sizes.size(), 2u) << "the walks never met a change";
  ASSERT_EQ(peer_.Ask("open " + path_), "0 - 0");
}

// This process stands on record K2 of K1..K5; the peer changes the file; Get Next must go on
// from K2's key whatever became of K2.
struct NextCase {
  const char* name;
  const char* current;
  std::vector<std::string> peer_commands;
  const char* expected_next;
};

class PositionAfterPeerChange : public TwoProcesses,
                                public ::testing::WithParamInterface<NextCase> {};

TEST_P(PositionAfterPeerChange, GetNextGoesOnAfterTheCurrentKey) {
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(mine_.Insert(MakeRecord("K" + std::to_string(i), i)), kOk);
  ASSERT_EQ(MineGetEqual(GetParam().current).substr(0, 2), "0 ");
  for (const std::string& command : GetParam().peer_commands)
    ASSERT_EQ(peer_.Ask(command).substr(0, 2), "0 ") << command;
  EXPECT_EQ(MineGetNext(), GetParam().expected_next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionAfterPeerChange,
    ::testing::Values(
        NextCase{"CurrentDeleted", "K2", {"geteq K2", "delete"}, "0 K3 3"},
        NextCase{"CurrentAndNextDeleted", "K2", {"geteq K2", "delete", "geteq K3", "delete"},
                 "0 K4 4"},
        NextCase{"CurrentDeletedAndKeyAddedAfterIt", "K2", {"geteq K2", "delete", "insert K2A 9"},
                 "0 K2A 9"},
        NextCase{"CurrentMovedToALaterKey", "K2", {"geteq K2", "update K9 9"}, "0 K3 3"},
        NextCase{"KeyAddedAfterCurrent", "K2", {"insert K2A 9"}, "0 K2A 9"},
        NextCase{"AllAfterCurrentDeleted", "K3",
                 {"geteq K3", "delete", "geteq K4", "delete", "geteq K5", "delete"}, "9 - 0"},
        NextCase{"LastCurrentThenKeyAdded", "K5", {"insert K6 6"}, "0 K6 6"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storetest
