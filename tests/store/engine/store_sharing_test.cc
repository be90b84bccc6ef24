// Two opens of one file on two threads, standing for two processes: one writes without a
// pause (inserts and deletes that split and free pages all the time), the other reads
// without the lock whenever it can. Every read must see a state the file really held.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr std::uint16_t kRecordLength = 200;

TEST(SharingTest, UnlockedReadsNeverSeeAHalfDoneWrite) {
  ScratchFolder folder;
  const std::string path = folder.File("SHARED.BTV");
  CreationParams p;
  p.record_length = kRecordLength;
  p.page_size = 512;
  auto block = CreationBlock(p);
  FileSystem& fs = DefaultFileSystem();
  ASSERT_EQ(Table::Create(fs, path, block.data(), block.size(), false), kOk);
  std::unique_ptr<Table> writer, reader;
  ASSERT_EQ(Table::Open(fs, path, false, false, &writer), kOk);
  ASSERT_EQ(Table::Open(fs, path, false, false, &reader), kOk);
  // Keys that always exist, between which the writer churns.
  for (int n = 0; n < 400; n += 10) {
    Table::Cursor c;
    ASSERT_EQ(writer->Insert(c, RecordFor(KeyFor(n), n, kRecordLength).data()), kOk);
  }
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::thread churn([&] {
    for (int round = 0; !stop.load(); ++round) {
      for (int n = 1; n < 400 && !stop.load(); n += (n % 10 == 9 ? 2 : 1)) {
        Table::Cursor c;
        const std::string key = KeyFor(n);
        if (round % 2 == 0) {
          if (writer->Insert(c, RecordFor(key, round, kRecordLength).data()) != kOk) std::abort();
        } else {
          std::vector<std::uint8_t> r(kRecordLength);
          if (writer->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), r.data()) != kOk ||
              writer->Delete(c) != kOk)
            std::abort();
        }
        ++writes;
      }
    }
  });
  long reads = 0;
  std::vector<std::uint8_t> record(kRecordLength);
  while (writes.load() < 6000) {
    for (int n = 0; n < 400; n += 10) {
      Table::Cursor c;
      const std::string key = KeyFor(n);
      ASSERT_EQ(reader->GetEqual(c, reinterpret_cast<const std::uint8_t*>(key.data()), record.data()), kOk);
      ASSERT_EQ(record, RecordFor(key, n, kRecordLength));
      // The next record is the next fixed key or a churned one just after this one.
      const Status s = reader->GetNext(c, record.data());
      ASSERT_TRUE(s == kOk || (s == kEndOfFile && n == 390)) << s;
      if (s == kOk) {
        ASSERT_GT(std::string(record.begin(), record.begin() + 20), key);
        ASSERT_LE(std::string(record.begin(), record.begin() + 20), KeyFor(n + 10));
      }
      ++reads;
    }
  }
  stop = true;
  churn.join();
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace store::testing
