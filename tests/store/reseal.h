#pragma once
// Seals pages of a store file image again after they were changed, as a writer would have
// sealed them: for tests and the fuzzer that craft files whose checksums hold, so that what
// lies past the checksums is tried too.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "store/engine/format.h"

namespace storetest {

// Seals `page` again: the images of a journal slot are sealed for the pages their entries
// name, and the entries and the slot's hash are made to agree with them.
inline void ResealPage(std::vector<std::uint8_t>& image, std::uint32_t page_size, std::uint32_t page) {
  namespace format = store::format;
  const auto at = [&](std::uint32_t p) { return image.data() + static_cast<std::size_t>(p) * page_size; };
  if (static_cast<std::size_t>(page + 1) * page_size > image.size()) return;
  for (std::uint32_t slot : {0u, 1u}) {
    const std::uint32_t header_page = format::SlotHeaderPage(slot);
    if (static_cast<std::size_t>(header_page + 1) * page_size > image.size()) break;
    std::uint8_t* header = at(header_page);
    const std::uint32_t count = std::min<std::uint32_t>(format::Load32(header + 16), format::kSlotImages);
    const std::uint32_t first = format::SlotFirstImagePage(slot, count);
    if (page != header_page && (page < first || page >= first + count)) continue;
    for (std::uint32_t i = 0; i < count && static_cast<std::size_t>(first + i + 1) * page_size <= image.size(); ++i) {
      std::uint8_t* entry = header + format::kSlotEntriesOffset + i * format::kSlotEntrySize;
      format::SealPage(at(first + i), page_size, format::Load32(entry));
      format::Store64(entry + 4, format::PageChecksum(at(first + i), page_size));
    }
    format::Store64(header + 24, format::SlotHash(format::Load64(header + 8), header, count));
    format::SealPage(header, page_size, header_page);
    return;
  }
  format::SealPage(at(page), page_size, page);
}

// Seals every page of a file whose header names a page size the store takes.
inline void ResealFile(std::vector<std::uint8_t>& image) {
  if (image.size() < 16) return;
  const std::uint32_t page_size = store::format::Load32(image.data() + 12);
  if (page_size < store::format::kMinPageSize || page_size > store::format::kMaxPageSize ||
      (page_size & (page_size - 1)) != 0)
    return;
  for (std::uint32_t page = 0; static_cast<std::size_t>(page + 1) * page_size <= image.size(); ++page)
    if (page != store::format::SlotHeaderPage(0) && page != store::format::SlotHeaderPage(1))
      ResealPage(image, page_size, page);
  // Slot headers last, so their entries agree with the images as sealed now.
  ResealPage(image, page_size, store::format::SlotHeaderPage(0));
  ResealPage(image, page_size, store::format::SlotHeaderPage(1));
}

}  // namespace storetest
