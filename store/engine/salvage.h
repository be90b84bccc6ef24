#pragma once
// What can still be read from a damaged store file, page by page, for the day the file is
// lost. Only reads: the file is never written, locked or recovered.
//
// Records come in two kinds:
//  - reached: through the tree as recovery would leave it (store/engine/recovery.h), every
//    leaf whose checksum and shape hold, in key order;
//  - stray: on a sound leaf page below the meta page's page count that the tree no longer
//    reaches (its parent was damaged). Such a page may be older than the record it once held
//    (a record deleted or rewritten since, its leaf split or merged away), so a caller takes a
//    stray record only where no reached record holds its key, and lists it apart. Pages past
//    the page count are never read for records: an operation that never committed may have
//    left leaf images there.
// What could not be read is given as key ranges: the bounds a damaged page's parent gave it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/engine/format.h"
#include "store/engine/os.h"

namespace store {

// Why a range of keys could not be read, for callers that word it themselves.
enum class LostReason : std::uint8_t {
  kNoHeight,        // the meta page gives no usable tree height
  kNoMeta,          // no meta page, found or in the journal
  kOutsideOrTwice,  // the page is outside the tree or reached twice
  kDamaged,         // the page is damaged or missing
  kNotLeaf,
  kNotInner,
};

struct LostRange {
  std::uint32_t page = 0;
  std::vector<std::uint8_t> low, high;  // empty: open at that end
  LostReason reason = LostReason::kDamaged;
  std::string why;  // in English, as DescribeLoss words it
};

// The salvage's own English words for a reason.
std::string DescribeLoss(LostReason reason);

struct SalvageReport {
  format::Layout layout;
  bool header_sound = false;
  bool meta_sound = false;  // a meta page, found or rebuilt from the journal, to walk the tree from
  std::uint64_t reached = 0;
  std::uint64_t stray = 0;
  std::vector<LostRange> lost;
};

// Called with each record (layout.record_length bytes); `stray` says which kind.
using SalvageSink = std::function<Status(const std::uint8_t* record, bool stray)>;

// Every reached record, in key order, then every stray one, leaf page by leaf page. With a
// damaged header, `assumed` gives the layout. kNotAStoreFile for a foreign file; the open's
// status when it cannot be opened; a sink's status other than kOk stops the walk and is
// returned.
Status Salvage(FileSystem& fs, const std::string& path, const format::Layout& assumed, const SalvageSink& sink,
               SalvageReport* report);

}  // namespace store
