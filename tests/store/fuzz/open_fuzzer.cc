// libFuzzer target: the bytes of a store file as it might be found on a disk after damage, or
// as someone might craft them. They are written to a file, opened through the call entry and
// used (walk, look-ups, an insert, a delete, close, reopen). Every status is acceptable; a
// crash, a sanitizer report or a read that contradicts another read is not. An input whose
// last byte is odd has every page sealed again first, so that the checksums hold and the
// fields behind them are tried.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/client/btrcall.h"
#include "tests/store/reseal.h"

namespace {

constexpr std::uint32_t kBuffer = 65536;
constexpr std::size_t kKey = 20;  // every seed file has its key at byte 1, 20 bytes long

[[noreturn]] void Contradiction(const char* what) {
  std::fprintf(stderr, "contradiction: %s\n", what);
  __builtin_trap();
}

const std::string& FilePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/store-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    return std::string(folder) + "/FUZZ.BTV";
  }();
  return path;
}

struct Open {
  std::uint8_t position[128] = {};
  char name[64];
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kBuffer);
  std::uint8_t key[256] = {};
  std::uint32_t length = 0;

  explicit Open(const std::string& path) {
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, path.data(), path.size());
  }
  int Call(std::uint16_t op, void* key_buffer) {
    length = kBuffer;
    return store::Call(op, position, data.data(), &length, key_buffer, 255, 0) & 0xFFFF;
  }
  int File(std::uint16_t op) { return Call(op, name); }
  int Read(std::uint16_t op) {
    int status = Call(op, key);
    if (status == 0) {
      if (length == 0 || length > kBuffer) Contradiction("read length outside the buffer");
      if (length >= kKey && std::memcmp(key, data.data(), kKey) != 0)
        Contradiction("key buffer differs from the record's key");
    }
    return status;
  }
};

// Walks the file; every key must be above the one before, and a look-up of a walked key must
// find the very record the walk returned.
int Walk(Open& file, std::uint32_t* record_length) {
  std::vector<std::uint8_t> last;
  int count = 0;
  for (int status = file.Read(12); status == 0 && count < 64; status = file.Read(6), ++count) {
    if (*record_length == 0) *record_length = file.length;
    if (file.length != *record_length) Contradiction("records of different lengths");
    if (file.length < kKey) continue;
    std::vector<std::uint8_t> key(file.data.begin(), file.data.begin() + kKey);
    if (!last.empty() && !(last < key)) Contradiction("walk out of key order");
    last = key;
    if (count < 4) {
      std::vector<std::uint8_t> record(file.data.begin(), file.data.begin() + file.length);
      Open probe = file;  // a second position on the same open
      std::uint8_t lookup[256];
      std::memcpy(lookup, key.data(), kKey);
      if (probe.Call(5, lookup) == 0 &&
          (probe.length != record.size() || !std::equal(record.begin(), record.end(), probe.data.begin())))
        Contradiction("get equal returned another record than the walk");
    }
  }
  return count;
}

void Exercise(const std::uint8_t* bytes, std::size_t size) {
  const std::string& path = FilePath();
  std::vector<std::uint8_t> image(bytes, bytes + size);
  if (size > 0 && (bytes[size - 1] & 1) != 0) storetest::ResealFile(image);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(image.data(), 1, size, f);
    std::fclose(f);
  }
  Open file(path);
  if (file.File(0) != 0) return;
  std::uint32_t record_length = 0;
  Walk(file, &record_length);
  if (record_length >= kKey) {
    // A key no seed holds: bytes 0xF0.. from the input's end.
    std::vector<std::uint8_t> record(record_length, 0x5A);
    std::memset(record.data(), 0xF0, kKey);
    if (size) record[kKey - 1] = bytes[size - 1];
    std::memcpy(file.data.data(), record.data(), record.size());
    file.length = record_length;
    std::uint8_t key[256] = {};
    if (store::Call(2, file.position, file.data.data(), &file.length, key, 255, 0) == 0) {
      std::memcpy(file.key, record.data(), kKey);
      if (file.Read(5) != 0) Contradiction("inserted record not found");
      if (!std::equal(record.begin(), record.end(), file.data.begin()))
        Contradiction("inserted record read back different");
      file.length = record_length;
      store::Call(4, file.position, file.data.data(), &file.length, key, 255, 0);
    }
  }
  file.File(1);

  Open again(path);
  if (again.File(0) == 0) {
    std::uint32_t length_again = 0;
    Walk(again, &length_again);
    again.File(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::SetDurability(store::Durability::kNoSync);
  Exercise(data, size);
  return 0;
}
