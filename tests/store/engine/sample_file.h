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

}  // namespace store::testing
