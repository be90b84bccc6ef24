// Two opens of one file on two threads, standing for two processes: one writes without a
// pause (inserts and deletes that split and free pages all the time), the other reads
// without the lock whenever it can. Every read must see a state the file really held. And
// two processes creating one path at once.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "memory_file_system.h"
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

// One thread waits until another says so.
class Turn {
 public:
  void Give() {
    std::lock_guard<std::mutex> lock(mutex_);
    given_ = true;
    changed_.notify_all();
  }
  void Await() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return given_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
};

// Two processes create one path at once, one of them stopped at its first write while the
// other runs to the end. Each builds its file under a name of its own: one gets the name, the
// other 59, and the file under the name is whole, with no scratch file left behind.
TEST(SharingTest, TwoCreatesOfOnePathAtOnceGiveOneFileAndOneStatus59) {
  CreationParams p;
  p.record_length = kRecordLength;
  p.page_size = 512;
  const auto block = CreationBlock(p);
  for (bool first_waits : {true, false}) {
    SCOPED_TRACE(first_waits ? "the first creator waits at its first write" : "the second creator waits at its first write");
    MemoryFileSystem fs;
    Status first = kInvalidOperation, second = kInvalidOperation;
    const auto create = [&](std::uint32_t process, Status* status) {
      fs.process_id = process;
      *status = Table::Create(fs, "SAME.BTV", block.data(), block.size(), true);
    };
    if (first_waits) {
      fs.faults->hooks[1] = [&] { create(2, &second); };
      create(1, &first);
    } else {
      Turn second_paused, first_done;
      std::thread other;
      fs.faults->hooks[1] = [&] {
        fs.faults->hooks[2] = [&] {
          second_paused.Give();
          first_done.Await();
        };
        other = std::thread([&] { create(2, &second); });
        second_paused.Await();
      };
      create(1, &first);
      first_done.Give();
      other.join();
    }
    EXPECT_TRUE((first == kOk && second == kFileExists) || (first == kFileExists && second == kOk))
        << "first " << first << ", second " << second;
    EXPECT_EQ(fs.files.size(), 1u) << "a scratch file was left behind";
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(fs, "SAME.BTV", false, true, &table), kOk);
    Table::Cursor cursor;
    std::vector<std::uint8_t> record(kRecordLength);
    EXPECT_EQ(table->GetFirst(cursor, record.data()), kEndOfFile);
    EXPECT_EQ(table->Insert(cursor, RecordFor(KeyFor(1), 1, kRecordLength).data()), kOk);
  }
}

}  // namespace
}  // namespace store::testing
