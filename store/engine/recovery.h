#pragma once
// What recovery does to a store file, decided once, from the file as it lies, without
// writing: the pager carries the plan out (or, read-only, reads through it), and the check
// judges the file as the plan leaves it. Keeping one decision means the check can never
// call damage what the next open repairs, nor promise a repair the open will not make.
//
// The plan keeps pointers into its own slot images: it is neither copied nor moved.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"

namespace store {

struct RecoveryPlan {
  // One journal slot as read from the file.
  struct Slot {
    bool whole = false;   // read whole and sound
    bool usable = false;  // whole, and not past what the meta page stands for
    std::uint64_t sequence = 0;
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> images;  // pages.size() pages, in order
    std::size_t meta_index = 0;
  };

  RecoveryPlan() = default;
  RecoveryPlan(const RecoveryPlan&) = delete;
  RecoveryPlan& operator=(const RecoveryPlan&) = delete;

  Slot slots[2];
  std::vector<std::uint8_t> disk;  // the meta page as found
  bool disk_meta_sound = false;
  std::uint64_t words_sequence = 0, words_in_progress = 0;  // its sequence and mark, by MetaWords
  // The committed state recovery ends on: rolled forward to a whole journal slot, or back to
  // the operation before one that never became whole.
  std::uint64_t target = 0;
  bool forward = false;  // ends on the newest slot's operation
  std::map<std::uint32_t, const std::uint8_t*> pages;                  // images recovery puts in place
  std::vector<std::pair<std::uint32_t, const std::uint8_t*>> missing;  // those not in place yet
  std::vector<std::uint8_t> meta;                                      // the meta page to end on

  // Recovery would write something: a page not in place, or a meta page other than the one found.
  bool Pending() const { return !missing.empty() || meta != disk; }
};

// The meta page's sequence and "in progress" mark as they lie in `page`; a page whose magic is
// not whole counts as busy (mark 1), like a writer's half-written one.
void MetaWords(const std::uint8_t* page, std::uint64_t* sequence, std::uint64_t* in_progress);

// Reads the meta page and both journal slots of `file` and decides. kIoError when the meta
// page is damaged and no slot holds one to rebuild it from; a read's status when the file
// cannot be read.
Status PlanRecovery(File& file, std::uint32_t page_size, RecoveryPlan* plan);

}  // namespace store
