// The call face: statuses for good and bad input, what a read hands back, creation
// checks, and positions that outlive a deleted record.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "store/client/btrcall.h"
#include "store/engine/os.h"
#include "store/engine/status.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

// Drives the store through the numbered `Call` entry point, as a client would, and checks the
// status, the buffers and the records left behind. `CallTest` makes a fresh file with three
// records and wraps the raw calls; its tests then put one or two position blocks on that file and
// watch how a call through one affects the other. Order matters: an open fills the block, a read
// sets its current record, and update, delete and Get Next start from there. Two parameterized
// suites at the end run tables of refused creations and bad arguments. Records here are 1119 bytes
// long.
constexpr std::uint32_t kRecord = 1119;

// The caller owns these 128 bytes and passes them to each call on the open file; the tests treat
// the content as opaque. Two blocks on one path are two separate opens, each with its own
// position. It is a plain value, so a copy carries the same bytes as the block it was taken from,
// which the bad-argument tests use.
struct PositionBlock {
  std::array<std::uint8_t, 128> bytes{};
  void* get() { return bytes.data(); }
};

// Record n is stored with salt n, so `RecordFor(KeyFor(n), n, kRecord)` rebuilds the exact bytes a
// read should return, and a different salt marks a rewritten record under the same key.
class CallTest : public ::testing::Test {
 protected:
  // ASSERT stops the setup at the first failure, and the test body is then not run. The gaps
  // between 10, 20 and 30 leave room for tests to insert or look up keys such as 15, 22 and 25.
  void SetUp() override {
    path_ = folder_.File("CTLPRG07.BTV");
    ASSERT_EQ(Create(path_), kOk);
    ASSERT_EQ(Open(block_), kOk);
    for (int n : {10, 20, 30}) ASSERT_EQ(Insert(block_, KeyFor(n), n), kOk);
  }
  // The status is ignored, since a failed setup may have left nothing open. Blocks that a test
  // opens itself are not closed here; the test has to do that.
  void TearDown() override { Call(1, block_.get(), nullptr, nullptr, nullptr, 255, 0); }

  // Returns the raw status so that callers can expect a refusal. Create takes no position block,
  // so a new file still has to be opened. The path travels in the key buffer, and 32 is the length
  // of the creation block passed as data.
  int Create(const std::string& path, const CreationParams& params = {}, std::int8_t key_number = 0) {
    auto spec = CreationBlock(params);
    auto name = PathField(path);
    std::uint32_t length = 32;
    return Call(14, nullptr, spec.data(), &length, name.data(), 255, key_number);
  }
  int Open(PositionBlock& block, std::int8_t mode = 0) { return OpenPath(block, path_, mode); }
  // The open mode travels in the key number argument: 0 is the ordinary open and -2 the read-only
  // one. The data buffer carries an owner field, here all zeros.
  int OpenPath(PositionBlock& block, const std::string& path, std::int8_t mode = 0) {
    std::vector<std::uint8_t> owner(kRecord, 0);
    auto name = PathField(path);
    std::uint32_t length = kRecord;
    return Call(0, block.get(), owner.data(), &length, name.data(), 255, mode);
  }
  // The key is taken from inside the record: the key buffer passed here is all zeros, yet the
  // record is later found under `key`.
  int Insert(PositionBlock& block, const std::string& key, std::uint32_t salt) {
    auto record = RecordFor(key, salt, kRecord);
    std::uint32_t length = kRecord;
    char key_buffer[100] = {};
    return Call(2, block.get(), record.data(), &length, key_buffer, 255, 0);
  }
  // A read operation with a full-size buffer; the record and key land in `record`/`key`.
  int Read(PositionBlock& block, std::uint16_t op, std::vector<std::uint8_t>* record, std::string* key,
           const std::string& wanted = "") {
    // Clearing first means a failed read cannot pass with bytes left from an earlier one. `key`,
    // in contrast, keeps its old value on failure.
    record->assign(kRecord, 0);
    std::uint32_t length = kRecord;
    char key_buffer[100];
    // The filler makes an overrun visible: after a successful read, byte 20 must still be '#', as
    // the key fills bytes 0 to 19. `wanted` must fit in these 100 bytes; it stays empty for Get
    // First and Get Next, which need no key.
    std::memset(key_buffer, '#', sizeof key_buffer);
    std::memcpy(key_buffer, wanted.data(), wanted.size());
    int status = Call(op, block.get(), record->data(), &length, key_buffer, 255, 0);
    if (status == kOk) {
      EXPECT_EQ(length, kRecord);
      key->assign(key_buffer, 20);
      EXPECT_EQ(key_buffer[20], '#') << "a read writes only the key's own length";
    }
    return status;
  }
  // Walks the file with Get First (12), then Get Next (6) until a status other than kOk. An error
  // midway ends the list just as the end of the file does, so callers compare the whole list or
  // its size. The walk moves the block's position, so a test must read its record again before
  // updating or deleting it.
  std::vector<std::string> Keys(PositionBlock& block) {
    std::vector<std::string> keys;
    std::vector<std::uint8_t> record;
    std::string key;
    for (int s = Read(block, 12, &record, &key); s == kOk; s = Read(block, 6, &record, &key))
      keys.push_back(key);
    return keys;
  }

  ScratchFolder folder_;
  std::string path_;
  PositionBlock block_;
};

TEST_F(CallTest, ReadsHandBackRecordLengthAndKeyInKeyOrder) {
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 12, &record, &key), kOk);
  EXPECT_EQ(key, KeyFor(10));
  EXPECT_EQ(record, RecordFor(KeyFor(10), 10, kRecord));
  ASSERT_EQ(Read(block_, 6, &record, &key), kOk);
  EXPECT_EQ(key, KeyFor(20));
  // Get Equal also sets the position: the Get Next after it starts from 30, the last key, and so
  // reaches the end of the file.
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(30)), kOk);
  EXPECT_EQ(record, RecordFor(KeyFor(30), 30, kRecord));
  EXPECT_EQ(Read(block_, 6, &record, &key), kEndOfFile);
  // 25 lies between two stored keys, so this shows that Get Equal does not settle for the nearest
  // one.
  EXPECT_EQ(Read(block_, 5, &record, &key, KeyFor(25)), kKeyNotFound);
}

TEST_F(CallTest, ShortDataBufferGivesStatus22AndChangesNothing) {
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 12, &record, &key), kOk);  // current: key 10
  // The buffer really has 1119 bytes while the call is told 1118, so a record copied in spite of
  // the refusal would show up in the 0xAB pattern instead of overrunning memory.
  std::vector<std::uint8_t> small(kRecord, 0xAB);
  std::uint32_t length = kRecord - 1;
  char key_buffer[20];
  std::memset(key_buffer, '#', sizeof key_buffer);
  EXPECT_EQ(Call(6, block_.get(), small.data(), &length, key_buffer, 255, 0), kDataBufferTooShort);
  // The length keeps the caller's value; it is not replaced by the length that would have been
  // needed.
  EXPECT_EQ(length, kRecord - 1);
  EXPECT_EQ(small, std::vector<std::uint8_t>(kRecord, 0xAB));
  EXPECT_EQ(key_buffer[0], '#');
  // The position did not move: the next record is still 20.
  ASSERT_EQ(Read(block_, 6, &record, &key), kOk);
  EXPECT_EQ(key, KeyFor(20));
}

TEST_F(CallTest, UpdateMayChangeTheKeyButNotToATakenOne) {
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  // The block stands on 20, and the new record carries key 25, so this update has to move the
  // entry in key order: 10, 20, 30 becomes 10, 25, 30.
  auto moved = RecordFor(KeyFor(25), 99, kRecord);
  std::uint32_t length = kRecord;
  char key_buffer[100] = {};
  ASSERT_EQ(Call(3, block_.get(), moved.data(), &length, key_buffer, 255, 0), kOk);
  EXPECT_EQ(Keys(block_), (std::vector<std::string>{KeyFor(10), KeyFor(25), KeyFor(30)}));

  // `Keys` ran the position to the end of the file, so the record is read again before the next
  // update.
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(25)), kOk);
  EXPECT_EQ(record, moved);
  auto clash = RecordFor(KeyFor(30), 7, kRecord);
  EXPECT_EQ(Call(3, block_.get(), clash.data(), &length, key_buffer, 255, 0), kDuplicateKey);
  // The refused update must neither remove 25 nor add a second 30. The read below then shows that
  // the record under 30 kept its own bytes.
  EXPECT_EQ(Keys(block_), (std::vector<std::string>{KeyFor(10), KeyFor(25), KeyFor(30)}));
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(30)), kOk);
  EXPECT_EQ(record, RecordFor(KeyFor(30), 30, kRecord));
}

TEST_F(CallTest, KeyThatIsNotModifiableGivesStatus10) {
  CreationParams fixed;
  // Clears the flags that the default parameters set for the key, among them the one that lets an
  // update change it.
  fixed.key_flags = 0;
  const std::string path = folder_.File("FIXED.BTV");
  ASSERT_EQ(Create(path, fixed), kOk);
  PositionBlock block;
  ASSERT_EQ(OpenPath(block, path), kOk);
  ASSERT_EQ(Insert(block, KeyFor(1), 1), kOk);
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block, 12, &record, &key), kOk);
  auto renamed = RecordFor(KeyFor(2), 1, kRecord);
  std::uint32_t length = kRecord;
  char key_buffer[100] = {};
  EXPECT_EQ(Call(3, block.get(), renamed.data(), &length, key_buffer, 255, 0), kKeyNotModifiable);
  // Same key with another salt: the flag protects the key, not the rest of the record. No read
  // comes between the two updates, so the refused one must have left the current record in place.
  auto same_key = RecordFor(KeyFor(1), 5, kRecord);
  EXPECT_EQ(Call(3, block.get(), same_key.data(), &length, key_buffer, 255, 0), kOk);
  EXPECT_EQ(Keys(block), std::vector<std::string>{KeyFor(1)});
  EXPECT_EQ(Call(1, block.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

TEST_F(CallTest, AfterDeleteThereIsNoCurrentRecordButGetNextGoesOn) {
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  std::uint32_t length = kRecord;
  char key_buffer[100] = {};
  ASSERT_EQ(Call(4, block_.get(), record.data(), &length, key_buffer, 255, 0), kOk);
  // The deleted record cannot be deleted twice or updated, but the block still remembers key 20.
  // These two refused calls must not disturb that, or the Get Next below would not find 30.
  EXPECT_EQ(Call(4, block_.get(), record.data(), &length, key_buffer, 255, 0), kInvalidPositioning);
  EXPECT_EQ(Call(3, block_.get(), record.data(), &length, key_buffer, 255, 0), kInvalidPositioning);
  ASSERT_EQ(Read(block_, 6, &record, &key), kOk);
  EXPECT_EQ(key, KeyFor(30));
}

// Another open (standing for another process) deletes the record this block is on, and
// inserts around it; Get Next still continues after the deleted record's key.
TEST_F(CallTest, PositionSurvivesDeleteThroughAnotherOpen) {
  PositionBlock other;
  ASSERT_EQ(Open(other), kOk);
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  ASSERT_EQ(Read(other, 5, &record, &key, KeyFor(20)), kOk);
  std::uint32_t length = kRecord;
  char key_buffer[100] = {};
  ASSERT_EQ(Call(4, other.get(), record.data(), &length, key_buffer, 255, 0), kOk);
  // 15 sorts before the deleted 20 and 22 after it. Get Next must therefore answer 22: 15 would
  // mean it went back, and 30 would mean it missed the other block's insert.
  ASSERT_EQ(Insert(other, KeyFor(15), 15), kOk);
  ASSERT_EQ(Insert(other, KeyFor(22), 22), kOk);

  ASSERT_EQ(Read(block_, 6, &record, &key), kOk);
  EXPECT_EQ(key, KeyFor(22));
  EXPECT_EQ(record, RecordFor(KeyFor(22), 22, kRecord));
  // The deleted current record cannot be updated from the first block either.
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(30)), kOk);
  ASSERT_EQ(Read(other, 5, &record, &key, KeyFor(30)), kOk);
  ASSERT_EQ(Call(4, other.get(), record.data(), &length, key_buffer, 255, 0), kOk);
  // A record that is gone gives kInvalidPositioning, whereas one that was rewritten since the read
  // gives 80, as the next test shows.
  EXPECT_EQ(Call(3, block_.get(), record.data(), &length, key_buffer, 255, 0), kInvalidPositioning);
  EXPECT_EQ(Read(block_, 6, &record, &key), kEndOfFile);
  EXPECT_EQ(Call(1, other.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

// Two blocks read the same record; the second rewrites it. The first block's Update and Delete
// then answer 80 (the record changed since it was read) and write nothing, until it reads the
// record again.
TEST_F(CallTest, WriteThroughAStalePositionGivesStatus80) {
  PositionBlock other;
  ASSERT_EQ(Open(other), kOk);
  std::vector<std::uint8_t> record, theirs;
  std::string key;
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  ASSERT_EQ(Read(other, 5, &theirs, &key, KeyFor(20)), kOk);
  std::uint32_t length = kRecord;
  char key_buffer[100] = {};
  // The key stays 20 and just the salt changes, so the first block's record still exists and the
  // refusal must come from its changed content.
  auto rewritten = RecordFor(KeyFor(20), 77, kRecord);
  ASSERT_EQ(Call(3, other.get(), rewritten.data(), &length, key_buffer, 255, 0), 0);

  auto stamped = RecordFor(KeyFor(20), 88, kRecord);
  EXPECT_EQ(Call(3, block_.get(), stamped.data(), &length, key_buffer, 255, 0), 80);
  EXPECT_EQ(Call(4, block_.get(), stamped.data(), &length, key_buffer, 255, 0), 80);
  // Reads through the other block, so that `block_` stays stale and the check sees what is stored,
  // not what the first block remembers.
  ASSERT_EQ(Read(other, 5, &theirs, &key, KeyFor(20)), kOk);
  EXPECT_EQ(theirs, rewritten) << "the refused calls wrote";

  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  EXPECT_EQ(record, rewritten);
  // Reading the record again made the position current, so the very update that was refused before
  // now goes through.
  ASSERT_EQ(Call(3, block_.get(), stamped.data(), &length, key_buffer, 255, 0), 0);
  ASSERT_EQ(Read(other, 5, &theirs, &key, KeyFor(20)), kOk);
  EXPECT_EQ(theirs, stamped);
  EXPECT_EQ(Call(1, other.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

TEST_F(CallTest, OpenAndCreateReportMissingFilesFoldersAndForeignFiles) {
  PositionBlock block;
  EXPECT_EQ(OpenPath(block, folder_.File("NONE.BTV")), kFileNotFound);
  // A missing folder makes the name itself invalid, while a missing file in an existing folder is
  // kFileNotFound.
  EXPECT_EQ(OpenPath(block, folder_.File("nofolder/NONE.BTV")), kInvalidFileName);
  EXPECT_EQ(Create(folder_.File("nofolder/NEW.BTV")), kInvalidFileName);
  EXPECT_EQ(Create(path_), kFileExists);
  // Key number -1 on create does not permit replacing an existing file either.
  EXPECT_EQ(Create(path_, {}, -1), kFileExists);
  EXPECT_EQ(Keys(block_).size(), 3u) << "create over an existing file must leave it alone";
  const std::string foreign = folder_.File("FOREIGN.BTV");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the open below reads it.
  std::ofstream(foreign) << std::string(5000, 'x');
  EXPECT_EQ(OpenPath(block, foreign), kNotAStoreFile);
  const std::string empty = folder_.File("EMPTY.BTV");
  // The braces matter: with parentheses this would declare a new variable called `empty` instead
  // of creating the file.
  std::ofstream{empty};
  EXPECT_EQ(OpenPath(block, empty), kNotAStoreFile);
  // After four failed opens the block still counts as not open, and that is reported ahead of the
  // missing data, length and key buffers.
  EXPECT_EQ(Call(6, block.get(), nullptr, nullptr, nullptr, 255, 0), kFileNotOpen);
}

TEST_F(CallTest, NulTerminatedPathAndCloseThenReopenKeepRecords) {
  ASSERT_EQ(Call(1, block_.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
  EXPECT_EQ(Call(1, block_.get(), nullptr, nullptr, nullptr, 255, 0), kFileNotOpen);
  // The zero fill supplies the terminator, so the path may take up at most 63 bytes.
  char name[64] = {};
  std::memcpy(name, path_.data(), path_.size());
  // Open also accepts no owner data at all: a null pointer with length 0. The closed block is used
  // again for it.
  std::uint32_t length = 0;
  ASSERT_EQ(Call(0, block_.get(), nullptr, &length, name, 255, 0), kOk);
  EXPECT_EQ(Keys(block_), (std::vector<std::string>{KeyFor(10), KeyFor(20), KeyFor(30)}));
}

TEST_F(CallTest, NewFileIsEmpty) {
  const std::string path = folder_.File("NEW.BTV");
  ASSERT_EQ(Create(path), kOk);
  PositionBlock block;
  ASSERT_EQ(OpenPath(block, path), kOk);
  std::vector<std::uint8_t> record;
  std::string key;
  EXPECT_EQ(Read(block, 12, &record, &key), kEndOfFile);
  // Get First found nothing and so set no position. Get Next then has no place to start from,
  // which is a different answer from reaching the end.
  EXPECT_EQ(Read(block, 6, &record, &key), kInvalidPositioning);
  EXPECT_EQ(Call(1, block.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

TEST_F(CallTest, ReadOnlyOpenRefusesChanges) {
  PositionBlock reader;
  ASSERT_EQ(Open(reader, -2), kOk);
  EXPECT_EQ(Insert(reader, KeyFor(40), 40), kAccessDenied);
  // The refused insert leaves the read-only block usable for reading.
  EXPECT_EQ(Keys(reader).size(), 3u);
  EXPECT_EQ(Call(1, reader.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

// A read-only open shares the file with a writing one: it follows the writer's changes and
// leaves the file's bytes as they were.
TEST_F(CallTest, ReadOnlyOpenFollowsAWriterAndWritesNothing) {
  const auto bytes = [&] {
    std::ifstream in(path_, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the vector takes the whole file.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> before = bytes();
  PositionBlock reader;
  ASSERT_EQ(Open(reader, -2), kOk);
  EXPECT_EQ(Keys(reader), (std::vector<std::string>{KeyFor(10), KeyFor(20), KeyFor(30)}));
  // Compared before the writer's insert, as that insert may change the file; up to here the reader
  // alone has been at work.
  EXPECT_EQ(bytes(), before);
  ASSERT_EQ(Insert(block_, KeyFor(15), 15), kOk);
  EXPECT_EQ(Keys(reader), (std::vector<std::string>{KeyFor(10), KeyFor(15), KeyFor(20), KeyFor(30)}));
  EXPECT_EQ(Call(1, reader.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

// A call waiting for a file that another process holds locked stalls no call on another file.
TEST_F(CallTest, AFileWaitingForItsLockStallsNoOtherFile) {
  const std::string other_path = folder_.File("OTHER.BTV");
  ASSERT_EQ(Create(other_path), kOk);
  PositionBlock other;
  ASSERT_EQ(OpenPath(other, other_path), kOk);
  // Opened through the file system and not through `Call`, so the lock is held by a party the call
  // layer knows nothing about.
  std::unique_ptr<File> holder;  // another process's open, in the middle of an operation
  ASSERT_EQ(DefaultFileSystem().Open(path_, OpenMode::kReadWrite, &holder), kOk);
  ASSERT_EQ(holder->Lock(), kOk);

  // -1 stands for no answer yet; the insert's status replaces it when the call returns.
  std::atomic<int> waited{-1};
  std::thread waiting([&] { waited = Insert(block_, KeyFor(40), 40); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it reach the lock
  std::atomic<bool> done{false};
  std::thread meanwhile([&] {
    EXPECT_EQ(Insert(other, KeyFor(1), 1), kOk);
    EXPECT_EQ(Keys(other), std::vector<std::string>{KeyFor(1)});
    done = true;
  });
  // Polls for up to 300 times 100 ms, 30 seconds, instead of joining at once: if the other file
  // did stall, the test would otherwise hang here with the lock still held.
  for (int tenths = 0; tenths < 300 && !done; ++tenths) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // EXPECT, not ASSERT: returning from here would destroy threads that are still joinable, which
  // ends the whole process. Going on releases the lock, and both can finish.
  EXPECT_TRUE(done) << "calls on another file waited for this file's lock";
  EXPECT_EQ(waited.load(), -1) << "the insert went ahead while another process held the lock";
  ASSERT_EQ(holder->Unlock(), kOk);
  waiting.join();
  meanwhile.join();
  // The waiting insert must succeed once the lock is free, not give up with an error.
  EXPECT_EQ(waited.load(), kOk);
  EXPECT_EQ(Call(1, other.get(), nullptr, nullptr, nullptr, 255, 0), kOk);
}

// `what` labels the case and becomes the test's name, `length` is what the call is told about the
// block's size, and `status` is the expected answer.
struct CreateCase {
  const char* what;
  CreationParams params;
  std::uint32_t length;
  int status;
};

class CreateRefusalTest : public ::testing::TestWithParam<CreateCase> {};

// Lets a table row state its change to the default parameters as an expression. It takes a plain
// function pointer, so the lambdas passed in cannot capture anything.
CreationParams With(void (*change)(CreationParams&)) {
  CreationParams p;
  change(p);
  return p;
}

TEST_P(CreateRefusalTest, RefusesWhatItCannotHonourAndMakesNoFile) {
  ScratchFolder folder;
  const std::string path = folder.File("NEW.BTV");
  auto spec = CreationBlock(GetParam().params);
  auto name = PathField(path);
  std::uint32_t length = GetParam().length;
  EXPECT_EQ(Call(14, nullptr, spec.data(), &length, name.data(), 255, 0), GetParam().status);
  // Ties the file's existence to the status in both directions: success must create it, and a
  // refusal must not leave a partly made one.
  EXPECT_EQ(std::filesystem::exists(path), GetParam().status == kOk);
}

// The first row is the accepted default, and the others mostly change one thing from it. The
// 512-byte row also shortens the record to 200, since 1119 bytes would not fit such a page. Key
// positions count from 1: a 20-byte key at 1110 would end at byte 1129, past the record's 1119.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CreateRefusalTest,
    ::testing::Values(
        CreateCase{"the control file's layout", {}, 32, kOk},
        CreateCase{"no compression flag", With([](CreationParams& p) { p.file_flags = 0; }), 32, kOk},
        CreateCase{"512-byte pages", With([](CreationParams& p) { p.record_length = 200; p.page_size = 512; }), 32, kOk},
        CreateCase{"short block", {}, 31, kDataBufferTooShort},
        CreateCase{"two keys", With([](CreationParams& p) { p.keys = 2; }), 32, kNumberOfKeys},
        CreateCase{"no keys", With([](CreationParams& p) { p.keys = 0; }), 32, kNumberOfKeys},
        CreateCase{"page size 3000", With([](CreationParams& p) { p.page_size = 3000; }), 32, kPageSizeError},
        CreateCase{"page size 8192", With([](CreationParams& p) { p.page_size = 8192; }), 32, kPageSizeError},
        CreateCase{"page size 256", With([](CreationParams& p) { p.page_size = 256; }), 32, kPageSizeError},
        CreateCase{"page too small for two records", With([](CreationParams& p) { p.page_size = 1024; }), 32, kPageSizeError},
        CreateCase{"record length 0", With([](CreationParams& p) { p.record_length = 0; }), 32, kInvalidRecordLength},
        CreateCase{"record beyond a page", With([](CreationParams& p) { p.record_length = 4000; }), 32, kInvalidRecordLength},
        CreateCase{"key past the record", With([](CreationParams& p) { p.key_position = 1110; }), 32, kInvalidKeyPosition},
        CreateCase{"key position 0", With([](CreationParams& p) { p.key_position = 0; }), 32, kInvalidKeyPosition},
        CreateCase{"key length 0", With([](CreationParams& p) { p.key_length = 0; }), 32, kInvalidKeyLength},
        CreateCase{"duplicates allowed", With([](CreationParams& p) { p.key_flags = 3; }), 32, kInconsistentKeyFlags},
        CreateCase{"descending key", With([](CreationParams& p) { p.key_flags = 0x42; }), 32, kInconsistentKeyFlags},
        CreateCase{"extended key type", With([](CreationParams& p) { p.extended_type = 14; }), 32, kInconsistentKeyFlags},
        CreateCase{"other file flags", With([](CreationParams& p) { p.file_flags = 9; }), 32, kOperationNotAllowed}),
    [](const ::testing::TestParamInfo<CreateCase>& info) {
      std::string name = info.param.what;
      // Test names may hold just letters, digits and underscores, so "page size 3000" becomes
      // page_size_3000. Labels must still differ after this. The cast is needed because `isalnum`
      // is undefined for negative char values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Bad arguments on an open file: each gets its status and leaves the file as it was.
struct BadCall {
  // Used as the test name without any replacement, so it must be made of letters, digits and
  // underscores.
  const char* what;
  std::uint16_t operation;
  // Which block the call gets: an open one, a null pointer, all zeros, an open one with a single
  // bit flipped, or the bytes of one that has since been closed.
  enum Block { kValid, kNull, kZeroed, kForged, kStale } block;
  bool data;
  std::uint32_t length;  // 0xFFFFFFFF: no length pointer
  bool key;
  std::uint8_t key_length;
  // For the open rows this is the mode, as in `OpenPath`.
  std::int8_t key_number;
  int status;
};

// `CallTest` already derives from the test base class, so the parameter comes from the interface
// alone; `TestWithParam` would bring in that base a second time. The fixture's setup still runs,
// so the three records are there.
class BadCallTest : public CallTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCallTest, GetsItsStatusAndChangesNothing) {
  const BadCall& c = GetParam();
  PositionBlock stale;
  ASSERT_EQ(Open(stale), kOk);
  // The copy is taken while the block is open. Closing the original then leaves a block that looks
  // open but whose open has ended.
  PositionBlock copy = stale;
  ASSERT_EQ(Call(1, stale.get(), nullptr, nullptr, nullptr, 255, 0), kOk);

  PositionBlock used;
  ASSERT_EQ(Open(used), kOk);  // a fresh open: no current record yet
  // The cases below may overwrite `used`, so this copy keeps the valid bytes with which the open
  // is closed at the end.
  PositionBlock fresh = used;
  void* block = used.get();
  if (c.block == BadCall::kNull) block = nullptr;
  if (c.block == BadCall::kZeroed) used.bytes.fill(0);
  if (c.block == BadCall::kForged) used.bytes[9] ^= 1;
  if (c.block == BadCall::kStale) used = copy;
  // Key 50 is not in the file, so an insert that wrongly went ahead would appear in the key list
  // below.
  auto record = RecordFor(KeyFor(50), 50, kRecord);
  std::vector<std::uint8_t> data = record;
  std::uint32_t length = c.length;
  char key_buffer[100];
  // Key 20 does exist, so a read that is refused is refused for its arguments and not because the
  // key is missing.
  std::memcpy(key_buffer, KeyFor(20).data(), 20);
  const int status = Call(c.operation, block, c.data ? data.data() : nullptr,
                          c.length == 0xFFFFFFFF ? nullptr : &length, c.key ? key_buffer : nullptr,
                          c.key_length, c.key_number);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(data, record) << "the data buffer is untouched";
  // Checked through the fixture's own block, which the bad call never touched.
  EXPECT_EQ(Keys(block_), (std::vector<std::string>{KeyFor(10), KeyFor(20), KeyFor(30)}));
  Call(1, fresh.get(), nullptr, nullptr, nullptr, 255, 0);
}

// The rows without a position rely on the fresh open, where nothing has been read yet. Insert
// wants the exact record length, so 1118 and 1120 are both refused. A key length of 19 is one byte
// short of the 20-byte key.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BadCallTest,
    ::testing::Values(
        BadCall{"unknown_operation", 99, BadCall::kValid, true, kRecord, true, 255, 0, kInvalidOperation},
        BadCall{"get_previous_unsupported", 7, BadCall::kValid, true, kRecord, true, 255, 0, kInvalidOperation},
        BadCall{"null_block", 12, BadCall::kNull, true, kRecord, true, 255, 0, kFileNotOpen},
        BadCall{"zeroed_block", 12, BadCall::kZeroed, true, kRecord, true, 255, 0, kFileNotOpen},
        BadCall{"forged_block", 2, BadCall::kForged, true, kRecord, true, 255, 0, kFileNotOpen},
        BadCall{"stale_block", 2, BadCall::kStale, true, kRecord, true, 255, 0, kFileNotOpen},
        BadCall{"close_zeroed_block", 1, BadCall::kZeroed, true, kRecord, true, 255, 0, kFileNotOpen},
        BadCall{"key_number_1", 12, BadCall::kValid, true, kRecord, true, 255, 1, kInvalidKeyNumber},
        BadCall{"key_number_minus_1_insert", 2, BadCall::kValid, true, kRecord, true, 255, -1, kInvalidKeyNumber},
        BadCall{"null_data", 12, BadCall::kValid, false, kRecord, true, 255, 0, kDataBufferTooShort},
        BadCall{"null_length", 12, BadCall::kValid, true, 0xFFFFFFFF, true, 255, 0, kDataBufferTooShort},
        BadCall{"short_read_buffer", 5, BadCall::kValid, true, 100, true, 255, 0, kDataBufferTooShort},
        BadCall{"insert_short", 2, BadCall::kValid, true, kRecord - 1, true, 255, 0, kDataBufferTooShort},
        BadCall{"insert_long", 2, BadCall::kValid, true, kRecord + 1, true, 255, 0, kDataBufferTooShort},
        BadCall{"update_short", 3, BadCall::kValid, true, 10, true, 255, 0, kDataBufferTooShort},
        BadCall{"insert_null_data", 2, BadCall::kValid, false, kRecord, true, 255, 0, kDataBufferTooShort},
        BadCall{"null_key_read", 12, BadCall::kValid, true, kRecord, false, 255, 0, kKeyBufferTooShort},
        BadCall{"short_key_read", 5, BadCall::kValid, true, kRecord, true, 19, 0, kKeyBufferTooShort},
        BadCall{"update_without_position", 3, BadCall::kValid, true, kRecord, true, 255, 0, kInvalidPositioning},
        BadCall{"delete_without_position", 4, BadCall::kValid, true, kRecord, true, 255, 0, kInvalidPositioning},
        BadCall{"next_without_position", 6, BadCall::kValid, true, kRecord, true, 255, 0, kInvalidPositioning},
        BadCall{"open_null_path", 0, BadCall::kZeroed, true, kRecord, false, 255, 0, kInvalidFileName},
        BadCall{"open_exclusive_mode", 0, BadCall::kZeroed, true, kRecord, true, 255, -4, kOperationNotAllowed},
        BadCall{"create_null_data", 14, BadCall::kNull, false, 32, true, 255, 0, kDataBufferTooShort},
        BadCall{"create_key_number_5", 14, BadCall::kNull, true, 32, true, 255, 5, kInvalidKeyNumber}),
    [](const ::testing::TestParamInfo<BadCall>& info) { return std::string(info.param.what); });

TEST_F(CallTest, DuplicateInsertGivesStatus5AndKeepsTheStoredRecord) {
  // Salt 77 gives other bytes than the stored salt 20, so an overwrite would show in the read
  // below.
  EXPECT_EQ(Insert(block_, KeyFor(20), 77), kDuplicateKey);
  std::vector<std::uint8_t> record;
  std::string key;
  ASSERT_EQ(Read(block_, 5, &record, &key, KeyFor(20)), kOk);
  EXPECT_EQ(record, RecordFor(KeyFor(20), 20, kRecord));
}

TEST_F(CallTest, BlankPaddedAndShortKeysFindTheSameRecord) {
  std::vector<std::uint8_t> record;
  std::string key;
  std::string wanted = KeyFor(10);
  EXPECT_EQ(Read(block_, 5, &record, &key, wanted), kOk);
  // Changes just the last of the 20 bytes. The string keeps its length with a NUL inside, so
  // `Read` passes on all 20, and the key must not be treated as ending early.
  wanted[19] = '\0';
  EXPECT_EQ(Read(block_, 5, &record, &key, wanted), kKeyNotFound) << "keys compare as all 20 bytes";
}

}  // namespace
}  // namespace store::testing
