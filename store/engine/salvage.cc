/*
 * Gets the records that can still be had out of a store file opened read-only, handing them one by
 * one to the caller's sink. The layout is settled first, then recovery is planned but not carried
 * out, its page images being read in place of the file's. A walk down the tree delivers records
 * that lie within their key bounds and notes a lost range for a subtree it cannot follow. A last
 * pass delivers records from leaves the walk never marked.
 */
#include "store/engine/salvage.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "store/engine/recovery.h"

namespace store {
namespace {

using format::Load16;
using format::Load32;

class Salvager {
 public:
  // The report's layout must be set by now, as the page size comes from it; counts and losses add
  // to what the report already holds.
  Salvager(File& file, const SalvageSink& sink, SalvageReport* report)
      : file_(file), sink_(sink), r_(*report), page_size_(report->layout.page_size) {}

  Status Run() {
    std::uint64_t size = 0;
    Status s = file_.Size(&size);
    if (s != kOk) return s;
    std::uint64_t limit = size / page_size_;
    // Without a meta page the limit stays at the file's whole pages. A sound one replaces it: if a
    // 10-page file's journal adds pages 10 and 11, the limit is 12 and both are read from the
    // overlay.
    if (PlanRecovery(file_, page_size_, &plan_) == kOk && format::DecodeMeta(plan_.meta.data(), page_size_, &meta_)) {
      r_.meta_sound = true;
      for (const auto& [number, image] : plan_.missing) overlay_[number] = image;
      limit = meta_.page_count;
    }
    seen_.assign(static_cast<std::size_t>(std::max<std::uint64_t>(limit, format::kFirstDataPage)), false);
    if (r_.meta_sound) {
      if (meta_.height == 0 || meta_.height > format::kMaxHeight)
        Lose(meta_.root, nullptr, nullptr, LostReason::kNoHeight);
      else if ((s = Walk(meta_.root, meta_.height, nullptr, nullptr)) != kOk)
        return s;
    } else {
      Lose(0, nullptr, nullptr, LostReason::kNoMeta);
    }
    // Leaves the tree no longer reaches.
    std::vector<std::uint8_t> page;
    // Order and keys already delivered are not checked here, so the sink may get a key twice; its
    // second argument tells these records apart.
    for (std::uint32_t p = format::kFirstDataPage; p < limit; ++p) {
      if (seen_[p] || !ReadPage(p, &page) || page[0] != format::kLeafPage) continue;
      const std::uint32_t count = Load16(page.data() + 2);
      if (count > r_.layout.LeafCapacity()) continue;
      for (std::uint32_t i = 0; i < count; ++i) {
        ++r_.stray;
        if ((s = sink_(Record(page, i), true)) != kOk) return s;
      }
    }
    return kOk;
  }

 private:
  const std::uint8_t* Record(const std::vector<std::uint8_t>& leaf, std::uint32_t i) const {
    return leaf.data() + format::kNodeHeader + static_cast<std::size_t>(i) * r_.layout.record_length;
  }
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const { return std::memcmp(a, b, r_.layout.key_length); }

  bool ReadPage(std::uint32_t page, std::vector<std::uint8_t>* buffer) {
    buffer->resize(page_size_);
    // The file's own page may be stale or past its end. The image needs no seal check here, having
    // passed one when its slot was loaded.
    if (auto o = overlay_.find(page); o != overlay_.end()) {
      std::memcpy(buffer->data(), o->second, page_size_);
      return true;
    }
    std::size_t got = 0;
    return file_.Read(static_cast<std::uint64_t>(page) * page_size_, buffer->data(), page_size_, &got) == kOk &&
           got == page_size_ && format::PageIsSealed(buffer->data(), page_size_, page);
  }

  // Bounds are copied because they point into a node buffer of the walk; a null one leaves its
  // side empty, meaning unbounded.
  void Lose(std::uint32_t page, const std::uint8_t* low, const std::uint8_t* high, LostReason reason) {
    LostRange range;
    range.page = page;
    if (low != nullptr) range.low.assign(low, low + r_.layout.key_length);
    if (high != nullptr) range.high.assign(high, high + r_.layout.key_length);
    range.reason = reason;
    range.why = DescribeLoss(reason);
    r_.lost.push_back(std::move(range));
  }

  // The subtree at `page`, `levels` high, whose keys lie in [low, high).
  Status Walk(std::uint32_t page, std::uint32_t levels, const std::uint8_t* low, const std::uint8_t* high) {
    if (page < format::kFirstDataPage || page >= seen_.size() || seen_[page]) {
      Lose(page, low, high, LostReason::kOutsideOrTwice);
      return kOk;
    }
    // Marked before the read, so the last pass skips a damaged page, and a child pointer back to
    // an ancestor ends as a loss, not a loop.
    seen_[page] = true;
    std::vector<std::uint8_t> node;
    // Damage returns kOk so that the sibling subtrees are still walked; only a failing sink stops
    // the walk.
    if (!ReadPage(page, &node)) {
      Lose(page, low, high, LostReason::kDamaged);
      return kOk;
    }
    const std::uint32_t count = Load16(node.data() + 2);
    const std::uint32_t k = r_.layout.key_length;
    if (levels == 1) {
      if (node[0] != format::kLeafPage || count > r_.layout.LeafCapacity()) {
        Lose(page, low, high, LostReason::kNotLeaf);
        return kOk;
      }
      const std::uint8_t* previous = nullptr;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = Record(node, i);
        const std::uint8_t* key = record + r_.layout.key_offset;
        // A record out of order or out of its bounds is not where a lookup finds it.
        if ((previous != nullptr && Compare(previous, key) >= 0) || (low != nullptr && Compare(key, low) < 0) ||
            (high != nullptr && Compare(key, high) >= 0))
          continue;
        // Only an accepted key moves this on: of 5, 9, 7, 10 the 7 is skipped and 10 is compared
        // with 9.
        previous = key;
        ++r_.reached;
        Status s = sink_(record, false);
        if (s != kOk) return s;
      }
      return kOk;
    }
    if (node[0] != format::kInnerPage || count > std::min<std::uint32_t>(r_.layout.InnerCapacity(), 0xFFFF)) {
      Lose(page, low, high, LostReason::kNotInner);
      return kOk;
    }
    // Keys 10 and 20 give three children: [low, 10), [10, 20) and [20, high). The bounds point
    // into this call's node, which outlives the calls below it.
    for (std::uint32_t i = 0; i <= count; ++i) {
      const std::uint8_t* child_low = i == 0 ? low : node.data() + format::InnerKeyOffset(k, i - 1);
      const std::uint8_t* child_high = i == count ? high : node.data() + format::InnerKeyOffset(k, i);
      Status s = Walk(Load32(node.data() + format::InnerChildOffset(k, i)), levels - 1, child_low, child_high);
      if (s != kOk) return s;
    }
    return kOk;
  }

  File& file_;
  const SalvageSink& sink_;
  SalvageReport& r_;
  std::uint32_t page_size_;
  RecoveryPlan plan_;
  format::Meta meta_;
  // Points into the slot images of plan_, so it is valid only as long as that is.
  std::map<std::uint32_t, const std::uint8_t*> overlay_;
  std::vector<bool> seen_;
};

}  // namespace

std::string DescribeLoss(LostReason reason) {
  switch (reason) {
    case LostReason::kNoHeight: return "the meta page gives no usable tree height";
    case LostReason::kNoMeta: return "no meta page, found or in the journal: no tree to follow";
    case LostReason::kOutsideOrTwice: return "the page is outside the tree or reached twice";
    case LostReason::kDamaged: return "the page is damaged or missing";
    case LostReason::kNotLeaf: return "not a leaf";
    case LostReason::kNotInner: return "not an inner page";
  }
  return "unreadable";
}

Status Salvage(FileSystem& fs, const std::string& path, const format::Layout& assumed, const SalvageSink& sink,
               SalvageReport* report) {
  std::unique_ptr<File> file;
  Status s = fs.Open(path, OpenMode::kReadOnly, &file);
  if (s != kOk) return s;
  std::vector<std::uint8_t> header(format::kMaxPageSize);
  std::size_t got = 0;
  // The page size is not known yet, so the largest is asked for; a smaller file just gives a
  // smaller count.
  if ((s = file->Read(0, header.data(), header.size(), &got)) != kOk) return s;
  s = format::DecodeHeader(header.data(), got, &report->layout);
  if (s == kNotAStoreFile) return s;
  report->header_sound = s == kOk;
  if (!report->header_sound) report->layout = assumed;
  Salvager salvager(*file, sink, report);
  return salvager.Run();
}

}  // namespace store
