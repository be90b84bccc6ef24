#include "store/engine/check.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "store/engine/recovery.h"

namespace store {
namespace {

using format::Load16;
using format::Load32;

// A writer's commit holds the mark for a few writes and one sync: a mark still there after
// this wait, the lock still held, is reported as it lies. A pass that a commit overlapped is
// repeated, a few times at most.
constexpr auto kMarkWait = std::chrono::milliseconds(500);
constexpr auto kPause = std::chrono::milliseconds(2);
constexpr int kPasses = 5;

class Checker {
 public:
  Checker(File& file, CheckReport* report) : file_(file), r_(*report) {}

  // One pass over the file as it lies now, judged as recovery will leave it.
  Status Run() {
    Status s = CheckHeader();
    if (s != kOk || !r_.header_sound) return s;
    page_size_ = r_.layout.page_size;
    if ((s = file_.Size(&r_.file_size)) != kOk) return s;
    s = PlanRecovery(file_, page_size_, &plan_);
    if (s == kIoError && !plan_.disk_meta_sound) {
      Problem(format::kMetaPage, ProblemCode::kMetaDamagedNoJournal);
      ReportSlots();
      return kOk;
    }
    if (s != kOk) return s;
    format::Meta found;
    r_.meta_sound = plan_.disk_meta_sound && format::DecodeMeta(plan_.disk.data(), page_size_, &found);
    r_.writer_stopped = r_.meta_sound && found.in_progress != 0;
    if (!format::DecodeMeta(plan_.meta.data(), page_size_, &r_.meta)) {
      Problem(format::kMetaPage, ProblemCode::kMetaDamaged);
      return kOk;
    }
    r_.meta.in_progress = 0;
    r_.recovery_pending = plan_.Pending();
    r_.recovery_target = plan_.target;
    r_.recovery_forward = plan_.forward;
    r_.recovery_pages = static_cast<std::uint32_t>(plan_.missing.size());
    for (const auto& [number, image] : plan_.missing) overlay_[number] = image;
    ReportSlots();

    // Recovery may write pages past the end of the file; any other page the meta page counts
    // must be there.
    std::uint64_t pages = r_.file_size / page_size_;
    if (!overlay_.empty()) pages = std::max<std::uint64_t>(pages, overlay_.rbegin()->first + 1ull);
    if (r_.meta.page_count > pages)
      Problem(format::kMetaPage, ProblemCode::kMetaPageCount, r_.meta.page_count, r_.file_size / page_size_);
    seen_.assign(r_.meta.page_count, false);
    Walk(r_.meta.root, r_.meta.height, nullptr, nullptr, kNoPage);
    if (r_.records != r_.meta.record_count)
      Problem(format::kMetaPage, ProblemCode::kMetaRecordCount, r_.meta.record_count, r_.records);
    CheckFreeList();
    for (std::uint32_t p = format::kFirstDataPage; p < r_.meta.page_count; ++p)
      if (!seen_[p]) Problem(p, ProblemCode::kUnreached);
    return kOk;
  }

 private:
  void Problem(std::uint32_t page, ProblemCode code, std::uint64_t first = 0, std::uint64_t second = 0,
               PageLink link = PageLink::kRoot) {
    if (r_.problems.size() >= kMaxProblems) {
      r_.problems_cut = true;
      return;
    }
    CheckProblem problem{page, code, link, first, second, {}};
    problem.what = DescribeProblem(problem);
    r_.problems.push_back(std::move(problem));
  }

  // Reads one whole page as recovery leaves it; false (and a problem) when it is short or its
  // checksum is wrong.
  bool ReadPage(std::uint32_t page, std::vector<std::uint8_t>* buffer, bool report = true) {
    buffer->resize(page_size_);
    if (auto o = overlay_.find(page); o != overlay_.end()) {
      std::memcpy(buffer->data(), o->second, page_size_);
      return true;
    }
    std::size_t got = 0;
    if (file_.Read(static_cast<std::uint64_t>(page) * page_size_, buffer->data(), page_size_, &got) != kOk ||
        got != page_size_) {
      if (report) Problem(page, ProblemCode::kPastEnd);
      return false;
    }
    if (!format::PageIsSealed(buffer->data(), page_size_, page)) {
      if (report) Problem(page, ProblemCode::kChecksum);
      return false;
    }
    return true;
  }

  Status CheckHeader() {
    std::vector<std::uint8_t> header(format::kMaxPageSize);
    std::size_t got = 0;
    Status s = file_.Read(0, header.data(), header.size(), &got);
    if (s != kOk) return s;
    s = format::DecodeHeader(header.data(), got, &r_.layout);
    if (s == kNotAStoreFile) return s;
    if (s != kOk) {
      Problem(format::kHeaderPage, ProblemCode::kHeaderDamaged);
      return kOk;
    }
    r_.header_sound = true;
    return kOk;
  }

  // The slots as the plan read them, and whether each one's images lie in place.
  void ReportSlots() {
    std::vector<std::uint8_t> current(page_size_);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const RecoveryPlan::Slot& slot = plan_.slots[i];
      SlotState& state = r_.slots[i];
      state.valid = slot.whole;
      if (!slot.whole) continue;
      state.sequence = slot.sequence;
      state.images = static_cast<std::uint32_t>(slot.pages.size());
      state.past_meta = !slot.usable;
      state.in_place = true;
      for (std::size_t k = 0; k < slot.pages.size() && state.in_place; ++k) {
        std::size_t got = 0;
        state.in_place = file_.Read(static_cast<std::uint64_t>(slot.pages[k]) * page_size_, current.data(), page_size_,
                                    &got) == kOk &&
                         got == page_size_ &&
                         std::memcmp(current.data(), slot.images.data() + k * page_size_, page_size_) == 0;
      }
    }
  }

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    return std::memcmp(a, b, r_.layout.key_length);
  }

  // Marks a page as reached from `from`; false (and a problem) when it cannot be part of the
  // tree or the free list.
  bool Reach(std::uint32_t page, std::uint32_t from, PageLink link) {
    const std::uint32_t where = from == kNoPage ? format::kMetaPage : from;
    if (page < format::kFirstDataPage || page >= r_.meta.page_count) {
      Problem(where, ProblemCode::kLinkOutside, page, 0, link);
      return false;
    }
    if (seen_[page]) {
      Problem(where, ProblemCode::kLinkTwice, page, 0, link);
      return false;
    }
    seen_[page] = true;
    return true;
  }

  // Checks the subtree at `page`, `levels` high, whose keys must lie in [low, high) (a null
  // bound is open).
  void Walk(std::uint32_t page, std::uint32_t levels, const std::uint8_t* low,
            const std::uint8_t* high, std::uint32_t parent) {
    if (!Reach(page, parent, parent == kNoPage ? PageLink::kRoot : PageLink::kChild)) return;
    std::vector<std::uint8_t> node;
    if (!ReadPage(page, &node)) return;
    const std::uint8_t kind = node[0];
    const std::uint32_t count = Load16(node.data() + 2);
    const std::uint32_t k = r_.layout.key_length;
    const auto in_bounds = [&](const std::uint8_t* key, std::uint32_t i, bool record) {
      if (low != nullptr && Compare(key, low) < 0)
        Problem(page, record ? ProblemCode::kRecordBelowBound : ProblemCode::kKeyBelowBound, i);
      if (high != nullptr && Compare(key, high) >= 0)
        Problem(page, record ? ProblemCode::kRecordAboveBound : ProblemCode::kKeyAboveBound, i);
    };
    if (levels == 1) {
      if (kind != format::kLeafPage) {
        Problem(page, ProblemCode::kLeafExpected, kind);
        return;
      }
      ++r_.leaf_pages;
      if (count > r_.layout.LeafCapacity()) {
        Problem(page, ProblemCode::kLeafOverfull, count, r_.layout.LeafCapacity());
        return;
      }
      if (count == 0 && parent != kNoPage) Problem(page, ProblemCode::kEmptyLeaf);
      r_.records += count;
      const std::uint8_t* previous = nullptr;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* key = node.data() + format::kNodeHeader +
                                  static_cast<std::size_t>(i) * r_.layout.record_length + r_.layout.key_offset;
        if (previous != nullptr && Compare(previous, key) >= 0)
          Problem(page, ProblemCode::kRecordOutOfOrder, i);
        in_bounds(key, i, true);
        previous = key;
      }
      return;
    }
    if (kind != format::kInnerPage) {
      Problem(page, ProblemCode::kInnerExpected, kind);
      return;
    }
    ++r_.inner_pages;
    const std::uint32_t capacity = std::min<std::uint32_t>(r_.layout.InnerCapacity(), 0xFFFF);
    if (count > capacity) {
      Problem(page, ProblemCode::kInnerOverfull, count, capacity);
      return;
    }
    // Child i holds the keys from key i-1 up to, not including, key i.
    const auto key_at = [&](std::uint32_t i) { return node.data() + format::InnerKeyOffset(k, i); };
    const auto child_at = [&](std::uint32_t i) { return Load32(node.data() + format::InnerChildOffset(k, i)); };
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0 && Compare(key_at(i - 1), key_at(i)) >= 0)
        Problem(page, ProblemCode::kKeyOutOfOrder, i);
      in_bounds(key_at(i), i, false);
    }
    for (std::uint32_t i = 0; i <= count; ++i)
      Walk(child_at(i), levels - 1, i == 0 ? low : key_at(i - 1), i == count ? high : key_at(i), page);
  }

  void CheckFreeList() {
    std::uint32_t from = kNoPage;
    std::vector<std::uint8_t> page;
    for (std::uint32_t p = r_.meta.free_head; p != 0;) {
      if (!Reach(p, from, from == kNoPage ? PageLink::kFreeHead : PageLink::kNextFree)) return;
      if (!ReadPage(p, &page)) return;
      if (page[0] != format::kFreePage) {
        Problem(p, ProblemCode::kFreeWrongKind, page[0]);
        return;
      }
      ++r_.free_pages;
      from = p;
      p = Load32(page.data() + format::kNodeHeader);
    }
  }

  File& file_;
  CheckReport& r_;
  std::uint32_t page_size_ = 0;
  RecoveryPlan plan_;
  std::map<std::uint32_t, const std::uint8_t*> overlay_;  // pages recovery writes, as it writes them
  std::vector<bool> seen_;
};

struct MetaState {
  std::uint64_t sequence = 0, in_progress = 0;
  bool decodes = false;
  bool operator==(const MetaState& o) const { return sequence == o.sequence && in_progress == o.in_progress && decodes == o.decodes; }
};

// The meta page's words as they lie now; a page that cannot be read counts as not decoding.
MetaState ReadMetaState(File& file, std::uint32_t page_size) {
  std::vector<std::uint8_t> page(page_size);
  std::size_t got = 0;
  MetaState state;
  if (file.Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size, page.data(), page_size, &got) != kOk ||
      got != page_size)
    return state;
  MetaWords(page.data(), &state.sequence, &state.in_progress);
  format::Meta meta;
  state.decodes = format::DecodeMeta(page.data(), page_size, &meta);
  return state;
}

}  // namespace

std::string DescribeProblem(const CheckProblem& p) {
  const std::string a = std::to_string(p.first), b = std::to_string(p.second);
  switch (p.code) {
    case ProblemCode::kHeaderDamaged: return "the header is damaged (its checksum or its values)";
    case ProblemCode::kMetaDamaged: return "the meta page is damaged";
    case ProblemCode::kMetaDamagedNoJournal:
      return "the meta page is damaged and no journal slot holds one to rebuild it from";
    case ProblemCode::kMetaPageCount: return "the meta page counts " + a + " pages; the file holds " + b;
    case ProblemCode::kMetaRecordCount: return "the meta page counts " + a + " records; the leaves hold " + b;
    case ProblemCode::kUnreached: return "neither in the tree nor on the free list";
    case ProblemCode::kPastEnd: return "lies past the end of the file";
    case ProblemCode::kChecksum: return "its checksum does not match";
    case ProblemCode::kLinkOutside:
    case ProblemCode::kLinkTwice: {
      static const char* const links[] = {"the root", "child page", "the free list's head", "next free page"};
      return std::string(links[static_cast<int>(p.link)]) + " " + a +
             (p.code == ProblemCode::kLinkOutside ? " is outside the tree's pages" : " is reached a second time");
    }
    case ProblemCode::kRecordBelowBound: return "record " + a + " lies below its parent's bound";
    case ProblemCode::kRecordAboveBound: return "record " + a + " lies at or above its parent's bound";
    case ProblemCode::kKeyBelowBound: return "key " + a + " lies below its parent's bound";
    case ProblemCode::kKeyAboveBound: return "key " + a + " lies at or above its parent's bound";
    case ProblemCode::kLeafExpected: return "a leaf was expected; the page is of kind " + a;
    case ProblemCode::kLeafOverfull: return "holds " + a + " records; a leaf has room for " + b;
    case ProblemCode::kEmptyLeaf: return "an empty leaf below the root";
    case ProblemCode::kRecordOutOfOrder: return "record " + a + " is out of key order";
    case ProblemCode::kInnerExpected: return "an inner page was expected; the page is of kind " + a;
    case ProblemCode::kInnerOverfull: return "holds " + a + " keys; an inner page has room for " + b;
    case ProblemCode::kKeyOutOfOrder: return "key " + a + " is out of order";
    case ProblemCode::kFreeWrongKind: return "on the free list, but of kind " + a;
  }
  return "an unknown problem";
}

Status CheckFile(FileSystem& fs, const std::string& path, CheckReport* report) {
  std::unique_ptr<File> file;
  Status s = fs.Open(path, OpenMode::kReadOnly, &file);
  if (s != kOk) return s;
  // Without the lock, a pass counts only when the meta page showed the same words before and
  // after it: a commit marks the meta page before it writes any page in place.
  for (int pass = 1; pass <= kPasses; ++pass) {
    CheckReport result;
    Checker checker(*file, &result);
    // The page size comes from the header, read again by each pass.
    std::uint32_t page_size = 0;
    {
      std::vector<std::uint8_t> header(format::kMaxPageSize);
      std::size_t got = 0;
      format::Layout layout;
      if (file->Read(0, header.data(), header.size(), &got) == kOk &&
          format::DecodeHeader(header.data(), got, &layout) == kOk)
        page_size = layout.page_size;
    }
    MetaState before;
    if (page_size != 0) {
      before = ReadMetaState(*file, page_size);
      // A commit holds the lock while the meta page is marked: a mark seen while the lock is
      // free is a writer's that stopped, and one seen while it is held goes within moments.
      const auto until = std::chrono::steady_clock::now() + kMarkWait;
      while (before.decodes && before.in_progress != 0) {
        const Status lock = file->TryLock();
        if (lock == kOk) {
          before = ReadMetaState(*file, page_size);
          file->Unlock();
          break;
        }
        if (lock != kFileLocked || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(kPause);
        before = ReadMetaState(*file, page_size);
      }
    }
    if ((s = checker.Run()) != kOk) return s;
    if (!result.header_sound || page_size == 0 || ReadMetaState(*file, page_size) == before) {
      *report = std::move(result);
      return kOk;
    }
    std::this_thread::sleep_for(kPause);
  }
  return kFileLocked;
}

}  // namespace store
