// The integrity check: a sound file passes with the right counts; damage in every region
// is named with its page; the check never writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "memory_file_system.h"
#include "store/engine/check.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "sample_file.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr char kPath[] = "check.btv";
constexpr std::uint16_t kRecordLength = kSampleRecordLength;
constexpr std::uint32_t kPageSize = kSamplePageSize;
constexpr std::uint16_t kKeyLength = kSampleKeyLength;
constexpr int kRecords = 80;  // of 120 inserted

std::string LongKey(int n) { return SampleKey(n); }

using Image = SampleImage;

// Shared by the tests and by the page numbers picked further down, so it is const: a test that
// damages the image takes a copy first.
const Image& SoundImage() { return ThreeLevelSample().image; }

std::uint8_t* Page(Image& image, std::size_t page) { return SamplePage(image, page); }

// What one check gave: its status, its report, and the count of writes and syncs the memory file
// system saw meanwhile.
struct Checked {
  Status status;
  CheckReport report;
  long writes_and_syncs;
};

// Runs the check on an in-memory file of its own holding these bytes. Two things guard against
// writing: the comparison catches changed bytes, and the event count catches a sync or a write
// that put the same bytes back.
Checked Check(const Image& image) {
  auto fs = MemoryFileSystem::WithImage(kPath, image);
  Checked c;
  c.status = CheckFile(*fs, kPath, &c.report);
  c.writes_and_syncs = fs->faults->events;
  EXPECT_EQ(fs->files.at(kPath)->current, image) << "the check changed the file";
  return c;
}

// One problem must match both the page and the words. Other problems may stand beside it, since
// one damage can lead to several.
bool Names(const CheckReport& report, std::uint32_t page, const std::string& words) {
  return std::any_of(report.problems.begin(), report.problems.end(), [&](const CheckProblem& p) {
    return p.page == page && p.what.find(words) != std::string::npos;
  });
}

// The problem of `page` with `code`, or null: callers that word problems themselves read the
// code and its numbers.
const CheckProblem* Coded(const CheckReport& report, std::uint32_t page, ProblemCode code) {
  const auto p = std::find_if(report.problems.begin(), report.problems.end(),
                              [&](const CheckProblem& q) { return q.page == page && q.code == code; });
  // Points into report.problems, so it is good only while the report lives and its list is
  // unchanged.
  return p == report.problems.end() ? nullptr : &*p;
}

std::string Listed(const CheckReport& report) {
  std::string text;
  for (const CheckProblem& p : report.problems) text += std::to_string(p.page) + ": " + p.what + "\n";
  return text;
}

TEST(StoreCheck, ASoundFilePassesWithItsCountsAndJournal) {
  const Checked c = Check(SoundImage());
  ASSERT_EQ(c.status, kOk);
  const CheckReport& r = c.report;
  EXPECT_TRUE(r.Sound()) << Listed(r);
  EXPECT_EQ(c.writes_and_syncs, 0);
  EXPECT_EQ(r.records, static_cast<std::uint64_t>(kRecords));
  EXPECT_EQ(r.meta.record_count, static_cast<std::uint64_t>(kRecords));
  // These three also hold the sample to the shape the damage cases need: a tree with inner pages
  // below the root, and at least one free page.
  EXPECT_GE(r.meta.height, 3u);
  EXPECT_GT(r.inner_pages, 1u);
  EXPECT_GT(r.free_pages, 0u);
  // Each page has exactly one place: before the first data page, in the tree, or in the free list.
  // A page lost or counted twice breaks the sum.
  EXPECT_EQ(format::kFirstDataPage + r.inner_pages + r.leaf_pages + r.free_pages, r.meta.page_count);
  // The last two operations' slots are whole and wholly in place.
  const SlotState& newest = r.slots[r.meta.sequence % 2];
  // An operation's slot follows from its sequence's parity: if the meta page is at sequence 7,
  // slot 1 holds 7 and slot 0 holds 6. The older slot is held only to being whole and one behind;
  // in_place is not asked of it.
  const SlotState& older = r.slots[1 - r.meta.sequence % 2];
  EXPECT_TRUE(newest.valid && newest.in_place && !newest.past_meta);
  EXPECT_EQ(newest.sequence, r.meta.sequence);
  EXPECT_TRUE(older.valid);
  EXPECT_EQ(older.sequence + 1, r.meta.sequence);
  EXPECT_FALSE(r.recovery_pending);
}

// Neither case yields a report to judge. The missing file needs an empty file system of its own,
// because Check always makes the file first.
TEST(StoreCheck, AFileThatIsNoStoreFileOrIsMissingIsAStatus) {
  Image foreign(4096, 'x');
  EXPECT_EQ(Check(foreign).status, kNotAStoreFile);
  MemoryFileSystem empty;
  CheckReport report;
  EXPECT_EQ(CheckFile(empty, kPath, &report), kFileNotFound);
}

// One damage per region: the bytes changed, and what the report must say.
struct Damage {
  const char* name;
  std::function<void(Image&)> apply;
  std::function<void(const Image& damaged, const CheckReport&)> expect;
};

// XOR changes the byte whatever it held, for example 0x78 to 0x68. The page is not sealed again,
// so its checksum no longer matches; a second flip at the same place would restore it.
void Flip(Image& image, std::size_t page, std::size_t at) { Page(image, page)[at] ^= 0x10; }
// Seals the page over its changed bytes. The damage then gets past the checksum, and only the
// check of keys, counts or links can find it.
void Reseal(Image& image, std::uint32_t page) { format::SealPage(Page(image, page), kPageSize, page); }

class StoreCheckDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(StoreCheckDamage, IsNamedWithItsPageAndNothingIsWritten) {
  Image image = SoundImage();
  GetParam().apply(image);
  const Checked c = Check(image);
  EXPECT_EQ(c.writes_and_syncs, 0);
  ASSERT_EQ(c.status, kOk);
  // Sound() must be false for a pending recovery too: some cases below expect it with an empty
  // list of problems.
  EXPECT_FALSE(c.report.Sound());
  GetParam().expect(image, c.report);
}

// Picked from the undamaged sample before main runs. Each case damages a copy of that same sample,
// so the numbers fit its pages.
const std::uint32_t kLeaf = FirstOfKind(SoundImage(), format::kLeafPage, 2);
const std::uint32_t kInner = FirstOfKind(SoundImage(), format::kInnerPage);
const std::uint32_t kFree = FirstOfKind(SoundImage(), format::kFreePage);

INSTANTIATE_TEST_SUITE_P(
    Regions, StoreCheckDamage,
    ::testing::Values(
        Damage{"HeaderRecordLength", [](Image& i) { Flip(i, 0, 17); },
               [](const Image&, const CheckReport& r) {
                 // A file still known for a store file gives kOk with the damage listed in the
                 // report, unlike the foreign file above, which is refused with a status.
                 EXPECT_TRUE(Names(r, 0, "header is damaged")) << Listed(r);
                 EXPECT_FALSE(r.header_sound);
               }},
        Damage{"MetaRoot", [](Image& i) { Flip(i, format::kMetaPage, 24); },
               [](const Image&, const CheckReport& r) {
                 // A slot holds the meta page to rebuild: a recovery, not damage.
                 EXPECT_FALSE(r.meta_sound);
                 EXPECT_TRUE(r.recovery_pending);
                 EXPECT_TRUE(r.problems.empty()) << Listed(r);
                 // All 80 records are still counted, so the walk started from the meta page in the
                 // slot and not from the flipped one.
                 EXPECT_EQ(r.records, static_cast<std::uint64_t>(kRecords));
               }},
        Damage{"MetaAndBothSlots",
               [](Image& i) {
                 // The same flip as in MetaRoot, but with both slot headers broken there is no
                 // copy to rebuild from, and the recovery becomes damage.
                 Flip(i, format::kMetaPage, 24);
                 Flip(i, format::SlotHeaderPage(0), 40);
                 Flip(i, format::SlotHeaderPage(1), 40);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, format::kMetaPage, "no journal slot holds one")) << Listed(r);
               }},
        Damage{"MetaMarkedInProgress",
               [](Image& i) {
                 format::Meta m = MetaOf(i);
                 // The mark names the operation after the last finished one: at sequence 120 it is
                 // 121. That is a writer stopped in the middle of a commit, to be recovered and
                 // not listed as a problem.
                 m.in_progress = m.sequence + 1;
                 format::EncodeMeta(m, Page(i, format::kMetaPage), kPageSize);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(r.writer_stopped);
                 EXPECT_TRUE(r.recovery_pending);
                 EXPECT_TRUE(r.problems.empty()) << Listed(r);
               }},
        Damage{"NewestSlotNotInPlace",
               [](Image& i) {
                 // A tree page of the newest operation rolled back to a sound older image.
                 const format::Meta m = MetaOf(i);
                 const std::uint8_t* header = Page(i, format::SlotHeaderPage(m.sequence % 2));
                 for (std::uint32_t e = 0; e < format::Load32(header + 16); ++e) {
                   const std::uint32_t page = format::SlotEntryPage(header, e);
                   // The meta page is passed over because the change has to fall on a tree page.
                   if (page == format::kMetaPage) continue;
                   // One changed bit, sealed again: the page is sound by itself but no longer
                   // equals the image in the slot. One such page is enough to make the slot not in
                   // place.
                   Page(i, page)[kPageSize - 20] ^= 1;
                   Reseal(i, page);
                   return;
                 }
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(r.recovery_pending);
                 EXPECT_FALSE(r.slots[r.meta.sequence % 2].in_place);
               }},
        Damage{"LeafChecksum", [](Image& i) { Flip(i, kLeaf, 300); },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, kLeaf, "checksum does not match")) << Listed(r);
               }},
        Damage{"LeafKeysOutOfOrder",
               [](Image& i) {
                 // Swaps records 0 and 1. Keys A, B become B, A; record 0 has none before it to
                 // compare with, so record 1 is the one named.
                 std::uint8_t* leaf = Page(i, kLeaf) + format::kNodeHeader;
                 std::swap_ranges(leaf, leaf + kRecordLength, leaf + kRecordLength);
                 Reseal(i, kLeaf);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, kLeaf, "record 1 is out of key order")) << Listed(r);
               }},
        Damage{"LeafCountShort",
               [](Image& i) {
                 // The record count is the 16 bits at offset 2. One less hides the last record
                 // while its bytes stay, and the leaf is sound by itself: only the total in the
                 // meta page gives it away.
                 format::Store16(Page(i, kLeaf) + 2, format::Load16(Page(i, kLeaf) + 2) - 1);
                 Reseal(i, kLeaf);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, format::kMetaPage, "the leaves hold " + std::to_string(kRecords - 1)))
                     << Listed(r);
                 const CheckProblem* p = Coded(r, format::kMetaPage, ProblemCode::kMetaRecordCount);
                 ASSERT_NE(p, nullptr) << Listed(r);
                 // The order of the numbers matters to callers that word the problem themselves:
                 // first is the meta page's count, 80, and second what the leaves hold, 79.
                 EXPECT_EQ(p->first, static_cast<std::uint64_t>(kRecords));
                 EXPECT_EQ(p->second, static_cast<std::uint64_t>(kRecords - 1));
               }},
        Damage{"InnerKeyOutOfBounds",
               [](Image& i) {
                 // The inner page's last key raised above its parent's bound.
                 std::uint8_t* inner = Page(i, kInner);
                 // The page must have at least one key: n is unsigned, and n - 1 would wrap at
                 // zero.
                 const std::uint32_t n = format::Load16(inner + 2);
                 std::memset(inner + format::InnerKeyOffset(kKeyLength, n - 1), 0xFF, kKeyLength);
                 Reseal(i, kInner);
               },
               [](const Image&, const CheckReport& r) {
                 // Named on the inner page when its parent bounds it, else on the child
                 // whose records now lie below it.
                 EXPECT_TRUE(std::any_of(r.problems.begin(), r.problems.end(), [](const CheckProblem& p) {
                   return p.what.find("its parent's bound") != std::string::npos;
                 })) << Listed(r);
               }},
        Damage{"InnerChildTwice",
               [](Image& i) {
                 std::uint8_t* inner = Page(i, kInner);
                 // Child 1 now links to the same page as child 0. The problem belongs to the page
                 // holding the second link, not to the child, which is sound.
                 format::Store32(inner + format::InnerChildOffset(kKeyLength, 1),
                                 format::Load32(inner + format::InnerChildOffset(kKeyLength, 0)));
                 Reseal(i, kInner);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, kInner, "reached a second time")) << Listed(r);
               }},
        Damage{"InnerChildOutside",
               [](Image& i) {
                 // Page 5 exists in the file but lies before the first data page, where no child
                 // may be.
                 format::Store32(Page(i, kInner) + format::InnerChildOffset(kKeyLength, 0), 5);
                 Reseal(i, kInner);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, kInner, "child page 5 is outside")) << Listed(r);
                 const CheckProblem* p = Coded(r, kInner, ProblemCode::kLinkOutside);
                 ASSERT_NE(p, nullptr) << Listed(r);
                 // The code alone does not tell a child link from a free-list link, so link says
                 // which it was and first gives the page it led to.
                 EXPECT_EQ(p->link, PageLink::kChild);
                 EXPECT_EQ(p->first, 5u);
               }},
        Damage{"FreePageChecksum", [](Image& i) { Flip(i, kFree, 200); },
               [](const Image&, const CheckReport& r) {
                 // A free page holds no records, but the free list is followed through it, so its
                 // checksum counts as well.
                 EXPECT_TRUE(Names(r, kFree, "checksum does not match")) << Listed(r);
               }},
        Damage{"FreeListIntoTheTree",
               [](Image& i) {
                 // The link to the next free page stands right after the node header. The leaf was
                 // already reached through the tree, so the blame falls on the free page only if
                 // the tree is walked before the free list and both share one note of pages
                 // reached.
                 format::Store32(Page(i, kFree) + format::kNodeHeader, kLeaf);
                 Reseal(i, kFree);
               },
               [](const Image&, const CheckReport& r) {
                 EXPECT_TRUE(Names(r, kFree, "next free page " + std::to_string(kLeaf) + " is reached a second time"))
                     << Listed(r);
                 const CheckProblem* p = Coded(r, kFree, ProblemCode::kLinkTwice);
                 ASSERT_NE(p, nullptr) << Listed(r);
                 EXPECT_EQ(p->link, PageLink::kNextFree);
                 EXPECT_EQ(p->first, kLeaf);
               }},
        Damage{"TruncatedFile", [](Image& i) { i.erase(i.end() - static_cast<std::ptrdiff_t>(kPageSize), i.end()); },
               [](const Image&, const CheckReport& r) {
                 // The meta page still counts the page that was cut off. With a page_count of 60
                 // the file would hold pages 0 to 58, and page 59 is the one missing.
                 EXPECT_TRUE(Names(r, format::kMetaPage, "the file holds")) << Listed(r);
                 // Which words appear depends on whether something links to the missing last page
                 // or nothing does.
                 EXPECT_TRUE(Names(r, r.meta.page_count - 1, "past the end") ||
                             Names(r, r.meta.page_count - 1, "neither in the tree"))
                     << Listed(r);
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(StoreCheck, ProblemsStopAtTheLimit) {
  Image image = SoundImage();
  // Breaks the checksum of every whole page from the first data page on; the header, meta page and
  // journal stay as they were, so the check still gets as far as the tree.
  for (std::size_t page = format::kFirstDataPage; (page + 1) * kPageSize <= image.size(); ++page)
    Flip(image, page, 100);
  const Checked c = Check(image);
  ASSERT_EQ(c.status, kOk);
  // Without more data pages than the limit, the list could end by itself and the cut would go
  // untested.
  ASSERT_GT(image.size() / kPageSize, format::kFirstDataPage + kMaxProblems);
  EXPECT_EQ(c.report.problems.size(), kMaxProblems);
  EXPECT_TRUE(c.report.problems_cut);
}

// Another open writing all the while: every check waits out the commits it meets and finds
// the file sound.
TEST(StoreCheck, AWriterAtWorkIsWaitedForNeverReportedAsDamage) {
  ScratchFolder folder;
  const std::string path = folder.File("busy.btv");
  CreationParams p;
  p.record_length = kRecordLength;
  p.page_size = kPageSize;
  p.key_length = kKeyLength;
  auto block = CreationBlock(p);
  FileSystem& fs = DefaultFileSystem();
  ASSERT_EQ(Table::Create(fs, path, block.data(), block.size(), false), kOk);
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(fs, path, false, false, &table), kOk);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 0; n < 400; ++n) {
      // 37 and 200 share no factor, so the first 200 steps insert 200 different keys (0, 37, 74,
      // ...) and the next 200 meet the same keys again and delete them. The tree grows, then
      // shrinks to nothing, under the checks.
      auto record = RecordFor(LongKey((n * 37) % 200), n, kRecordLength);
      Table::Cursor c;
      if (table->Insert(c, record.data()) == kDuplicateKey) {
        std::vector<std::uint8_t> old(kRecordLength);
        // Sets the cursor on the record for Delete; the bytes read are not used. The record can
        // serve as the key argument because its key comes first.
        table->GetEqual(c, record.data(), old.data());
        table->Delete(c);
      }
    }
    done = true;
  });
  // A failed assertion returns early: the writer must still be joined.
  struct Join {
    std::thread& t;
    // Destroying a thread that is still joinable ends the process. Declared after the thread and
    // the table, this runs before either is destroyed; after the plain join below it does nothing.
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{writer};
  int checks = 0;
  // A writer that finishes early must not leave the test without a single completed check.
  while (!done || checks == 0) {
    CheckReport report;
    // A busy status is tried again and not counted. Once the writer is done nothing competes for
    // the file, so the loop can end.
    const Status status = CheckFile(fs, path, &report);
    // The check waits a bounded time; a writer that never pauses gets the busy status, never damage.
    if (status == kFileLocked) continue;
    ASSERT_EQ(status, kOk);
    EXPECT_TRUE(report.Sound()) << Listed(report);
    ++checks;
  }
  // The writer uses the table, so it must have ended before Close. The last check then sees the
  // file at rest, with its tree emptied.
  writer.join();
  EXPECT_EQ(table->Close(), kOk);
  CheckReport last;
  ASSERT_EQ(CheckFile(fs, path, &last), kOk);
  EXPECT_TRUE(last.Sound()) << Listed(last);
}

}  // namespace
}  // namespace store::testing
