// Recovery under faults of its own, and what other processes see while it runs.
//
// Recovery writes too: it may be killed, or see a write or sync fail, at any of its writes.
// The next recovery must then end exactly where an uninterrupted one ends, so an operation
// is never half undone by a recovery that stopped. And a process reading without the lock
// must never accept pages from the middle of a write or a recovery: the meta page's
// sequence and mark must tell it, read word by word as they may be, at every instant.

#include <set>

#include "crash_fixture.h"

namespace store::testing {
namespace {

constexpr std::uint32_t kPageSize = 512;

// The meta page's sequence and mark as a reader without the lock reads them.
struct Prefix {
  std::uint64_t sequence;
  std::uint64_t in_progress;
  bool operator==(const Prefix& o) const { return sequence == o.sequence && in_progress == o.in_progress; }
};

Prefix PrefixOf(const std::vector<std::uint8_t>& image) {
  const std::uint8_t* meta = image.data() + format::kMetaPage * kPageSize;
  if (std::memcmp(meta, format::kMetaMagic, 8) != 0) return {0, 1};
  return {format::Load64(meta + 8), format::Load64(meta + 16)};
}

const std::uint8_t* PageIn(const std::vector<std::uint8_t>& image, std::uint32_t page) {
  const std::size_t at = static_cast<std::size_t>(page) * kPageSize;
  return at + kPageSize <= image.size() ? image.data() + at : nullptr;
}

// Every page of the tree the meta page of `image` stands for: what a reader of that state
// may copy, from its cache or from the file.
std::set<std::uint32_t> TreePages(const std::vector<std::uint8_t>& image) {
  format::Meta meta;
  std::set<std::uint32_t> pages;
  if (!format::DecodeMeta(PageIn(image, format::kMetaPage), kPageSize, &meta)) return pages;
  std::vector<std::uint32_t> level = {meta.root};
  for (std::uint32_t height = meta.height; !level.empty(); --height) {
    std::vector<std::uint32_t> below;
    for (std::uint32_t page : level) {
      pages.insert(page);
      const std::uint8_t* node = PageIn(image, page);
      if (height == 1 || node == nullptr) continue;
      const std::uint32_t keys = format::Load16(node + 2);
      for (std::uint32_t c = 0; c <= keys; ++c) below.push_back(format::Load32(node + 8 + c * (kKeyLength + 4)));
    }
    level = height > 1 ? below : std::vector<std::uint32_t>{};
  }
  return pages;
}

enum class Interruption { kKill, kFailingWrite, kFullDisk, kDiskGone };

const char* Name(Interruption how) {
  switch (how) {
    case Interruption::kKill:
      return "killed";
    case Interruption::kFailingWrite:
      return "one write or sync fails";
    case Interruption::kFullDisk:
      return "one write finds the disk full";
    case Interruption::kDiskGone:
      return "every write and sync from there on fails";
  }
  return "";
}

TEST_F(CrashTest, RecoveryStoppedAnywhereEndsWhereAnUninterruptedOneEnds) {
  const std::vector<Op> ops = Workload(4242);
  long interrupted = 0;
  for (std::size_t i : OpsToTry(ops)) {
    const long events = ShapeOf(ops, i).events;
    for (long k = 1; k <= events; ++k) {
      Model before;
      const Disk writer_died = KilledDisk(ops, i, k, &before);
      if (HasFailure()) return;
      const Model after = Apply(before, ops[i]);
      const std::pair<const char*, const std::vector<std::uint8_t>*> starts[] = {
          {"kill", &writer_died.current}, {"power failure", &writer_died.durable}};
      for (const auto& [start, image] : starts) {
        SCOPED_TRACE("operation " + std::to_string(i) + ", writer stopped after event " + std::to_string(k) +
                     " of " + std::to_string(events) + " by a " + start);
        const Model expected = WalkOfImage(*image);
        ASSERT_TRUE(expected == before || expected == after) << Describe(expected);
        ASSERT_TRUE(k < events || expected == after) << "lost a completed operation";
        const long writes = RecoveryEvents(*image);
        for (long r = 1; r <= writes; ++r) {
          for (Interruption how : {Interruption::kKill, Interruption::kFailingWrite, Interruption::kFullDisk,
                                   Interruption::kDiskGone}) {
            SCOPED_TRACE(std::string("recovery ") + Name(how) + " at its event " + std::to_string(r) + " of " +
                         std::to_string(writes));
            auto fs = MemoryFileSystem::WithImage(kPath, *image);
            Faults& faults = *fs->faults;
            if (how == Interruption::kKill) {
              faults.stop_after = r;
            } else {
              faults.fail_at = r;
              faults.fail_onward = how == Interruption::kDiskGone;
              faults.fail_status = how == Interruption::kFullDisk ? kDiskFull : kIoError;
            }
            std::unique_ptr<Table> table;
            const Status opened = Table::Open(*fs, kPath, false, true, &table);
            ASSERT_TRUE(how == Interruption::kKill || opened != kOk) << "a failed write went unreported";
            const Disk& disk = *fs->files.at(kPath);
            ASSERT_TRUE(WalkOfImage(disk.current) == expected) << Describe(WalkOfImage(disk.current));
            ASSERT_TRUE(WalkOfImage(disk.durable) == expected)
                << "power failure after the interrupted recovery: " << Describe(WalkOfImage(disk.durable));
            if (how != Interruption::kKill) {
              // The same process, once the disk takes writes again.
              fs->faults = std::make_shared<Faults>();
              table.reset();
              ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
              ASSERT_TRUE(Walk(*table) == expected) << Describe(Walk(*table));
            }
            ++interrupted;
          }
        }
      }
    }
  }
  RecordProperty("interrupted_recoveries", static_cast<int>(interrupted));
}

// The mark the previous version of the store wrote: the committed sequence, with the
// operation's own in the second word. Rewrites such a mark in `page` (a meta page), if any.
void OldStyleMark(std::uint8_t* page) {
  format::Meta meta;
  if (!format::DecodeMeta(page, kPageSize, &meta) || meta.in_progress == 0 || meta.in_progress != meta.sequence)
    return;
  meta.sequence = meta.in_progress - 1;
  format::EncodeMeta(meta, page, kPageSize);
}

// A writer dies after each of its writes in turn and another process recovers the file. All
// the while a third process reads without the lock: it may begin and end a read at any
// instant, each time reading the sequence and the mark as two separate words (so, during a
// write of the meta page, either may be the old or the new one). Whenever it could find them
// unchanged and "not in progress" at both ends of a read, every page of the tree it knows
// must have stayed as it was in between; else it could copy pages of two states and take
// them for one. The same holds for a file a writer of the previous version died in.
TEST_F(CrashTest, UnlockedReadersCanTellEveryWriteAndEveryReplay) {
  const std::vector<Op> ops = Workload(4242);
  for (std::size_t i : OpsToTry(ops)) {
    const long events = ShapeOf(ops, i).events;
    for (long k = 1; k <= events; ++k) {
     for (bool old_writer : {false, true}) {
      if (old_writer && k == events) continue;  // only its mark is left to recover from
      SCOPED_TRACE("operation " + std::to_string(i) + ", writer killed after event " + std::to_string(k) + " of " +
                   std::to_string(events) + (old_writer ? ", marked as the previous version marks" : ""));
      auto fs = FreshFile();
      std::unique_ptr<Table> writer;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &writer), kOk);
      const Model before = RunBefore(*writer, ops, i);
      if (HasFailure()) return;
      Disk& disk = *fs->files.at(kPath);
      std::vector<std::vector<std::uint8_t>> states = {disk.current};
      disk.keep_history = true;
      fs->faults->stop_after = fs->faults->events + k;
      RunOp(*writer, ops[i]);
      if (old_writer) {
        const std::size_t meta_at = format::kMetaPage * kPageSize;
        for (Disk::Pending& w : disk.history)
          if (w.offset <= meta_at && w.offset + w.bytes.size() >= meta_at + kPageSize)
            OldStyleMark(w.bytes.data() + (meta_at - w.offset));
        OldStyleMark(disk.current.data() + meta_at);
      }
      fs->faults = std::make_shared<Faults>();
      std::unique_ptr<Table> recoverer;
      ASSERT_EQ(Table::Open(*fs, kPath, false, true, &recoverer), kOk);
      const Model recovered = Walk(*recoverer);
      ASSERT_TRUE(recovered == before || recovered == Apply(before, ops[i])) << Describe(recovered);
      for (const Disk::Pending& w : disk.history) {
        states.push_back(states.back());
        Disk::Apply(states.back(), w.offset, w.bytes.data(), w.bytes.size());
      }

      // Instant 2t: state t. Instant 2t-1: the write from state t-1 to state t under way.
      const std::size_t instants = 2 * states.size() - 1;
      const auto readable = [&](std::size_t instant) {
        const Prefix now = PrefixOf(states[(instant + 1) / 2]);
        const Prefix was = PrefixOf(states[instant / 2]);
        return std::vector<Prefix>{now, was, {now.sequence, was.in_progress}, {was.sequence, now.in_progress}};
      };
      for (std::size_t committed = 0; committed < states.size(); ++committed) {
        const Prefix seen = PrefixOf(states[committed]);
        format::Meta meta;
        if (seen.in_progress != 0 || !format::DecodeMeta(PageIn(states[committed], format::kMetaPage), kPageSize, &meta))
          continue;
        if (committed > 0 && PrefixOf(states[committed - 1]) == seen) continue;  // not the first instant of it
        // A reader holding this state in its cache: the first and last instants its check passes.
        std::size_t first = instants, last = 0;
        for (std::size_t x = 2 * committed; x < instants; ++x) {
          for (const Prefix& p : readable(x)) {
            if (p == seen) {
              first = std::min(first, x);
              last = x;
            }
          }
        }
        const std::set<std::uint32_t> tree = TreePages(states[committed]);
        for (std::size_t t = (first + 1) / 2; t <= last / 2 && first <= last; ++t) {
          for (std::uint32_t page : tree) {
            const std::uint8_t* then = PageIn(states[committed], page);
            const std::uint8_t* later = PageIn(states[t], page);
            ASSERT_TRUE(later != nullptr && std::memcmp(then, later, kPageSize) == 0)
                << "a reader at sequence " << seen.sequence << " passes its check from instant " << first
                << " to " << last << " of " << instants << ", but page " << page << " changed by state " << t;
          }
        }
      }
     }
    }
  }
}

// A kill can leave the next operation's journal slot whole without its mark: that operation
// never began, and other processes read the file without it. If a later recovery (here, after
// a power failure lost one of the last operation's page writes) is itself stopped after its
// first write, the recovery after it must still not take that slot for a real one.
TEST_F(CrashTest, ARecoveryMarkNeverNamesALaterSlot) {
  const std::vector<Op> ops = Workload(4242);
  const std::size_t i = 49;  // an update with an even sequence: its slot lies before the meta page
  const std::size_t slot_bytes = static_cast<std::size_t>(format::kMetaPage) * kPageSize;
  ASSERT_EQ((i + 1) % 2, 0u);
  // Before operation i-1, before operation i, and with operation i's journal written.
  std::vector<std::uint8_t> before_last, image;
  Model before;
  {
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    RunBefore(*table, ops, i - 1);
    before_last = fs->files.at(kPath)->current;
    ASSERT_EQ(RunOp(*table, ops[i - 1]), kOk);
    image = fs->files.at(kPath)->current;
  }
  const std::vector<std::uint8_t> journal_written = KilledImage(ops, i, 1, &before);
  // The slot landed, the mark did not.
  ASSERT_FALSE(std::equal(image.begin(), image.begin() + slot_bytes, journal_written.begin()));
  std::copy(journal_written.begin(), journal_written.begin() + slot_bytes, image.begin());
  ASSERT_TRUE(WalkOfImage(image) == before);
  // A page operation i-1 wrote in place is lost: as it was before.
  std::size_t lost = 0;
  for (std::size_t page = format::kFirstDataPage; (page + 1) * kPageSize <= before_last.size(); ++page) {
    if (std::memcmp(before_last.data() + page * kPageSize, image.data() + page * kPageSize, kPageSize) != 0) {
      lost = page;
      break;
    }
  }
  ASSERT_NE(lost, 0u);
  std::memcpy(image.data() + lost * kPageSize, before_last.data() + lost * kPageSize, kPageSize);

  auto fs = MemoryFileSystem::WithImage(kPath, image);
  fs->faults->stop_after = 1;  // recovery stops after its first write
  std::unique_ptr<Table> table;
  Table::Open(*fs, kPath, false, true, &table);
  EXPECT_TRUE(WalkOfImage(fs->files.at(kPath)->current) == before)
      << Describe(WalkOfImage(fs->files.at(kPath)->current));
}

}  // namespace
}  // namespace store::testing
