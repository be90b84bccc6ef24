/*
 * Turns a store file's pages into structures and back, and decides whether bytes read from disk
 * count as a page at all. Everything rests on one 64-bit checksum kept at a page's end and seeded
 * with the page number: encoders fill a page and seal it last, decoders check seal and ranges
 * before filling the caller's structure. ParseCreationBlock yields the Layout that EncodeHeader
 * writes and DecodeHeader reads back; its page size is then an argument to the meta and slot
 * decoders. The only shared state is a processor flag, which picks the checksum's implementation
 * but not its value.
 */
#include "store/engine/format.h"

#include <initializer_list>

// 64-bit Windows aligns the stack to 16 bytes only, and GCC there cannot align it further: an
// unoptimized build would spill the 32-byte values to it with aligned moves and fault.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && (!defined(_WIN64) || defined(__OPTIMIZE__))
#include <immintrin.h>
// Says only that the compiler can build the AVX2 version; whether it runs is decided at run time
// by kHasAvx2.
#define STORE_CHECKSUM_AVX2 1
#endif

namespace store::format {
namespace {

// These constants, the rotation counts and the lane count are part of the file format: change one
// and the pages already on disk no longer match their checksums. The multipliers are odd, so
// multiplying by them modulo a power of two loses no information.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint32_t kLanePrime = 0x9E3779B1u;
constexpr std::size_t kLanes = 8;

// The count must lie in 1 to 63 (1 to 31 below), since a shift by the full width is undefined.
inline std::uint64_t Rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
inline std::uint32_t Rotl32(std::uint32_t v, int r) { return (v << r) | (v >> (32 - r)); }
// For a fixed lane, different words give different results, and the later steps keep them apart. A
// change confined to one input word therefore always changes the checksum.
inline std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
  return Rotl(lane ^ word, 31) * kPrime1;
}
// The bulk of a page goes through 32-bit lanes: the 32-bit build, which real installations
// run, does a 32-bit multiply in one instruction and a 64-bit one in about five.
inline std::uint32_t Step32(std::uint32_t lane, std::uint32_t word) {
  return Rotl32(lane ^ word, 13) * kLanePrime;
}
inline std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);  // hosts are little-endian (x86); the value is only compared
  return w;
}
inline std::uint32_t Word32(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Even lanes take the seed's low half, odd lanes its high half, and the added multiple keeps lanes
// with the same half apart. With seed 5, lane 0 starts at 5 + kLanePrime, lane 1 at 2 * kLanePrime
// and lane 2 at 5 + 3 * kLanePrime, modulo 2^32.
inline std::uint32_t LaneStart(std::uint64_t seed, std::uint32_t j) {
  return static_cast<std::uint32_t>(seed >> (j % 2 * 32)) + (j + 1) * kLanePrime;
}

// The lanes folded into 64 bits, then the tail from byte `i` on.
std::uint64_t Finish(const std::uint32_t (&lanes)[kLanes], const std::uint8_t* data, std::size_t i,
                     std::size_t length, std::uint64_t seed) {
  // Mixing in the length tells apart inputs that differ only in trailing zero bytes.
  std::uint64_t h = (length * kPrime2) ^ seed;
  for (std::uint32_t l : lanes) h = Rotl(h ^ l, 27) * kPrime1;
  // `i` arrives as a multiple of 32. For a length of 100 the lanes took 96 bytes, no 8-byte word
  // fits, and the last 4 go in one by one; for 4088 they took 4064, leaving three words.
  for (; i + 8 <= length; i += 8) h = Step(h, Word(data + i));
  for (; i < length; ++i) h = Step(h, data[i]);
  // Multiplication carries changes only upwards, so these shifts bring the high bits back down
  // into the low ones.
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  return h;
}

#ifdef STORE_CHECKSUM_AVX2
// The eight lanes side by side in one AVX2 register: about twice as fast as eight plain
// registers, on 32-bit hosts too. Nothing vector-sized touches the stack: 64-bit Windows
// does not align it for such values.
__attribute__((target("avx2"))) std::uint64_t ChecksumAvx2(const std::uint8_t* data, std::size_t length,
                                                         std::uint64_t seed) {
  // Must give the same value as PortableChecksum for every input, because a file sealed on one
  // machine is checked on another. _mm256_setr_epi32 puts its first argument in the lowest
  // element, so lane 0 meets the first four bytes of each block.
  __m256i lanes = _mm256_setr_epi32(
      static_cast<int>(LaneStart(seed, 0)), static_cast<int>(LaneStart(seed, 1)), static_cast<int>(LaneStart(seed, 2)),
      static_cast<int>(LaneStart(seed, 3)), static_cast<int>(LaneStart(seed, 4)), static_cast<int>(LaneStart(seed, 5)),
      static_cast<int>(LaneStart(seed, 6)), static_cast<int>(LaneStart(seed, 7)));
  const __m256i prime = _mm256_set1_epi32(static_cast<int>(kLanePrime));
  std::size_t i = 0;
  for (; i + 4 * kLanes <= length; i += 4 * kLanes) {
    __m256i v = _mm256_xor_si256(lanes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i)));
    // AVX2 has no 32-bit rotate: left by 13 and right by 19 (32 - 13) together make the one in
    // Step32.
    v = _mm256_or_si256(_mm256_slli_epi32(v, 13), _mm256_srli_epi32(v, 19));
    lanes = _mm256_mullo_epi32(v, prime);
  }
  const std::uint32_t out[kLanes] = {
      static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 0)), static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 1)),
      static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 2)), static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 3)),
      static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 4)), static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 5)),
      static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 6)), static_cast<std::uint32_t>(_mm256_extract_epi32(lanes, 7))};
  _mm256_zeroupper();  // plain SSE code runs at full speed again
  return Finish(out, data, i, length, seed);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Set during static initialisation. A Checksum call from an earlier initialiser would see false
// and take the portable path, with the same result.
const bool kHasAvx2 = HasAvx2();
#endif

}  // namespace

// GCC would pack the eight lanes into SSE2 registers, which have no 32-bit multiply or
// rotate: several times slower than plain registers.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
std::uint64_t PortableChecksum(const std::uint8_t* data, std::size_t length, std::uint64_t seed) {
  // The lanes are named, not an array: GCC then keeps all eight in registers.
  std::uint32_t a = LaneStart(seed, 0), b = LaneStart(seed, 1), c = LaneStart(seed, 2), d = LaneStart(seed, 3);
  std::uint32_t e = LaneStart(seed, 4), f = LaneStart(seed, 5), g = LaneStart(seed, 6), k = LaneStart(seed, 7);
  std::size_t i = 0;
  // Each round takes 32 bytes, four per lane; a shorter input skips the loop and is left wholly to
  // Finish.
  for (; i + 4 * kLanes <= length; i += 4 * kLanes) {
    a = Step32(a, Word32(data + i));
    b = Step32(b, Word32(data + i + 4));
    c = Step32(c, Word32(data + i + 8));
    d = Step32(d, Word32(data + i + 12));
    e = Step32(e, Word32(data + i + 16));
    f = Step32(f, Word32(data + i + 20));
    g = Step32(g, Word32(data + i + 24));
    k = Step32(k, Word32(data + i + 28));
  }
  return Finish({a, b, c, d, e, f, g, k}, data, i, length, seed);
}

bool ChecksumUsesAvx2() {
#ifdef STORE_CHECKSUM_AVX2
  return kHasAvx2;
#else
  return false;
#endif
}

std::uint64_t Checksum(const std::uint8_t* data, std::size_t length, std::uint64_t seed) {
#ifdef STORE_CHECKSUM_AVX2
  // Below 32 bytes no lane would be stepped, so the vector version would gain nothing.
  if (kHasAvx2 && length >= 4 * kLanes) return ChecksumAvx2(data, length, seed);
#endif
  return PortableChecksum(data, length, seed);
}

// Must be the last write to a page, as any later change breaks the seal. Seeding with the page
// number makes an intact page fail when it turns up at another page's place.
void SealPage(std::uint8_t* page, std::uint32_t page_size, std::uint32_t page_number) {
  Store64(page + page_size - kChecksumSize, Checksum(page, page_size - kChecksumSize, page_number));
}

bool PageIsSealed(const std::uint8_t* page, std::uint32_t page_size, std::uint32_t page_number) {
  return Load64(page + page_size - kChecksumSize) ==
         Checksum(page, page_size - kChecksumSize, page_number);
}

// Checks the caller's block and fills `layout` only on kOk. With several faults in one block, the
// order of the tests decides which status is returned.
Status ParseCreationBlock(const std::uint8_t* block, std::size_t length, Layout* layout) {
  if (length < 32) return kDataBufferTooShort;
  const std::uint32_t record_length = Load16(block + 0);
  const std::uint32_t page_size = Load16(block + 2);
  const std::uint32_t keys = Load16(block + 4);
  const std::uint16_t file_flags = Load16(block + 10);
  const std::uint32_t key_position = Load16(block + 16);
  const std::uint32_t key_length = Load16(block + 18);
  const std::uint16_t key_flags = Load16(block + 20);
  const std::uint8_t extended_type = block[26];

  if (keys != 1) return kNumberOfKeys;
  // A power of two has a single bit set, so `n & (n - 1)` is zero: 4096 & 4095 is 0, while 4097 &
  // 4096 is 4096.
  if (page_size < kMinPageSize || page_size > kMaxPageSize || (page_size & (page_size - 1)) != 0)
    return kPageSizeError;
  if (record_length == 0 || record_length > (kMaxPageSize - kNodeHeader - kChecksumSize) / 2)
    return kInvalidRecordLength;
  Layout l;
  l.page_size = page_size;
  l.record_length = record_length;
  // A leaf must hold two records so that it can split.
  if (l.LeafCapacity() < 2) return kPageSizeError;
  if ((file_flags & ~kSupportedFileFlags) != 0) return kOperationNotAllowed;
  if (key_length == 0 || key_length > 255) return kInvalidKeyLength;
  // Positions in the block count from 1, the layout's offset from 0. In a 10-byte record a 4-byte
  // key may start at position 7 (6 + 4 = 10) but not at 8. Zero is refused first, as subtracting 1
  // from it would wrap.
  if (key_position == 0 || key_position - 1 + key_length > record_length) return kInvalidKeyPosition;
  if ((key_flags & ~kSupportedKeyFlags) != 0 || extended_type != 0) return kInconsistentKeyFlags;
  l.key_offset = key_position - 1;
  l.key_length = key_length;
  l.key_flags = key_flags;
  l.file_flags = file_flags;
  // Inner pages must fan out enough to keep the tree within kMaxHeight.
  if (l.InnerCapacity() < 8) return kInvalidKeyLength;
  *layout = l;
  return kOk;
}

void EncodeHeader(const Layout& layout, std::uint8_t* page) {
  // Clearing the whole page keeps the buffer's old contents out of the file and gives the unused
  // bytes a fixed value under the checksum.
  std::memset(page, 0, layout.page_size);
  std::memcpy(page, kHeaderMagic, 8);
  Store32(page + 8, kVersion);
  Store32(page + 12, layout.page_size);
  Store32(page + 16, layout.record_length);
  Store32(page + 20, layout.key_offset);
  Store32(page + 24, layout.key_length);
  Store16(page + 28, layout.key_flags);
  Store16(page + 30, layout.file_flags);
  // Fixed by the build rather than the layout; DecodeHeader refuses a file whose values differ,
  // since its pages would lie elsewhere.
  Store32(page + 32, kSlotImages);
  Store32(page + 36, kFirstDataPage);
  SealPage(page, layout.page_size, kHeaderPage);
}

// `length` is what was actually read, which may be less than a page. A wrong magic or version
// means kNotAStoreFile; a fault found after that means a damaged store file, kIoError.
Status DecodeHeader(const std::uint8_t* page, std::size_t length, Layout* layout) {
  if (length < 64 || std::memcmp(page, kHeaderMagic, 8) != 0) return kNotAStoreFile;
  if (Load32(page + 8) != kVersion) return kNotAStoreFile;
  Layout l;
  // The page size has to be used before the checksum can vouch for it, because it says where the
  // checksum lies. Bounding it by `length` keeps that read inside the buffer.
  l.page_size = Load32(page + 12);
  if (l.page_size < kMinPageSize || l.page_size > kMaxPageSize ||
      (l.page_size & (l.page_size - 1)) != 0 || l.page_size > length)
    return kIoError;
  if (!PageIsSealed(page, l.page_size, kHeaderPage)) return kIoError;
  l.record_length = Load32(page + 16);
  l.key_offset = Load32(page + 20);
  l.key_length = Load32(page + 24);
  l.key_flags = Load16(page + 28);
  l.file_flags = Load16(page + 30);
  // Every field is a file's say-so: compared in 64 bits, no sum can wrap.
  if (l.record_length == 0 || l.LeafCapacity() < 2 || l.key_length == 0 || l.key_length > 255 ||
      static_cast<std::uint64_t>(l.key_offset) + l.key_length > l.record_length ||
      l.InnerCapacity() < 8 || Load32(page + 32) != kSlotImages ||
      Load32(page + 36) != kFirstDataPage)
    return kIoError;
  *layout = l;
  return kOk;
}

// `page` must have room for page_size bytes. Offsets here and in DecodeMeta must change together.
void EncodeMeta(const Meta& meta, std::uint8_t* page, std::uint32_t page_size) {
  std::memset(page, 0, page_size);
  std::memcpy(page, kMetaMagic, 8);
  Store64(page + 8, meta.sequence);
  Store64(page + 16, meta.in_progress);
  Store32(page + 24, meta.root);
  Store32(page + 28, meta.height);
  Store32(page + 32, meta.page_count);
  Store32(page + 36, meta.free_head);
  Store64(page + 40, meta.record_count);
  SealPage(page, page_size, kMetaPage);
}

bool DecodeMeta(const std::uint8_t* page, std::uint32_t page_size, Meta* meta) {
  if (std::memcmp(page, kMetaMagic, 8) != 0 || !PageIsSealed(page, page_size, kMetaPage))
    return false;
  Meta m;
  m.sequence = Load64(page + 8);
  m.in_progress = Load64(page + 16);
  m.root = Load32(page + 24);
  m.height = Load32(page + 28);
  m.page_count = Load32(page + 32);
  m.free_head = Load32(page + 36);
  m.record_count = Load64(page + 40);
  // A sealed page can still hold impossible values. There must be at least one data page, and the
  // root must be among those counted; the height limit also bounds how deep a walk such as the
  // checker's recurses. A free_head of 0 means an empty list, which is unambiguous because page 0
  // is the header.
  if (m.page_count < kFirstDataPage + 1 || m.root < kFirstDataPage || m.root >= m.page_count ||
      m.height == 0 || m.height > kMaxHeight ||
      (m.free_head != 0 && (m.free_head < kFirstDataPage || m.free_head >= m.page_count)))
    return false;
  *meta = m;
  return true;
}

bool DecodeSlotHeader(const std::uint8_t* page, std::uint32_t page_size, std::uint32_t slot,
                      SlotHeader* header) {
  // The seal is tied to this slot's own header page, so one slot's header does not pass as the
  // other's.
  if (!PageIsSealed(page, page_size, SlotHeaderPage(slot)) || std::memcmp(page, kSlotMagic, 8) != 0)
    return false;
  const std::uint64_t sequence = Load64(page + 8);
  const std::uint32_t count = Load32(page + 16);
  // The sequence's parity names its slot: 8 belongs in slot 0 and 9 in slot 1, so consecutive
  // sequences never share one. The count is bounded before SlotHash is given it.
  if (count == 0 || count > kSlotImages || sequence % 2 != slot ||
      Load64(page + 24) != SlotHash(sequence, page, count))
    return false;
  header->sequence = sequence;
  header->count = count;
  return true;
}

bool SlotImageIsSound(const std::uint8_t* header, std::uint32_t i, const std::uint8_t* image,
                      std::uint32_t page_size, std::uint64_t sequence, bool* is_meta) {
  // `header` should have passed DecodeSlotHeader, with `i` below its count. `is_meta` is set even
  // when the result is false.
  const std::uint32_t page = SlotEntryPage(header, i);
  *is_meta = page == kMetaPage;
  // A slot may not name the file header or a journal page as its target. The seal alone would
  // accept an older image of the same page; the checksum in the slot's entry ties the image to
  // this slot's contents.
  if (page == kHeaderPage || IsJournalPage(page) || PageChecksum(image, page_size) != SlotEntryChecksum(header, i) ||
      !PageIsSealed(image, page_size, page))
    return false;
  if (!*is_meta) return true;
  Meta m;
  // A meta image must belong to the slot's own sequence and carry no in-progress mark, so that it
  // describes a finished operation.
  return DecodeMeta(image, page_size, &m) && m.sequence == sequence && m.in_progress == 0;
}

}  // namespace store::format
