// Nothing waits without end: an open given a lock wait answers kFileLocked once another
// open has held the lock that long; the check answers while the lock is held, and tells a
// live writer's mark (the lock held) from a stopped one's; a named pipe is refused before it
// is opened.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "store/engine/check.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class BoundedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("BOUNDED.BTV");
    CreationParams p;
    p.record_length = 200;
    p.page_size = 512;
    auto block = CreationBlock(p);
    ASSERT_EQ(Table::Create(fs_, path_, block.data(), block.size(), false), kOk);
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(fs_, path_, false, false, &table), kOk);
    for (int n = 0; n < 50; ++n) {
      Table::Cursor c;
      ASSERT_EQ(table->Insert(c, RecordFor(KeyFor(n), n, 200).data()), kOk);
    }
    ASSERT_EQ(table->Close(), kOk);
  }

  // Another process's open holding the store's lock.
  std::unique_ptr<File> HoldLock() {
    std::unique_ptr<File> holder;
    EXPECT_EQ(fs_.Open(path_, OpenMode::kReadWrite, &holder), kOk);
    EXPECT_EQ(holder->Lock(), kOk);
    return holder;
  }

  void MarkMeta() {
    std::unique_ptr<File> file;
    ASSERT_EQ(fs_.Open(path_, OpenMode::kReadWrite, &file), kOk);
    std::vector<std::uint8_t> page(512);
    std::size_t got = 0;
    ASSERT_EQ(file->Read(format::kMetaPage * 512ull, page.data(), page.size(), &got), kOk);
    format::Meta meta;
    ASSERT_TRUE(format::DecodeMeta(page.data(), 512, &meta));
    meta.in_progress = meta.sequence + 1;
    format::EncodeMeta(meta, page.data(), 512);
    ASSERT_EQ(file->Write(format::kMetaPage * 512ull, page.data(), page.size()), kOk);
  }

  ScratchFolder folder_;
  std::string path_;
  FileSystem& fs_ = DefaultFileSystem();
};

TEST_F(BoundedTest, AnOpenWithALockWaitAnswersFileLockedThenWorksOnceTheLockIsFree) {
  auto holder = HoldLock();
  for (bool read_only : {true, false}) {
    std::unique_ptr<Table> table;
    const auto start = Clock::now();
    EXPECT_EQ(Table::Open(fs_, path_, read_only, false, &table, 300), kFileLocked);
    const long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 1500);
  }
  // An open made before: its reads wait no longer than the same limit.
  holder->Unlock();
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(fs_, path_, true, false, &table, 300), kOk);
  ASSERT_EQ(holder->Lock(), kOk);
  MarkMeta();  // the view no longer holds: the next read needs the lock
  std::vector<std::uint8_t> record(200);
  Table::Cursor cursor;
  EXPECT_EQ(table->GetFirst(cursor, record.data()), kFileLocked);
  holder->Unlock();
  EXPECT_EQ(table->GetFirst(cursor, record.data()), kOk);
}

TEST_F(BoundedTest, TheCheckTellsALiveWritersMarkFromAStoppedOnesWithinItsWait) {
  MarkMeta();
  {
    // Lock free: a stopped writer's mark, reported at once.
    const auto start = Clock::now();
    CheckReport report;
    ASSERT_EQ(CheckFile(fs_, path_, &report), kOk);
    EXPECT_LT(MillisecondsSince(start), 300);
    EXPECT_TRUE(report.recovery_pending);
    EXPECT_TRUE(report.writer_stopped);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.records, 50u);
  }
  {
    // Lock held and the mark staying: waited for a moment, then reported as it lies.
    auto holder = HoldLock();
    const auto start = Clock::now();
    CheckReport report;
    ASSERT_EQ(CheckFile(fs_, path_, &report), kOk);
    const long waited = MillisecondsSince(start);
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 2000);
    EXPECT_TRUE(report.recovery_pending);
    EXPECT_TRUE(report.problems.empty());
  }
}

TEST_F(BoundedTest, ANamedPipeOrAFolderIsRefusedBeforeItIsOpened) {
  const std::string pipe = folder_.File("PIPE.BTV");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite}) {
    std::unique_ptr<File> file;
    EXPECT_EQ(fs_.Open(pipe, mode, &file), kInvalidFileName);  // before: waited for a writer
    EXPECT_EQ(fs_.Open(folder_.path(), mode, &file), kInvalidFileName);
  }
  CheckReport report;
  EXPECT_EQ(CheckFile(fs_, pipe, &report), kInvalidFileName);
}

}  // namespace
}  // namespace store::testing
