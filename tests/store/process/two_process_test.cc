// Two processes on one file: this test process and a helper it drives through a pipe, each with
// its own open. Each must see the other's completed changes at its next operation, a position
// must stay usable when the other process deletes the current record, and writers running at
// the same time must not lose each other's records.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "store/client/btrcall.h"
#include "tests/store/process/child_process.h"
#include "tests/store/process/record_file.h"
#include "tests/store/process/temp_folder.h"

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
  ASSERT_FALSE(writer.ReadLine().empty()) << "writer made no step";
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
