// Damage: one flipped byte anywhere in the file is either repaired from the journal or
// reported as a status; it never crashes the store and never yields a wrong record. And a
// file is outside input: any value in any field, with a checksum that holds, is served or
// reported, never a crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "memory_file_system.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "sample_file.h"
#include "store_test_support.h"
#include "tests/store/reseal.h"

namespace store::testing {
namespace {

constexpr char kPath[] = "damage.btv";
constexpr std::uint16_t kRecordLength = kSampleRecordLength;
constexpr std::uint32_t kPageSize = kSamplePageSize;
constexpr std::uint16_t kKeyLength = kSampleKeyLength;

std::string LongKey(int n) { return SampleKey(n); }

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
    model_ = new Model(ThreeLevelSample().records);
    image_ = new std::vector<std::uint8_t>(ThreeLevelSample().image);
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

void Reseal(std::vector<std::uint8_t>& image, std::uint32_t page) { storetest::ResealPage(image, kPageSize, page); }

// Uses a file as Tarvik would, whatever it holds: a walk, look-ups, inserts and deletes. Every
// status must be one the operation may give.
void UseWhateverItHolds(MemoryFileSystem& fs, const Model& model) {
  std::unique_ptr<Table> table;
  const Status opened = Table::Open(fs, kPath, false, true, &table);
  ASSERT_TRUE(opened == kOk || opened == kIoError || opened == kNotAStoreFile) << opened;
  if (opened != kOk) return;
  std::vector<std::uint8_t> record(table->layout().record_length);
  Table::Cursor cursor;
  Status s = table->GetFirst(cursor, record.data());
  for (int steps = 0; s == kOk && steps < 1000; ++steps) s = table->GetNext(cursor, record.data());
  ASSERT_TRUE(s == kOk || s == kEndOfFile || s == kIoError) << s;
  int n = 0;
  for (const auto& [key, value] : model) {
    if (++n > 8) break;
    Table::Cursor lookup;
    s = table->GetEqual(lookup, reinterpret_cast<const std::uint8_t*>(key.data()), record.data());
    ASSERT_TRUE(s == kOk || s == kKeyNotFound || s == kIoError) << s;
    if (s == kOk && n % 2 == 0) {
      s = table->Delete(lookup);
      ASSERT_TRUE(s == kOk || s == kInvalidPositioning || s == kIoError || s == kDiskFull) << s;
    }
    Table::Cursor ins;
    s = table->Insert(ins, RecordFor(LongKey(3000 + n), n, table->layout().record_length).data());
    ASSERT_TRUE(s == kOk || s == kDuplicateKey || s == kIoError || s == kDiskFull) << s;
  }
}

struct CraftedHeader {
  const char* name;
  std::size_t offset;
  std::uint32_t value;
};

class CraftedHeaderTest : public DamageTest {};

// Header fields that do not fit together, with a checksum that holds: status 2 at Open.
TEST_F(CraftedHeaderTest, FieldsThatCannotHoldAreDamageWhateverTheirSum) {
  const CraftedHeader cases[] = {
      {"key offset wrapping past the record", 20, 0xFFFFFFF8},
      {"key offset at the record's end", 20, kRecordLength},
      {"key length past the record", 24, 0xFFFFFFFF},
      {"record length past a page", 16, 0xFFFFFFFF},
      {"record length 0", 16, 0},
      {"page size 0", 12, 0},
      {"page size 8192", 12, 8192},
      {"images per slot", 32, 37},
      {"first tree page", 36, 0},
  };
  for (const CraftedHeader& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> image = *image_;
    format::Store32(image.data() + c.offset, c.value);
    if (c.offset == 20 && c.value == 0xFFFFFFF8) format::Store32(image.data() + 24, 8);
    Reseal(image, format::kHeaderPage);
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kIoError);
    UseWhateverItHolds(*fs, *model_);
  }
}

// Every byte of the fields at the start of a page of each kind, and a few further in, set to
// three values and sealed again. Nothing is promised about the records; only that no byte
// crashes the store (the sanitizers watch) and every status is one the operation may give.
TEST_F(CraftedHeaderTest, AnyValueInAnyFieldWithAValidChecksumIsServedOrReported) {
  long runs = 0;
  for (Region region : {Region::kHeader, Region::kMeta, Region::kSlotHeader, Region::kSlotImage, Region::kInner,
                        Region::kLeaf, Region::kFree}) {
    const std::uint32_t page = static_cast<std::uint32_t>(PageOf(region));
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < 64; ++at) offsets.push_back(at);
    for (std::size_t at : {100u, 300u, 504u}) offsets.push_back(at);
    for (std::size_t at : offsets) {
      for (int value : {0x00, 0xFF, -1}) {
        SCOPED_TRACE("page " + std::to_string(page) + " byte " + std::to_string(at) + " value " + std::to_string(value));
        std::vector<std::uint8_t> image = *image_;
        std::uint8_t& b = image[static_cast<std::size_t>(page) * kPageSize + at];
        b = value < 0 ? static_cast<std::uint8_t>(b ^ 0x80) : static_cast<std::uint8_t>(value);
        Reseal(image, page);
        auto fs = MemoryFileSystem::WithImage(kPath, image);
        UseWhateverItHolds(*fs, *model_);
        if (HasFatalFailure()) return;
        ++runs;
      }
    }
  }
  RecordProperty("runs", static_cast<int>(runs));
}

// A page is checked at its first read after each change of the file, not at every read. A
// page damaged on the disk after both opens checked it: a change to it is refused (never
// sealed under a fresh checksum), and it is caught at the reader's first read after the
// writer's next change, so no byte of it reaches a caller from then on. (An open's own commits
// keep its checks: it knows what it wrote.)
TEST(DamageAfterCheckTest, IsRefusedToAWriterAndCaughtOnceTheFileChanges) {
  const SampleFile& sample = ThreeLevelSample();
  // The last record's leaf; the change below adds a key before every other, far from it.
  const std::string& last = sample.records.rbegin()->first;
  std::size_t damaged = 0;
  for (std::size_t page = format::kFirstDataPage; (page + 1) * kPageSize <= sample.image.size(); ++page) {
    const std::uint8_t* p = sample.image.data() + page * kPageSize;
    if (p[0] == format::kLeafPage && std::search(p, p + kPageSize, last.begin(), last.end()) != p + kPageSize)
      damaged = page;
  }
  ASSERT_NE(damaged, 0u);

  auto fs = MemoryFileSystem::WithImage(kPath, sample.image);
  std::unique_ptr<Table> reader, writer;
  ASSERT_EQ(Table::Open(*fs, kPath, false, true, &reader), kOk);
  ASSERT_EQ(Table::Open(*fs, kPath, false, true, &writer), kOk);
  const auto walk = [](Table& table, Model* seen) {
    Table::Cursor cursor;
    std::vector<std::uint8_t> record(kRecordLength);
    Status s = table.GetFirst(cursor, record.data());
    for (; s == kOk; s = table.GetNext(cursor, record.data()))
      (*seen)[std::string(record.begin(), record.begin() + kKeyLength)] = record;
    return s;
  };
  for (Table* table : {reader.get(), writer.get()}) {  // every page checked
    Model seen;
    ASSERT_EQ(walk(*table, &seen), kEndOfFile);
    ASSERT_TRUE(seen == sample.records);
  }

  fs->files.at(kPath)->current[damaged * kPageSize + kPageSize / 2] ^= 0x10;
  const auto insert = [&](const std::string& key) {
    Table::Cursor added;
    return writer->Insert(added, RecordFor(key, 1, kRecordLength).data());
  };
  EXPECT_EQ(insert(last.substr(0, 9) + "~" + last.substr(10)), kIoError) << "a change to the damaged leaf";
  const std::string first_key = "AAA" + std::string(kKeyLength - 3, ' ');
  ASSERT_EQ(insert(first_key), kOk);

  Model seen;
  EXPECT_EQ(walk(*reader, &seen), kIoError);
  seen.erase(first_key);
  for (auto& [key, record] : seen) EXPECT_EQ(record, sample.records.at(key)) << "a damaged byte reached the caller";
  EXPECT_EQ(seen.count(last), 0u);
  Table::Cursor lookup;
  std::vector<std::uint8_t> record(kRecordLength);
  EXPECT_EQ(reader->GetEqual(lookup, reinterpret_cast<const std::uint8_t*>(last.data()), record.data()), kIoError);
}

}  // namespace
}  // namespace store::testing
