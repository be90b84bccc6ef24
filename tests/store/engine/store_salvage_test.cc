// Salvage over every damage the check knows: what it saves is exactly records the file held
// (byte for byte, none invented, none twice), everything it does not save lies in a key
// range it reports lost, and the file is never written.

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <set>

#include "memory_file_system.h"
#include "sample_file.h"
#include "store/engine/salvage.h"
#include "store_test_support.h"

namespace store::testing {
namespace {

constexpr char kPath[] = "salvage.btv";
constexpr std::uint32_t kPageSize = kSamplePageSize;
using Image = std::vector<std::uint8_t>;
using Records = std::map<std::string, std::vector<std::uint8_t>>;

std::uint8_t* Page(Image& image, std::size_t page) { return SamplePage(image, page); }

// The page of a kind after `skip` others.
std::uint32_t NthOfKind(const Image& image, std::uint8_t kind, std::uint32_t skip = 0) {
  return FirstOfKind(image, kind, 0, skip);
}

struct Saved {
  Records reached, stray;  // stray: only where no reached record holds the key
  SalvageReport report;
};

Saved SalvageOf(const Image& image) {
  auto fs = MemoryFileSystem::WithImage(kPath, image);
  Saved saved;
  format::Layout assumed;
  assumed.page_size = kPageSize;
  assumed.record_length = kSampleRecordLength;
  assumed.key_length = kSampleKeyLength;
  const auto sink = [&](const std::uint8_t* record, bool stray) {
    const std::string key(record, record + kSampleKeyLength);
    std::vector<std::uint8_t> bytes(record, record + kSampleRecordLength);
    if (!stray) {
      EXPECT_TRUE(saved.reached.emplace(key, bytes).second) << "reached twice: " << key;
    } else if (saved.reached.count(key) == 0) {
      saved.stray.emplace(key, bytes);
    }
    return kOk;
  };
  EXPECT_EQ(Salvage(*fs, kPath, assumed, sink, &saved.report), kOk);
  EXPECT_EQ(fs->faults->events, 0) << "salvage wrote";
  EXPECT_EQ(fs->files.at(kPath)->current, image);
  return saved;
}

bool InLostRange(const SalvageReport& report, const std::string& key) {
  const std::vector<std::uint8_t> k(key.begin(), key.end());
  for (const LostRange& range : report.lost)
    if ((range.low.empty() || k >= range.low) && (range.high.empty() || k < range.high)) return true;
  return false;
}

struct Damage {
  const char* name;
  std::function<void(Image&)> apply;
  bool everything_saved;  // the damage touches no record's only copy
};

void Flip(Image& image, std::size_t page, std::size_t at) { Page(image, page)[at] ^= 0x10; }

class SalvageDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SalvageDamage, SavesOnlyRecordsTheFileHeldAndReportsWhatItLost) {
  const SampleFile& sample = ThreeLevelSample();
  Image image = sample.image;
  GetParam().apply(image);
  const Saved saved = SalvageOf(image);
  Records all = saved.reached;
  for (const auto& [key, record] : saved.stray) {
    ASSERT_TRUE(all.emplace(key, record).second);
  }
  for (const auto& [key, record] : all) {
    auto held = sample.records.find(key);
    ASSERT_NE(held, sample.records.end()) << "a record the file did not hold: " << key;
    EXPECT_EQ(record, held->second) << key;
  }
  for (const auto& [key, record] : sample.records) {
    if (all.count(key) == 0) {
      EXPECT_TRUE(InLostRange(saved.report, key)) << "lost without a word: " << key;
    }
  }
  if (GetParam().everything_saved) {
    EXPECT_EQ(all.size(), sample.records.size());
  } else {
    EXPECT_LT(all.size(), sample.records.size());
    EXPECT_FALSE(saved.report.lost.empty());
  }
}

const Image& Sound() { return ThreeLevelSample().image; }

INSTANTIATE_TEST_SUITE_P(
    Kinds, SalvageDamage,
    ::testing::Values(
        Damage{"Header", [](Image& i) { Flip(i, 0, 17); }, true},
        Damage{"Meta", [](Image& i) { Flip(i, format::kMetaPage, 24); }, true},
        Damage{"JournalSlot0", [](Image& i) { Flip(i, format::SlotHeaderPage(0), 40); }, true},
        Damage{"JournalSlot1", [](Image& i) { Flip(i, format::SlotHeaderPage(1), 40); }, true},
        // The root's children are found as leaves and inner pages no one reaches: every
        // record comes back, as a stray.
        Damage{"Root", [](Image& i) { Flip(i, MetaOf(i).root, 100); }, true},
        Damage{"Inner",
               [](Image& i) {
                 const std::uint32_t root = MetaOf(i).root;
                 std::uint32_t inner = NthOfKind(i, format::kInnerPage);
                 if (inner == root) inner = NthOfKind(i, format::kInnerPage, 1);
                 Flip(i, inner, 100);
               },
               true},
        Damage{"Leaf", [](Image& i) { Flip(i, NthOfKind(i, format::kLeafPage, 1), 300); }, false},
        Damage{"Truncation", [](Image& i) { i.resize(i.size() - 4 * kPageSize); }, false},
        Damage{"PageCopiedOverAnother",
               [](Image& i) {
                 const std::uint32_t a = NthOfKind(i, format::kLeafPage, 0);
                 const std::uint32_t b = NthOfKind(i, format::kLeafPage, 2);
                 std::memcpy(Page(i, b), Page(i, a), kPageSize);
               },
               false}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A lost range names its page and says why by a code, for callers that word it themselves.
TEST(Salvage, ALostRangeSaysWhyByCode) {
  Image image = Sound();
  const std::uint32_t leaf = NthOfKind(image, format::kLeafPage, 1);
  Flip(image, leaf, 300);
  const Saved saved = SalvageOf(image);
  const auto range = std::find_if(saved.report.lost.begin(), saved.report.lost.end(),
                                  [&](const LostRange& r) { return r.page == leaf; });
  ASSERT_NE(range, saved.report.lost.end());
  EXPECT_EQ(range->reason, LostReason::kDamaged);
  EXPECT_EQ(range->why, "the page is damaged or missing");
}

TEST(Salvage, ASoundFileGivesEveryRecordReachedInKeyOrder) {
  const Saved saved = SalvageOf(Sound());
  EXPECT_TRUE(saved.report.header_sound);
  EXPECT_TRUE(saved.report.meta_sound);
  EXPECT_TRUE(saved.report.lost.empty());
  EXPECT_EQ(saved.report.stray, 0u);
  EXPECT_EQ(saved.reached, ThreeLevelSample().records);
}

TEST(Salvage, AStrayRecordNeverTakesTheKeyOfAReachedOne) {
  // A freed leaf made to look like a leaf again, holding an older copy of a record that the
  // tree still reaches and one of a record deleted since.
  Image image = Sound();
  const std::uint32_t leaf = NthOfKind(image, format::kLeafPage, 0);
  const std::uint32_t freed = NthOfKind(image, format::kFreePage, 0);
  std::memcpy(Page(image, freed), Page(image, leaf), kPageSize);
  std::uint8_t* first = Page(image, freed) + format::kNodeHeader;
  first[kSampleKeyLength] ^= 0xFF;  // the same key, older bytes
  format::SealPage(Page(image, freed), kPageSize, freed);
  const Saved saved = SalvageOf(image);
  EXPECT_EQ(saved.reached, ThreeLevelSample().records) << "the reached records stay as they are";
  EXPECT_TRUE(saved.stray.empty());
  EXPECT_GT(saved.report.stray, 0u) << "found, and counted, but not taken";
}

}  // namespace
}  // namespace store::testing
