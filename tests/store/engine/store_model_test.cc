// Thousands of random operations through the call face, checked step by step against an
// ordered map, with closes and reopens between them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "memory_file_system.h"
#include "store/client/btrcall.h"
#include "store/engine/status.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

// Drives the store through its call interface with a seeded random mix of operations and predicts
// every status, key and record from a std::map. Beside the map it tracks the key the handle is
// positioned on and whether that record was deleted; next, update and delete are judged against
// this pair. Each layout starts with a created and opened file and ends with a full walk compared
// to the map. A separate test inserts the same keys in three orders straight through Table, checks
// that each walk comes back sorted, and bounds the page count for ascending order.
struct ModelCase {
  const char* name;
  std::uint16_t record_length;
  std::uint16_t page_size;
  int key_space;
  int operations;
  std::uint32_t seed;
};

class ModelTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  // Thousands of operations per case would each wait for a sync otherwise. The setting outlives
  // the fixture, so TearDown must put it back for tests that run later in the process.
  void SetUp() override { SetDurability(Durability::kNoSync); }
  void TearDown() override { SetDurability(Durability::kSyncEachOperation); }
};

TEST_P(ModelTest, MatchesAnOrderedMap) {
  const ModelCase& c = GetParam();
  SCOPED_TRACE("seed " + std::to_string(c.seed));
  ScratchFolder folder;
  const std::string path = folder.File("MODEL.BTV");
  CreationParams params;
  params.record_length = c.record_length;
  params.page_size = c.page_size;
  auto spec = CreationBlock(params);
  auto name = PathField(path);
  std::uint32_t length = 32;
  ASSERT_EQ(Call(14, nullptr, spec.data(), &length, name.data(), 255, 0), kOk);
  std::array<std::uint8_t, 128> block{};
  // Reopening reuses the same position block, so a close followed by open() continues with the
  // handle the later calls already pass.
  auto open = [&] {
    std::uint32_t n = 0;
    return Call(0, block.data(), nullptr, &n, name.data(), 255, 0);
  };
  ASSERT_EQ(open(), kOk);

  std::mt19937 random(c.seed);
  std::map<std::string, std::vector<std::uint8_t>> model;
  std::optional<std::string> current;  // the position's key
  bool current_deleted = false;
  const std::uint32_t rl = c.record_length;
  std::vector<std::uint8_t> buffer(rl);
  char key[100];

  // Checks a successful read and moves the model's position to it. With it == end() the caller has
  // already asserted the failure status, and the position stays: a failed read must not move it.
  auto expect_read = [&](int status, std::map<std::string, std::vector<std::uint8_t>>::iterator it) {
    if (it == model.end()) return;
    ASSERT_EQ(status, kOk);
    ASSERT_EQ(length, rl);
    ASSERT_EQ(std::string(key, 20), it->first);
    ASSERT_EQ(buffer, it->second);
    current = it->first;
    current_deleted = false;
  };

  for (int step = 0; step < c.operations; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned choice = random() % 100;
    // Drawn before the branch is chosen, even where unused. The small key space makes hits, misses
    // and duplicates all frequent.
    const std::string k = KeyFor(static_cast<int>(random() % c.key_space));
    // Both are reset each step so that a length or key left by the previous call cannot satisfy
    // the checks in expect_read.
    length = rl;
    std::memset(key, 0, sizeof key);
    if (choice < 30) {  // insert
      auto record = RecordFor(k, static_cast<std::uint32_t>(random()), rl);
      const int status = Call(2, block.data(), record.data(), &length, key, 255, 0);
      if (model.count(k) != 0) {
        ASSERT_EQ(status, kDuplicateKey);
      } else {
        ASSERT_EQ(status, kOk);
        model[k] = record;
        current = k;
        current_deleted = false;
      }
    } else if (choice < 45) {  // get equal
      std::memcpy(key, k.data(), 20);
      const int status = Call(5, block.data(), buffer.data(), &length, key, 255, 0);
      auto it = model.find(k);
      if (it == model.end()) {
        ASSERT_EQ(status, kKeyNotFound);
      }
      expect_read(status, it);
    } else if (choice < 50) {  // get first
      const int status = Call(12, block.data(), buffer.data(), &length, key, 255, 0);
      if (model.empty()) {
        ASSERT_EQ(status, kEndOfFile);
      }
      expect_read(status, model.begin());
    } else if (choice < 72) {  // get next
      const int status = Call(6, block.data(), buffer.data(), &length, key, 255, 0);
      // After an open there is no position until an insert or a read succeeds.
      if (!current) {
        ASSERT_EQ(status, kInvalidPositioning);
        continue;
      }
      // Searching by key instead of advancing an iterator also works when the current record is
      // gone: with 10, 20, 30 and 20 just deleted, the next is still 30.
      auto it = model.upper_bound(*current);
      if (it == model.end()) {
        ASSERT_EQ(status, kEndOfFile);
      }
      expect_read(status, it);
    } else if (choice < 86) {  // update, half of them to a new key
      const bool new_key = random() % 2 == 0;
      // Without a position the update is refused anyway; value_or only supplies a well-formed
      // record to send.
      const std::string target = new_key ? k : current.value_or(k);
      auto record = RecordFor(target, static_cast<std::uint32_t>(random()), rl);
      const int status = Call(3, block.data(), record.data(), &length, key, 255, 0);
      if (!current || current_deleted) {
        ASSERT_EQ(status, kInvalidPositioning);
      } else if (target != *current && model.count(target) != 0) {
        ASSERT_EQ(status, kDuplicateKey);
      } else {
        ASSERT_EQ(status, kOk);
        // Erasing first covers both a changed and an unchanged key; the position then follows the
        // record to its new key.
        model.erase(*current);
        model[target] = record;
        current = target;
      }
    } else if (choice < 97) {  // delete
      const int status = Call(4, block.data(), buffer.data(), &length, key, 255, 0);
      if (!current || current_deleted) {
        ASSERT_EQ(status, kInvalidPositioning);
      } else {
        ASSERT_EQ(status, kOk);
        model.erase(*current);
        // The key is kept: get next continues from it, while update and delete are refused until
        // the position moves.
        current_deleted = true;
      }
    } else {  // close and reopen
      ASSERT_EQ(Call(1, block.data(), nullptr, nullptr, nullptr, 255, 0), kOk);
      ASSERT_EQ(open(), kOk);
      current.reset();
      current_deleted = false;
    }
  }
  // A last full walk sees exactly the model.
  std::vector<std::string> walked;
  length = rl;
  for (int s = Call(12, block.data(), buffer.data(), &length, key, 255, 0); s == kOk;
       s = Call(6, block.data(), buffer.data(), &length, key, 255, 0)) {
    // An unknown key makes model[] add an empty record, which cannot equal the buffer, so the
    // assertion still fails.
    ASSERT_EQ(buffer, model[std::string(key, 20)]);
    walked.emplace_back(key, 20);
  }
  std::vector<std::string> expected;
  for (auto& [k, v] : model) expected.push_back(k);
  // Comparing ordered key lists catches records that are missing, repeated or out of order.
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(Call(1, block.data(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

// A 512-byte page holds at most two 200-byte records, which forces many splits and a deep tree; 40
// keys over 4000 operations keep inserting and deleting the same ones.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ModelTest,
    ::testing::Values(ModelCase{"ControlFile", 1119, 4096, 600, 6000, 20261216},
                      ModelCase{"SmallPagesDeepTree", 200, 512, 3000, 12000, 7},
                      ModelCase{"TinyKeySpaceChurn", 100, 512, 40, 4000, 99}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// Records added in ascending key order (an imported list) must leave full leaves, not
// half-empty ones: the file would be half as large again and every walk would read that
// many more pages. Any other order must still find every record in order.
TEST(LeafFill, RecordsAddedInKeyOrderFillTheirLeaves) {
  // Maps insertion number i of n to a key number. Each order must yield every number from 0 to n-1
  // once, since the walk expects exactly those.
  struct Order {
    const char* name;
    int (*key)(int i, int n);
    bool fills;
  };
  // With n = 300 the interleaved order gives 0, 150, 1, 151 and so on up to 149, 299.
  const Order orders[] = {
      {"ascending", [](int i, int) { return i; }, true},
      {"descending", [](int i, int n) { return n - 1 - i; }, false},
      {"two interleaved ascending runs", [](int i, int n) { return i % 2 == 0 ? i / 2 : n / 2 + i / 2; }, false},
  };
  constexpr int kRecords = 300;  // three 1119-byte records to a 4096-byte leaf
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    MemoryFileSystem fs;
    const auto creation = CreationBlock();
    ASSERT_EQ(Table::Create(fs, "fill.btv", creation.data(), creation.size(), false), kOk);
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(fs, "fill.btv", false, false, &table), kOk);
    for (int i = 0; i < kRecords; ++i) {
      Table::Cursor cursor;
      ASSERT_EQ(table->Insert(cursor, RecordFor(KeyFor(order.key(i, kRecords)), 1, 1119).data()), kOk);
    }
    Table::Cursor cursor;
    std::vector<std::uint8_t> record(1119);
    // Serves as both the count and the next expected key number, so KeyFor must sort in numeric
    // order.
    int walked = 0;
    for (Status s = table->GetFirst(cursor, record.data()); s == kOk; s = table->GetNext(cursor, record.data()))
      ASSERT_EQ(std::string(record.begin(), record.begin() + 20), KeyFor(walked++));
    EXPECT_EQ(walked, kRecords);
    // Leaves out the fixed pages before the first data page, so only tree and free pages count.
    const std::size_t pages = fs.files.at("fill.btv")->current.size() / 4096 - format::kFirstDataPage;
    if (order.fills) {
      // 100 full leaves and an inner page; splits in the middle would make about 150.
      EXPECT_LE(pages, 102u);
    }
  }
}

}  // namespace
}  // namespace store::testing
