#include "store/engine/check.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace store {
namespace {

using format::Load16;
using format::Load32;

// How long a writer may keep the meta page marked before the check calls it stopped: a
// commit holds the mark for a few writes and one sync.
constexpr int kAttempts = 200;
constexpr auto kPause = std::chrono::milliseconds(10);

class Checker {
 public:
  Checker(File& file, CheckReport* report) : file_(file), r_(*report) {}

  // One pass over the file as it lies now. False when the file cannot be read at all.
  Status Run() {
    Status s = CheckHeader();
    if (s != kOk || !r_.header_sound) return s;
    page_size_ = r_.layout.page_size;
    CheckMeta();
    // After the meta page: a commit makes room in the file before its meta page says so.
    if ((s = file_.Size(&r_.file_size)) != kOk) return s;
    if (r_.file_size % page_size_ != 0)
      Problem(kNoPage, "the file's size, " + std::to_string(r_.file_size) +
                           " bytes, is not a whole number of pages");
    CheckSlots();
    if (!r_.meta_sound) return kOk;
    if (static_cast<std::uint64_t>(r_.meta.page_count) * page_size_ > r_.file_size)
      Problem(format::kMetaPage, "the meta page counts " + std::to_string(r_.meta.page_count) +
                                     " pages; the file holds " +
                                     std::to_string(r_.file_size / page_size_));
    seen_.assign(r_.meta.page_count, false);
    Walk(r_.meta.root, r_.meta.height, nullptr, nullptr, kNoPage);
    if (r_.records != r_.meta.record_count)
      Problem(format::kMetaPage, "the meta page counts " + std::to_string(r_.meta.record_count) +
                                     " records; the leaves hold " + std::to_string(r_.records));
    CheckFreeList();
    for (std::uint32_t p = format::kFirstDataPage; p < r_.meta.page_count; ++p)
      if (!seen_[p]) Problem(p, "neither in the tree nor on the free list");
    return kOk;
  }

 private:
  void Problem(std::uint32_t page, std::string what) {
    if (r_.problems.size() >= kMaxProblems) {
      r_.problems_cut = true;
      return;
    }
    r_.problems.push_back({page, std::move(what)});
  }

  // Reads one whole page; false (and a problem) when it is short or its checksum is wrong.
  bool ReadPage(std::uint32_t page, std::vector<std::uint8_t>* buffer, bool report = true) {
    buffer->resize(page_size_);
    std::size_t got = 0;
    if (file_.Read(static_cast<std::uint64_t>(page) * page_size_, buffer->data(), page_size_, &got) != kOk ||
        got != page_size_) {
      if (report) Problem(page, "lies past the end of the file");
      return false;
    }
    if (!format::PageIsSealed(buffer->data(), page_size_, page)) {
      if (report) Problem(page, "its checksum does not match");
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
      Problem(format::kHeaderPage, "the header is damaged (its checksum or its values)");
      return kOk;
    }
    r_.header_sound = true;
    return kOk;
  }

  void CheckMeta() {
    std::vector<std::uint8_t> page;
    r_.meta_sound = ReadPage(format::kMetaPage, &page, false) &&
                    format::DecodeMeta(page.data(), page_size_, &r_.meta);
    if (!r_.meta_sound) {
      Problem(format::kMetaPage, "the meta page is damaged");
      return;
    }
    r_.writer_stopped = r_.meta.in_progress != 0;
  }

  void CheckSlots() {
    // Recovery keeps only slots up to what a sound meta page stands for.
    const std::uint64_t limit = !r_.meta_sound          ? UINT64_MAX
                                : r_.meta.in_progress != 0 ? r_.meta.in_progress
                                                           : r_.meta.sequence;
    const SlotState* newest = nullptr;
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
      SlotState& state = r_.slots[slot];
      LoadSlot(slot, &state);
      state.past_meta = state.valid && state.sequence > limit;
      if (state.valid && !state.past_meta && (newest == nullptr || state.sequence > newest->sequence))
        newest = &state;
    }
    if (!r_.meta_sound) {
      r_.recovery_pending = newest != nullptr;
      if (newest == nullptr) Problem(format::kMetaPage, "no journal slot holds a meta page to rebuild it from");
      return;
    }
    // As recovery decides: a marked meta page, or a newest operation not wholly in place.
    r_.recovery_pending = r_.meta.in_progress != 0 ||
                          (newest != nullptr && newest->sequence == r_.meta.sequence && !newest->in_place);
  }

  void LoadSlot(std::uint32_t slot, SlotState* state) {
    std::vector<std::uint8_t> header;
    format::SlotHeader decoded;
    if (!ReadPage(format::SlotHeaderPage(slot), &header, false) ||
        !format::DecodeSlotHeader(header.data(), page_size_, slot, &decoded))
      return;
    const std::uint32_t first = format::SlotFirstImagePage(slot, decoded.count);
    bool has_meta = false;
    bool in_place = true;
    std::vector<std::uint8_t> image, current;
    for (std::uint32_t i = 0; i < decoded.count; ++i) {
      std::size_t got = 0;
      image.resize(page_size_);
      if (file_.Read(static_cast<std::uint64_t>(first + i) * page_size_, image.data(), page_size_, &got) != kOk ||
          got != page_size_)
        return;
      bool is_meta = false;
      if (!format::SlotImageIsSound(header.data(), i, image.data(), page_size_, decoded.sequence, &is_meta))
        return;
      has_meta = has_meta || is_meta;
      const std::uint32_t page = format::SlotEntryPage(header.data(), i);
      current.resize(page_size_);
      if (file_.Read(static_cast<std::uint64_t>(page) * page_size_, current.data(), page_size_, &got) != kOk ||
          got != page_size_ || current != image)
        in_place = false;
    }
    state->valid = has_meta;
    state->sequence = decoded.sequence;
    state->images = decoded.count;
    state->in_place = in_place;
  }

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    return std::memcmp(a, b, r_.layout.key_length);
  }

  // Marks a page as reached from `from`; false (and a problem) when it cannot be part of the
  // tree or the free list.
  bool Reach(std::uint32_t page, std::uint32_t from, const char* role) {
    const std::uint32_t where = from == kNoPage ? format::kMetaPage : from;
    if (page < format::kFirstDataPage || page >= r_.meta.page_count) {
      Problem(where, std::string(role) + " " + std::to_string(page) + " is outside the tree's pages");
      return false;
    }
    if (seen_[page]) {
      Problem(where, std::string(role) + " " + std::to_string(page) + " is reached a second time");
      return false;
    }
    seen_[page] = true;
    return true;
  }

  // Checks the subtree at `page`, `levels` high, whose keys must lie in [low, high) (a null
  // bound is open).
  void Walk(std::uint32_t page, std::uint32_t levels, const std::uint8_t* low,
            const std::uint8_t* high, std::uint32_t parent) {
    if (!Reach(page, parent, parent == kNoPage ? "the root" : "child page")) return;
    std::vector<std::uint8_t> node;
    if (!ReadPage(page, &node)) return;
    const std::uint8_t kind = node[0];
    const std::uint32_t count = Load16(node.data() + 2);
    const std::uint32_t k = r_.layout.key_length;
    const auto in_bounds = [&](const std::uint8_t* key, std::uint32_t i, const char* what) {
      if (low != nullptr && Compare(key, low) < 0)
        Problem(page, std::string(what) + " " + std::to_string(i) + " lies below its parent's bound");
      if (high != nullptr && Compare(key, high) >= 0)
        Problem(page, std::string(what) + " " + std::to_string(i) + " lies at or above its parent's bound");
    };
    if (levels == 1) {
      if (kind != format::kLeafPage) {
        Problem(page, "a leaf was expected; the page is of kind " + std::to_string(kind));
        return;
      }
      ++r_.leaf_pages;
      if (count > r_.layout.LeafCapacity()) {
        Problem(page, "holds " + std::to_string(count) + " records; a leaf has room for " +
                          std::to_string(r_.layout.LeafCapacity()));
        return;
      }
      if (count == 0 && parent != kNoPage) Problem(page, "an empty leaf below the root");
      r_.records += count;
      const std::uint8_t* previous = nullptr;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* key = node.data() + format::kNodeHeader +
                                  static_cast<std::size_t>(i) * r_.layout.record_length + r_.layout.key_offset;
        if (previous != nullptr && Compare(previous, key) >= 0)
          Problem(page, "record " + std::to_string(i) + " is out of key order");
        in_bounds(key, i, "record");
        previous = key;
      }
      return;
    }
    if (kind != format::kInnerPage) {
      Problem(page, "an inner page was expected; the page is of kind " + std::to_string(kind));
      return;
    }
    ++r_.inner_pages;
    const std::uint32_t capacity = std::min<std::uint32_t>(r_.layout.InnerCapacity(), 0xFFFF);
    if (count > capacity) {
      Problem(page, "holds " + std::to_string(count) + " keys; an inner page has room for " +
                        std::to_string(capacity));
      return;
    }
    // Child i holds the keys from key i-1 up to, not including, key i.
    const auto key_at = [&](std::uint32_t i) { return node.data() + format::InnerKeyOffset(k, i); };
    const auto child_at = [&](std::uint32_t i) { return Load32(node.data() + format::InnerChildOffset(k, i)); };
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i > 0 && Compare(key_at(i - 1), key_at(i)) >= 0)
        Problem(page, "key " + std::to_string(i) + " is out of order");
      in_bounds(key_at(i), i, "key");
    }
    for (std::uint32_t i = 0; i <= count; ++i)
      Walk(child_at(i), levels - 1, i == 0 ? low : key_at(i - 1), i == count ? high : key_at(i), page);
  }

  void CheckFreeList() {
    std::uint32_t from = kNoPage;
    std::vector<std::uint8_t> page;
    for (std::uint32_t p = r_.meta.free_head; p != 0;) {
      if (!Reach(p, from, from == kNoPage ? "the free list's head" : "next free page")) return;
      if (!ReadPage(p, &page)) return;
      if (page[0] != format::kFreePage) {
        Problem(p, "on the free list, but of kind " + std::to_string(page[0]));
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
  std::vector<bool> seen_;
};

// The meta page's sequence and mark as they lie now; a page that does not decode counts as
// marked, like a writer's half-written one.
void MetaState(File& file, std::uint32_t page_size, std::uint64_t* sequence, bool* marked) {
  std::vector<std::uint8_t> page(page_size);
  std::size_t got = 0;
  format::Meta meta;
  if (file.Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size, page.data(), page_size, &got) != kOk ||
      got != page_size || !format::DecodeMeta(page.data(), page_size, &meta)) {
    *sequence = 0;
    *marked = true;
    return;
  }
  *sequence = meta.sequence;
  *marked = meta.in_progress != 0;
}

}  // namespace

Status CheckFile(FileSystem& fs, const std::string& path, CheckReport* report) {
  std::unique_ptr<File> file;
  Status s = fs.Open(path, OpenMode::kReadOnly, &file);
  if (s != kOk) return s;
  // Without the lock, a pass counts only when the meta page showed the same committed state
  // before and after it: a commit marks the meta page before it writes any page in place.
  for (int attempt = 1;; ++attempt) {
    CheckReport pass;
    Checker checker(*file, &pass);
    if ((s = checker.Run()) != kOk) return s;
    const bool last = attempt == kAttempts;
    if (!pass.header_sound) {
      *report = std::move(pass);
      return kOk;
    }
    std::uint64_t sequence = 0;
    bool marked = false;
    MetaState(*file, pass.layout.page_size, &sequence, &marked);
    const bool steady = pass.meta_sound && !pass.writer_stopped && !marked && sequence == pass.meta.sequence;
    if (steady || last) {
      *report = std::move(pass);
      return kOk;
    }
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace store
