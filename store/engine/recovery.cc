#include "store/engine/recovery.h"

#include <cstring>

namespace store {
namespace {

using format::Load64;

// Reads one journal slot; false for a torn, stale or unsound one. Replay writes nowhere but
// inside the file it stands for: no page past its page count, and none far past the end of
// the file (only what an operation added may lie beyond it).
bool LoadSlot(File& file, std::uint32_t page_size, std::uint32_t slot, std::uint64_t page_limit,
              RecoveryPlan::Slot* image) {
  const std::uint32_t first = format::SlotHeaderPage(slot);
  std::vector<std::uint8_t> header(page_size);
  std::size_t got = 0;
  format::SlotHeader decoded;
  if (file.Read(static_cast<std::uint64_t>(first) * page_size, header.data(), page_size, &got) != kOk ||
      got != page_size || !format::DecodeSlotHeader(header.data(), page_size, slot, &decoded))
    return false;
  const std::uint64_t sequence = decoded.sequence;
  const std::uint32_t count = decoded.count;
  image->sequence = sequence;
  image->pages.resize(count);
  image->images.resize(static_cast<std::size_t>(count) * page_size);
  if (file.Read(static_cast<std::uint64_t>(format::SlotFirstImagePage(slot, count)) * page_size, image->images.data(),
                image->images.size(), &got) != kOk ||
      got != image->images.size())
    return false;
  bool has_meta = false;
  format::Meta m;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* img = image->images.data() + static_cast<std::size_t>(i) * page_size;
    bool is_meta = false;
    if (!format::SlotImageIsSound(header.data(), i, img, page_size, sequence, &is_meta)) return false;
    if (is_meta) {
      image->meta_index = i;
      if (!format::DecodeMeta(img, page_size, &m)) return false;
      has_meta = true;
    }
    image->pages[i] = format::SlotEntryPage(header.data(), i);
  }
  if (!has_meta || m.page_count > page_limit) return false;
  for (std::uint32_t page : image->pages)
    if (page >= m.page_count) return false;
  return true;
}

bool HoldsImage(File& file, std::uint32_t page_size, std::uint32_t page_number, const std::uint8_t* image,
                std::vector<std::uint8_t>& scratch) {
  std::size_t got = 0;
  scratch.resize(page_size);
  return file.Read(static_cast<std::uint64_t>(page_number) * page_size, scratch.data(), page_size, &got) == kOk &&
         got == page_size && std::memcmp(scratch.data(), image, page_size) == 0;
}

}  // namespace

void MetaWords(const std::uint8_t* page, std::uint64_t* sequence, std::uint64_t* in_progress) {
  const bool whole = std::memcmp(page, format::kMetaMagic, 8) == 0;
  *sequence = whole ? Load64(page + 8) : 0;
  *in_progress = whole ? Load64(page + 16) : 1;
}

Status PlanRecovery(File& file, std::uint32_t page_size, RecoveryPlan* plan) {
  plan->disk.assign(page_size, 0);
  std::size_t got = 0;
  Status s = file.Read(static_cast<std::uint64_t>(format::kMetaPage) * page_size, plan->disk.data(), page_size, &got);
  if (s != kOk) return s;
  format::Meta disk;
  const bool meta_valid = got == page_size && format::DecodeMeta(plan->disk.data(), page_size, &disk);
  plan->disk_meta_sound = meta_valid;
  MetaWords(plan->disk.data(), &plan->words_sequence, &plan->words_in_progress);

  // A slot past what the meta page stands for was cut off from its "in progress" mark (a
  // kill can stop the one write that carries both part-way): that operation never began as
  // far as anyone can tell, and other opens may already have read the file without it.
  // Only a damaged meta page leaves the slots to speak for themselves.
  std::uint64_t limit = UINT64_MAX;
  if (meta_valid) limit = disk.in_progress != 0 ? disk.in_progress : disk.sequence;
  std::uint64_t size = 0;
  if ((s = file.Size(&size)) != kOk) return s;
  const std::uint64_t page_limit = size / page_size + format::kSlotImages;
  for (std::uint32_t i = 0; i < 2; ++i) {
    plan->slots[i].whole = LoadSlot(file, page_size, i, page_limit, &plan->slots[i]);
    plan->slots[i].usable = plan->slots[i].whole && plan->slots[i].sequence <= limit;
  }
  const bool valid[2] = {plan->slots[0].usable, plan->slots[1].usable};
  const RecoveryPlan::Slot* newest = nullptr;
  const RecoveryPlan::Slot* older = nullptr;
  if (valid[0] && valid[1]) {
    newest = plan->slots[0].sequence > plan->slots[1].sequence ? &plan->slots[0] : &plan->slots[1];
    older = newest == &plan->slots[0] ? &plan->slots[1] : &plan->slots[0];
    if (older->sequence + 1 != newest->sequence) older = nullptr;
  } else if (valid[0] || valid[1]) {
    newest = valid[0] ? &plan->slots[0] : &plan->slots[1];
  }

  // Ends on the newest slot: the pages of the slot before it that it did not rewrite (after
  // a power failure its in-place writes may be lost too), then its own, then its meta page.
  const auto forward = [&] {
    plan->forward = true;
    plan->target = newest->sequence;
    for (const RecoveryPlan::Slot* slot : {older, newest}) {
      if (slot == nullptr) continue;
      for (std::size_t i = 0; i < slot->pages.size(); ++i)
        if (slot->pages[i] != format::kMetaPage) plan->pages[slot->pages[i]] = slot->images.data() + i * page_size;
    }
    plan->meta.assign(newest->images.data() + newest->meta_index * page_size,
                      newest->images.data() + (newest->meta_index + 1) * page_size);
  };
  if (meta_valid && disk.in_progress != 0) {
    if (newest != nullptr && newest->sequence == disk.in_progress) {
      forward();  // the operation's journal is whole: it stands
    } else {
      // Its journal never became whole, so none of its pages was written in place: the file
      // is as the operation before it left it, whose slot (or, failing that, the fields the
      // mark kept) gives the meta page back.
      plan->target = disk.in_progress - 1;
      if (newest != nullptr && newest->sequence == plan->target) {
        older = nullptr;
        forward();
        plan->forward = false;
      } else {
        format::Meta back = disk;
        back.sequence = plan->target;
        back.in_progress = 0;
        plan->meta.resize(page_size);
        format::EncodeMeta(back, plan->meta.data(), page_size);
      }
    }
  } else if (meta_valid) {
    // With a sound meta page past the newest readable slot, the slot of the last operation
    // is the one that is unreadable and its in-place writes are what we have: replaying an
    // older slot would roll part of the file back.
    plan->target = disk.sequence;
    if (newest != nullptr && newest->sequence == disk.sequence) forward();
  } else if (newest != nullptr) {
    forward();
  } else {
    return kIoError;  // no meta page and no journal to rebuild it from
  }
  if (plan->meta.empty()) plan->meta = plan->disk;

  // What differs from the file: only that is written (or, read-only, read instead).
  std::vector<std::uint8_t> scratch;
  for (const auto& [number, image] : plan->pages)
    if (!HoldsImage(file, page_size, number, image, scratch)) plan->missing.emplace_back(number, image);
  return kOk;
}

}  // namespace store
