#pragma once
// Small helpers shared by the engine tests: creation blocks, records, keys and a scratch
// folder that is removed afterwards.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace store::testing {

struct CreationParams {
  std::uint16_t record_length = 1119;
  std::uint16_t page_size = 4096;
  std::uint16_t keys = 1;
  std::uint16_t file_flags = 8;
  std::uint16_t key_position = 1;
  std::uint16_t key_length = 20;
  std::uint16_t key_flags = 2;
  std::uint8_t extended_type = 0;
};

inline std::array<std::uint8_t, 32> CreationBlock(const CreationParams& p = {}) {
  std::array<std::uint8_t, 32> b{};
  auto put = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put(0, p.record_length);
  put(2, p.page_size);
  put(4, p.keys);
  put(10, p.file_flags);
  put(16, p.key_position);
  put(18, p.key_length);
  put(20, p.key_flags);
  b[26] = p.extended_type;
  return b;
}

// A 20-byte blank-filled key whose byte order follows n.
inline std::string KeyFor(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "PRG%06d", n);
  std::string key(text);
  key.resize(20, ' ');
  return key;
}

// A record with `key` at its start and the rest derived from `salt`, so that two versions
// of one record differ everywhere.
inline std::vector<std::uint8_t> RecordFor(const std::string& key, std::uint32_t salt, std::size_t length) {
  std::vector<std::uint8_t> r(length);
  std::uint32_t x = salt * 2654435761u + 12345u;
  for (std::size_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    r[i] = static_cast<std::uint8_t>(x >> 16);
  }
  std::memcpy(r.data(), key.data(), std::min(key.size(), length));
  return r;
}

// The 64-byte blank-padded path field the open, close and create operations take.
inline std::array<char, 64> PathField(const std::string& path) {
  std::array<char, 64> f;
  f.fill(' ');
  std::memcpy(f.data(), path.data(), std::min<std::size_t>(path.size(), 64));
  return f;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/tvkstore-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace store::testing
