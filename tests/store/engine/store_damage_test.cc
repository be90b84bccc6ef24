// Damage: one flipped byte anywhere in the file is either repaired from the journal or
// reported as a status; it never crashes the store and never yields a wrong record.

#include <gtest/gtest.h>

#include <map>

#include "memory_file_system.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr char kPath[] = "damage.btv";
constexpr std::uint16_t kRecordLength = 200;
constexpr std::uint32_t kPageSize = 512;
constexpr std::uint16_t kKeyLength = 50;

std::string LongKey(int n) { return KeyFor(n) + std::string(kKeyLength - 20, ' '); }

using Model = std::map<std::string, std::vector<std::uint8_t>>;

enum class Region { kHeader, kMeta, kSlotHeader, kSlotImage, kInner, kLeaf, kFree };

struct DamageCase {
  const char* name;
  Region region;
  std::size_t offset_in_page;  // reduced modulo the page size
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  // A file three levels deep, with free pages, closed cleanly.
  static void SetUpTestSuite() {
    CreationParams p;
    p.record_length = kRecordLength;
    p.page_size = kPageSize;
    p.key_length = kKeyLength;
    auto block = CreationBlock(p);
    MemoryFileSystem fs;
    ASSERT_EQ(Table::Create(fs, kPath, block.data(), block.size(), true), kOk);
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(fs, kPath, false, true, &table), kOk);
    model_ = new Model;
    for (int n = 0; n < 120; ++n) {
      const std::string key = LongKey((n * 37) % 1000);
      auto record = RecordFor(key, n, kRecordLength);
      Table::Cursor c;
      ASSERT_EQ(table->Insert(c, record.data()), kOk);
      (*model_)[key] = record;
    }
    for (int n = 0; n < 120; n += 3) {  // frees some leaves
      const std::string key = LongKey((n * 37) % 1000);
      Table::Cursor c;
      std::vector<std::uint8_t> record(kRecordLength);
      ASSERT_EQ(table->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), record.data()), kOk);
      ASSERT_EQ(table->Delete(c), kOk);
      model_->erase(key);
    }
    ASSERT_EQ(table->Close(), kOk);
    image_ = new std::vector<std::uint8_t>(fs.files.at(kPath)->current);
  }
  static void TearDownTestSuite() {
    delete model_;
    delete image_;
  }

  // The first page of the region, found by what the pages say they are.
  static std::size_t PageOf(Region region) {
    switch (region) {
      case Region::kHeader:
        return format::kHeaderPage;
      case Region::kMeta:
        return format::kMetaPage;
      case Region::kSlotHeader:
        return format::SlotHeaderPage(1);
      case Region::kSlotImage:
        return format::SlotFirstImagePage(1, 1);
      default:
        break;
    }
    const std::uint8_t kind = region == Region::kInner  ? format::kInnerPage
                              : region == Region::kLeaf ? format::kLeafPage
                                                        : format::kFreePage;
    for (std::size_t page = format::kFirstDataPage; (page + 1) * kPageSize <= image_->size(); ++page)
      if ((*image_)[page * kPageSize] == kind) return page;
    ADD_FAILURE() << "no page of that kind";
    return format::kHeaderPage;
  }

  static Model* model_;
  static std::vector<std::uint8_t>* image_;
};

Model* DamageTest::model_ = nullptr;
std::vector<std::uint8_t>* DamageTest::image_ = nullptr;

TEST_P(DamageTest, FlippedByteIsRepairedOrReportedNeverWrong) {
  const DamageCase& c = GetParam();
  std::vector<std::uint8_t> image = *image_;
  const std::size_t at = PageOf(c.region) * kPageSize + c.offset_in_page % kPageSize;
  image[at] ^= 0x10;
  auto fs = MemoryFileSystem::WithImage(kPath, image);
  std::unique_ptr<Table> table;
  const Status opened = Table::Open(*fs, kPath, false, true, &table);
  if (c.region == Region::kHeader) {
    EXPECT_TRUE(opened == kNotAStoreFile || opened == kIoError) << opened;
    return;
  }
  ASSERT_EQ(opened, kOk);
  int reported = 0;

  // A full walk: each record it returns is right; it stops early only with a status.
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  Model seen;
  Status s = table->GetFirst(cursor, record.data());
  for (; s == kOk; s = table->GetNext(cursor, record.data()))
    seen[std::string(record.begin(), record.begin() + kKeyLength)] = record;
  if (s == kEndOfFile) {
    EXPECT_TRUE(seen == *model_) << "a walk that ends must have seen every record";
  } else {
    EXPECT_EQ(s, kIoError);
    ++reported;
    for (auto& [k, v] : seen) EXPECT_EQ(model_->at(k), v);
  }
  // Every lookup finds its record or reports damage; none says "no such key".
  for (auto& [k, v] : *model_) {
    Table::Cursor lookup;
    s = table->GetEqual(lookup, reinterpret_cast<const std::uint8_t*>(k.data()), record.data());
    if (s == kOk) {
      EXPECT_EQ(record, v);
    } else {
      EXPECT_EQ(s, kIoError);
      ++reported;
    }
  }
  // Inserts that need the damaged page are refused; the others land.
  Model expected = *model_;
  for (int n = 0; n < 60; ++n) {
    const std::string key = LongKey(2000 + n);
    auto fresh = RecordFor(key, n, kRecordLength);
    Table::Cursor ins;
    s = table->Insert(ins, fresh.data());
    if (s == kOk) {
      expected[key] = fresh;
    } else {
      EXPECT_EQ(s, kIoError);
      ++reported;
    }
  }
  for (auto& [k, v] : expected) {
    Table::Cursor lookup;
    s = table->GetEqual(lookup, reinterpret_cast<const std::uint8_t*>(k.data()), record.data());
    if (s == kOk) {
      EXPECT_EQ(record, v);
    }
  }
  const bool repairable = c.region == Region::kMeta || c.region == Region::kSlotHeader ||
                          c.region == Region::kSlotImage;
  if (repairable) {
    EXPECT_EQ(reported, 0) << "the journal holds what is needed to repair this";
  } else {
    EXPECT_GT(reported, 0) << "damage went unnoticed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Regions, DamageTest,
    ::testing::Values(DamageCase{"HeaderMagic", Region::kHeader, 2},
                      DamageCase{"HeaderRecordLength", Region::kHeader, 17},
                      DamageCase{"HeaderChecksum", Region::kHeader, kPageSize - 1},
                      DamageCase{"MetaSequence", Region::kMeta, 9},
                      DamageCase{"MetaRoot", Region::kMeta, 24},
                      DamageCase{"MetaChecksum", Region::kMeta, kPageSize - 3},
                      DamageCase{"SlotHeaderEntries", Region::kSlotHeader, 33},
                      DamageCase{"SlotImageBody", Region::kSlotImage, 100},
                      DamageCase{"InnerKey", Region::kInner, 20},
                      DamageCase{"InnerChild", Region::kInner, 8},
                      DamageCase{"InnerCount", Region::kInner, 2},
                      DamageCase{"LeafRecord", Region::kLeaf, 300},
                      DamageCase{"LeafKind", Region::kLeaf, 0},
                      DamageCase{"LeafChecksum", Region::kLeaf, kPageSize - 8},
                      DamageCase{"FreeNext", Region::kFree, 8},
                      DamageCase{"FreeUnused", Region::kFree, 200}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace store::testing
