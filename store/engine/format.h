#pragma once
// The on-disk layout of a store file (docs/store-format.md describes it in full).
//
//   page 0                 header: what the file is (page size, record length, key)
//   pages 1 .. S           journal slot 0: page images, then its slot header at page S
//   page S+1               meta: change counter, tree root, page count, free list
//   pages S+2 .. 2S+1      journal slot 1: its slot header at page S+2, then page images
//   pages 2S+2 ..          B+tree pages and free pages
// Each slot's header lies next to the meta page and its images grow away from it, so that
// a slot and the meta page's "in progress" mark go to the disk in one contiguous write.
//
// Every page ends with an 8-byte checksum of the rest of the page, seeded with the page's
// own number so that a page written to the wrong place is caught too. Numbers are
// little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/engine/status.h"

namespace store::format {

inline constexpr char kHeaderMagic[8] = {'T', 'V', 'K', 'S', 'T', 'O', 'R', 'E'};
inline constexpr char kMetaMagic[8] = {'T', 'V', 'K', 'M', 'E', 'T', 'A', '1'};
inline constexpr char kSlotMagic[8] = {'T', 'V', 'K', 'S', 'L', 'O', 'T', '1'};
inline constexpr std::uint32_t kVersion = 2;  // 2: 32-bit checksum lanes

inline constexpr std::uint32_t kHeaderPage = 0;
// Page images one journal slot holds. An operation touches at most 3 pages per tree level
// plus the meta page, so this bounds the tree height (kMaxHeight).
inline constexpr std::uint32_t kSlotImages = 36;
inline constexpr std::uint32_t kSlotPages = 1 + kSlotImages;
inline constexpr std::uint32_t kMetaPage = 1 + kSlotPages;
inline constexpr std::uint32_t kFirstDataPage = kMetaPage + 1 + kSlotPages;
inline constexpr std::uint32_t kMaxHeight = 10;

inline constexpr std::size_t kChecksumSize = 8;
inline constexpr std::uint32_t kMinPageSize = 512;
inline constexpr std::uint32_t kMaxPageSize = 4096;

// Key flags this store honours: modifiable, and binary (compared as bytes like strings).
inline constexpr std::uint16_t kKeyModifiable = 0x0002;
inline constexpr std::uint16_t kKeyBinary = 0x0004;
inline constexpr std::uint16_t kSupportedKeyFlags = kKeyModifiable | kKeyBinary;
// File flags: data compression is accepted and records are kept uncompressed.
inline constexpr std::uint16_t kFileCompression = 0x0008;
inline constexpr std::uint16_t kSupportedFileFlags = kFileCompression;

// Page kinds, the first byte of every tree or free page.
inline constexpr std::uint8_t kLeafPage = 1;
inline constexpr std::uint8_t kInnerPage = 2;
inline constexpr std::uint8_t kFreePage = 3;
// Leaf: kind, u16 count at 2, records from 8. Inner: kind, u16 key count at 2, child 0 at 8,
// then (key, child) pairs from 12. Free: kind, next free page at 8.
inline constexpr std::size_t kNodeHeader = 8;
inline std::size_t InnerChildOffset(std::uint32_t key_length, std::uint32_t i) {
  return kNodeHeader + static_cast<std::size_t>(i) * (key_length + 4);
}
inline std::size_t InnerKeyOffset(std::uint32_t key_length, std::uint32_t i) {
  return kNodeHeader + 4 + static_cast<std::size_t>(i) * (key_length + 4);
}

inline std::uint16_t Load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Load64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Load32(p)) | (static_cast<std::uint64_t>(Load32(p + 4)) << 32);
}
inline void Store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Store64(std::uint8_t* p, std::uint64_t v) {
  Store32(p, static_cast<std::uint32_t>(v));
  Store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// 64-bit checksum: eight 32-bit multiply-rotate lanes over 4-byte words, folded into 64 bits,
// then 8-byte steps for the tail. Each step is a bijection
// of the lane, so any change confined to one word always changes the result.
// Computed with AVX2 where the processor has it, in plain registers elsewhere: the same value.
std::uint64_t Checksum(const std::uint8_t* data, std::size_t length, std::uint64_t seed);
std::uint64_t PortableChecksum(const std::uint8_t* data, std::size_t length, std::uint64_t seed);
bool ChecksumUsesAvx2();

// Seals a page: writes the checksum of its first page_size-8 bytes into its last 8.
void SealPage(std::uint8_t* page, std::uint32_t page_size, std::uint32_t page_number);
bool PageIsSealed(const std::uint8_t* page, std::uint32_t page_size, std::uint32_t page_number);
inline std::uint64_t PageChecksum(const std::uint8_t* page, std::uint32_t page_size) {
  return Load64(page + page_size - kChecksumSize);
}

// What Create was asked for, checked; and what page 0 records.
struct Layout {
  std::uint32_t page_size = 0;
  std::uint32_t record_length = 0;
  std::uint32_t key_offset = 0;  // from the record's first byte, counted from 0
  std::uint32_t key_length = 0;
  std::uint16_t key_flags = 0;
  std::uint16_t file_flags = 0;

  std::uint32_t LeafCapacity() const {
    return static_cast<std::uint32_t>((page_size - kNodeHeader - kChecksumSize) / record_length);
  }
  std::uint32_t InnerCapacity() const {  // keys per inner page
    return static_cast<std::uint32_t>((page_size - kNodeHeader - 4 - kChecksumSize) / (key_length + 4));
  }
};

// Parses the 32-byte creation block (a file part and one key part) into a Layout.
Status ParseCreationBlock(const std::uint8_t* block, std::size_t length, Layout* layout);
// Page 0 for a layout, and back. DecodeHeader answers kNotAStoreFile for a foreign file and
// kIoError for a damaged header.
void EncodeHeader(const Layout& layout, std::uint8_t* page);
Status DecodeHeader(const std::uint8_t* page, std::size_t length, Layout* layout);

struct Meta {
  std::uint64_t sequence = 0;     // operations committed since Create
  std::uint64_t in_progress = 0;  // sequence of an operation being written, else 0
  std::uint32_t root = 0;
  std::uint32_t height = 1;  // 1: the root is a leaf
  std::uint32_t page_count = 0;
  std::uint32_t free_head = 0;
  std::uint64_t record_count = 0;
};
inline constexpr std::size_t kMetaPrefix = 24;  // magic, sequence, in_progress
void EncodeMeta(const Meta& meta, std::uint8_t* page, std::uint32_t page_size);
bool DecodeMeta(const std::uint8_t* page, std::uint32_t page_size, Meta* meta);

// Journal slot header: magic, sequence at 8, image count at 16, hash of the entries at 24,
// then one entry per image: page number (4), checksum of the image (8).
inline constexpr std::size_t kSlotEntriesOffset = 32;
inline constexpr std::size_t kSlotEntrySize = 12;
inline std::uint64_t SlotHash(std::uint64_t sequence, const std::uint8_t* header, std::uint32_t count) {
  return Checksum(header + kSlotEntriesOffset, count * kSlotEntrySize, sequence ^ count);
}

inline std::uint32_t SlotHeaderPage(std::uint32_t slot) { return slot == 0 ? kMetaPage - 1 : kMetaPage + 1; }
// Where a slot holding `count` images keeps the first of them.
inline std::uint32_t SlotFirstImagePage(std::uint32_t slot, std::uint32_t count) {
  return slot == 0 ? kMetaPage - 1 - count : kMetaPage + 2;
}
inline bool IsJournalPage(std::uint32_t page) {
  return page != kHeaderPage && page != kMetaPage && page < kFirstDataPage;
}

// Entry i of a slot header: the page number and its image's checksum.
inline std::uint32_t SlotEntryPage(const std::uint8_t* header, std::uint32_t i) {
  return Load32(header + kSlotEntriesOffset + i * kSlotEntrySize);
}
inline std::uint64_t SlotEntryChecksum(const std::uint8_t* header, std::uint32_t i) {
  return Load64(header + kSlotEntriesOffset + i * kSlotEntrySize + 4);
}

struct SlotHeader {
  std::uint64_t sequence = 0;
  std::uint32_t count = 0;
};
// A header page read from SlotHeaderPage(slot): sealed, its magic, a sequence of the slot's
// parity, 1 to kSlotImages images and the entries' hash. False for a torn or stale header.
bool DecodeSlotHeader(const std::uint8_t* page, std::uint32_t page_size, std::uint32_t slot,
                      SlotHeader* header);
// Image i of a decoded slot: it names neither the header nor a journal page, matches its
// entry's checksum and is sealed for the page it names; a meta image must hold the slot's
// sequence, not in progress (`is_meta` says it is one).
bool SlotImageIsSound(const std::uint8_t* header, std::uint32_t i, const std::uint8_t* image,
                      std::uint32_t page_size, std::uint64_t sequence, bool* is_meta);

}  // namespace store::format
