// A position that read a record and writes it back later (Tarvik stamps a record minutes
// after reading it) must not undo what another open wrote meanwhile: Update and Delete answer
// status 80 and write nothing when the record is no longer the one the position read or
// wrote, on a local file and on a share reached from two computers.

#include <gtest/gtest.h>

#include <functional>

#include "computers.h"
#include "store/engine/check.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr std::uint16_t kRecordLength = 200;

std::vector<std::uint8_t> Rec(int n, std::uint32_t salt) { return RecordFor(KeyFor(n), salt, kRecordLength); }
const std::uint8_t* Key(const std::string& key) { return reinterpret_cast<const std::uint8_t*>(key.data()); }

using Contents = std::map<std::string, std::vector<std::uint8_t>>;

Contents Walk(Table& table) {
  Contents seen;
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  Status s = table.GetFirst(cursor, record.data());
  for (; s == kOk; s = table.GetNext(cursor, record.data()))
    seen[std::string(record.begin(), record.begin() + 20)] = record;
  if (s != kEndOfFile) seen["status " + std::to_string(s)] = {};
  return seen;
}

// Two opens of one file: on one computer (a real local file, read through its map), or on
// two computers over one share (each map stale, the file read through the share).
class Place {
 public:
  virtual ~Place() = default;
  std::unique_ptr<Table> a, b;
};

class LocalPlace : public Place {
 public:
  LocalPlace() {
    const std::string path = folder_.File("CTLPRG07.BTV");
    CreationParams p;
    p.record_length = kRecordLength;
    p.page_size = 512;
    const auto block = CreationBlock(p);
    FileSystem& fs = DefaultFileSystem();
    EXPECT_EQ(Table::Create(fs, path, block.data(), block.size(), false), kOk);
    EXPECT_EQ(Table::Open(fs, path, false, false, &a), kOk);
    EXPECT_EQ(Table::Open(fs, path, false, false, &b), kOk);
  }
  ~LocalPlace() override {
    a.reset();
    b.reset();
  }

 private:
  ScratchFolder folder_;
};

class SharePlace : public Place {
 public:
  SharePlace() : share_(std::make_shared<Share>()), one_(share_, 1), two_(share_, 2) {
    CreationParams p;
    p.record_length = kRecordLength;
    p.page_size = 512;
    const auto block = CreationBlock(p);
    EXPECT_EQ(Table::Create(one_, kPath, block.data(), block.size(), true), kOk);
    EXPECT_EQ(Table::Open(one_, kPath, false, true, &a), kOk);
    EXPECT_EQ(Table::Open(two_, kPath, false, true, &b), kOk);
  }
  ~SharePlace() override {
    a.reset();
    b.reset();
    Computer support(share_, 99);
    CheckReport report;
    EXPECT_EQ(CheckFile(support, kPath, &report), kOk);
    EXPECT_TRUE(report.Sound());
  }

 private:
  static constexpr char kPath[] = "//server/share/iconfig/CTLPRG07.BTV";
  std::shared_ptr<Share> share_;
  Computer one_, two_;
};

std::unique_ptr<Place> MakePlace(bool remote) {
  if (remote) return std::make_unique<SharePlace>();
  return std::make_unique<LocalPlace>();
}

// What the other open does between this position's read of record 20 and its write.
struct Between {
  const char* name;
  std::function<void(Table&)> act;
  Status expected;  // for every write of record 20 through the stale position
};

void UpdateThrough(Table& t, int n, const std::vector<std::uint8_t>& record) {
  Table::Cursor c;
  std::vector<std::uint8_t> r(kRecordLength);
  ASSERT_EQ(t.GetEqual(c, Key(KeyFor(n)), r.data()), kOk);
  ASSERT_EQ(t.Update(c, record.data()), kOk);
}

void DeleteThrough(Table& t, int n) {
  Table::Cursor c;
  std::vector<std::uint8_t> r(kRecordLength);
  ASSERT_EQ(t.GetEqual(c, Key(KeyFor(n)), r.data()), kOk);
  ASSERT_EQ(t.Delete(c), kOk);
}

const Between kBetween[] = {
    {"nothing", [](Table&) {}, kOk},
    {"the next record updated", [](Table& t) { UpdateThrough(t, 30, Rec(30, 33)); }, kOk},
    {"the record updated", [](Table& t) { UpdateThrough(t, 20, Rec(20, 22)); }, kConflict},
    {"the record written back unchanged", [](Table& t) { UpdateThrough(t, 20, Rec(20, 2)); }, kOk},
    {"the record updated twice, back to what was read",
     [](Table& t) {
       UpdateThrough(t, 20, Rec(20, 22));
       UpdateThrough(t, 20, Rec(20, 2));
     },
     kOk},
    {"the record deleted", [](Table& t) { DeleteThrough(t, 20); }, kInvalidPositioning},
    {"the record moved to another key", [](Table& t) { UpdateThrough(t, 20, Rec(25, 2)); }, kInvalidPositioning},
    {"the record deleted and added again changed",
     [](Table& t) {
       DeleteThrough(t, 20);
       Table::Cursor c;
       ASSERT_EQ(t.Insert(c, Rec(20, 23).data()), kOk);
     },
     kConflict},
    {"records added around it, splitting its leaf",
     [](Table& t) {
       for (int n = 11; n < 30; ++n) {
         Table::Cursor c;
         if (n == 20) continue;
         ASSERT_EQ(t.Insert(c, Rec(n, n).data()), kOk);
       }
     },
     kOk},
};

// The position's write of record 20.
struct Write {
  const char* name;
  std::function<Status(Table&, Table::Cursor&)> write;
  std::function<void(Contents&)> apply;  // what it does to the file when it succeeds
};

const Write kWrites[] = {
    {"update in place", [](Table& t, Table::Cursor& c) { return t.Update(c, Rec(20, 50).data()); },
     [](Contents& m) { m[KeyFor(20)] = Rec(20, 50); }},
    {"update to a new key", [](Table& t, Table::Cursor& c) { return t.Update(c, Rec(40, 50).data()); },
     [](Contents& m) {
       m.erase(KeyFor(20));
       m[KeyFor(40)] = Rec(40, 50);
     }},
    {"delete", [](Table& t, Table::Cursor& c) { return t.Delete(c); }, [](Contents& m) { m.erase(KeyFor(20)); }},
};

class ConflictTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConflictTest, AStalePositionWritesNothingAndAFreshReadWritesAgain) {
  for (const Between& between : kBetween) {
    for (const Write& write : kWrites) {
      SCOPED_TRACE(std::string(between.name) + ", then " + write.name);
      auto place = MakePlace(GetParam());
      ASSERT_TRUE(place->a && place->b);
      Table& a = *place->a;
      Table& b = *place->b;
      for (int n : {10, 20, 30}) {
        Table::Cursor c;
        ASSERT_EQ(b.Insert(c, Rec(n, static_cast<std::uint32_t>(n / 10)).data()), kOk);
      }
      Table::Cursor position;
      std::vector<std::uint8_t> record(kRecordLength);
      ASSERT_EQ(a.GetEqual(position, Key(KeyFor(20)), record.data()), kOk);
      between.act(b);
      if (HasFatalFailure()) return;
      Contents expected = Walk(b);

      ASSERT_EQ(write.write(a, position), between.expected);
      if (between.expected == kOk) write.apply(expected);
      EXPECT_EQ(Walk(b), expected) << "seen from the other open";
      EXPECT_EQ(Walk(a), expected);
      if (between.expected == kOk) continue;

      // Refused again until the position reads the record afresh; then it writes.
      EXPECT_EQ(write.write(a, position), between.expected);
      const Status found = a.GetEqual(position, Key(KeyFor(20)), record.data());
      if (between.expected == kInvalidPositioning) {
        EXPECT_EQ(found, kKeyNotFound);
        continue;
      }
      ASSERT_EQ(found, kOk);
      ASSERT_EQ(write.write(a, position), kOk);
      write.apply(expected);
      EXPECT_EQ(Walk(b), expected);
    }
  }
}

// A position's own writes keep it current: it may update again and again, or update and then
// delete, without reading in between; a walk's Get Next refreshes it as Get Equal does.
TEST_P(ConflictTest, APositionsOwnWritesAndReadsKeepItCurrent) {
  auto place = MakePlace(GetParam());
  ASSERT_TRUE(place->a && place->b);
  Table& a = *place->a;
  Table& b = *place->b;
  Table::Cursor position;
  for (int n : {10, 20, 30}) ASSERT_EQ(a.Insert(position, Rec(n, 1).data()), kOk);
  ASSERT_EQ(a.Update(position, Rec(30, 2).data()), kOk) << "the position's own insert";
  for (std::uint32_t salt = 3; salt < 8; ++salt) ASSERT_EQ(a.Update(position, Rec(30, salt).data()), kOk);
  ASSERT_EQ(a.Update(position, Rec(35, 8).data()), kOk) << "to a new key";
  ASSERT_EQ(a.Update(position, Rec(35, 9).data()), kOk);
  ASSERT_EQ(a.Delete(position), kOk);

  std::vector<std::uint8_t> record(kRecordLength);
  ASSERT_EQ(a.GetFirst(position, record.data()), kOk);
  UpdateThrough(b, 20, Rec(20, 22));
  ASSERT_EQ(a.GetNext(position, record.data()), kOk);
  EXPECT_EQ(record, Rec(20, 22));
  ASSERT_EQ(a.Update(position, Rec(20, 23).data()), kOk) << "Get Next read the other's record";
  UpdateThrough(b, 20, Rec(20, 24));
  EXPECT_EQ(a.Update(position, Rec(20, 25).data()), kConflict);
  EXPECT_EQ(a.Delete(position), kConflict);
  EXPECT_EQ(Walk(a), (Contents{{KeyFor(10), Rec(10, 1)}, {KeyFor(20), Rec(20, 24)}}));
}

INSTANTIATE_TEST_SUITE_P(Places, ConflictTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TwoComputersOnAShare" : "TwoOpensOnALocalFile");
                         });

}  // namespace
}  // namespace store::testing
