#pragma once
// A small file three levels deep with free pages, closed cleanly, and the records it holds:
// the damage and check tests work on copies of it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_file_system.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {

inline constexpr std::uint16_t kSampleRecordLength = 200;
inline constexpr std::uint32_t kSamplePageSize = 512;
inline constexpr std::uint16_t kSampleKeyLength = 50;

inline std::string SampleKey(int n) { return KeyFor(n) + std::string(kSampleKeyLength - 20, ' '); }

struct SampleFile {
  std::vector<std::uint8_t> image;
  std::map<std::string, std::vector<std::uint8_t>> records;  // by key
};

// 120 records inserted in a scattered key order, then every third deleted again, which frees
// some leaves.
inline const SampleFile& ThreeLevelSample() {
  static const SampleFile sample = [] {
    SampleFile made;
    CreationParams p;
    p.record_length = kSampleRecordLength;
    p.page_size = kSamplePageSize;
    p.key_length = kSampleKeyLength;
    auto block = CreationBlock(p);
    MemoryFileSystem fs;
    const char path[] = "sample.btv";
    EXPECT_EQ(Table::Create(fs, path, block.data(), block.size(), true), kOk);
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(fs, path, false, true, &table), kOk);
    for (int n = 0; n < 120; ++n) {
      const std::string key = SampleKey((n * 37) % 1000);
      auto record = RecordFor(key, n, kSampleRecordLength);
      Table::Cursor c;
      EXPECT_EQ(table->Insert(c, record.data()), kOk);
      made.records[key] = record;
    }
    for (int n = 0; n < 120; n += 3) {
      const std::string key = SampleKey((n * 37) % 1000);
      Table::Cursor c;
      std::vector<std::uint8_t> record(kSampleRecordLength);
      EXPECT_EQ(table->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), record.data()), kOk);
      EXPECT_EQ(table->Delete(c), kOk);
      made.records.erase(key);
    }
    EXPECT_EQ(table->Close(), kOk);
    made.image = fs.files.at(path)->current;
    return made;
  }();
  return sample;
}

// Looking into a copy of the sample's image.
using SampleImage = std::vector<std::uint8_t>;

inline std::uint8_t* SamplePage(SampleImage& image, std::size_t page) { return image.data() + page * kSamplePageSize; }

// A tree or free page of a kind holding at least `count` entries: the first, or the one
// after `skip` others.
inline std::uint32_t FirstOfKind(const SampleImage& image, std::uint8_t kind, std::uint16_t count = 0,
                                 std::uint32_t skip = 0) {
  for (std::size_t page = format::kFirstDataPage; (page + 1) * kSamplePageSize <= image.size(); ++page)
    if (image[page * kSamplePageSize] == kind && format::Load16(image.data() + page * kSamplePageSize + 2) >= count &&
        skip-- == 0)
      return static_cast<std::uint32_t>(page);
  ADD_FAILURE() << "no page of kind " << int{kind};
  return 0;
}

inline format::Meta MetaOf(const SampleImage& image) {
  format::Meta meta;
  EXPECT_TRUE(format::DecodeMeta(image.data() + format::kMetaPage * kSamplePageSize, kSamplePageSize, &meta));
  return meta;
}

}  // namespace store::testing
