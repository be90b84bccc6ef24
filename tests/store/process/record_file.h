#pragma once
// A thin caller's view of one open file of the record manager, used by the process tests, the
// Wine tests of WBTRV32.DLL, the fuzz target and the benchmark. It goes through a call entry of
// the exported shape (store::Call natively, the DLL's ordinal 1 under Wine), never through the
// engine, so what it proves holds for any caller of the library.
//
// Records are those of the control file: 1119 bytes, the first 20 bytes the key. MakeRecord
// fills the rest from the key and a version number so that a torn or mixed-up record is caught
// by CheckRecord.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storetest {

inline constexpr std::uint32_t kRecordLength = 1119;
inline constexpr std::size_t kKeyLength = 20;
inline constexpr std::uint8_t kKeyLengthArgument = 255;  // what callers always pass

enum Operation : std::uint16_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kGetEqual = 5,
  kGetNext = 6,
  kGetFirst = 12,
  kCreate = 14,
};

// Published status numbers the tests look for.
enum Status : int {
  kOk = 0,
  kInvalidOperation = 1,
  kFileNotOpen = 3,
  kKeyNotFound = 4,
  kDuplicateKey = 5,
  kInvalidPositioning = 8,
  kEndOfFile = 9,
  kInvalidFileName = 11,
  kFileNotFound = 12,
  kDataBufferTooShort = 22,
  kAccessDenied = 46,
  kConflict = 80,
};

using Record = std::array<std::uint8_t, kRecordLength>;
using Key = std::array<std::uint8_t, kKeyLength>;

using CallEntry = std::function<int(std::uint16_t operation, void* position_block, void* data,
                                    std::uint32_t* data_length, void* key,
                                    std::uint8_t key_length, std::int8_t key_number)>;

// The key as callers store it: the text blank-filled to 20 bytes, cut at 20.
inline Key MakeKey(std::string_view text) {
  Key key;
  key.fill(' ');
  std::memcpy(key.data(), text.data(), std::min(text.size(), kKeyLength));
  return key;
}

inline std::string KeyText(const Key& key) {
  std::string text(key.begin(), key.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline Key KeyOf(const Record& record) {
  Key key;
  std::memcpy(key.data(), record.data(), kKeyLength);
  return key;
}

// Body byte i of a record depends on the key, the version and i, so that a record torn between
// two versions, or carrying another record's body, fails CheckRecord.
inline std::uint8_t BodyByte(const Key& key, std::uint32_t version, std::size_t i) {
  std::uint32_t h = version * 2654435761u ^ static_cast<std::uint32_t>(i) * 40503u;
  for (std::uint8_t b : key) h = (h ^ b) * 16777619u;
  return static_cast<std::uint8_t>(h >> 13);
}

inline Record MakeRecord(const Key& key, std::uint32_t version) {
  Record record;
  std::memcpy(record.data(), key.data(), kKeyLength);
  std::memcpy(record.data() + kKeyLength, &version, sizeof version);
  for (std::size_t i = kKeyLength + sizeof version; i < kRecordLength; ++i)
    record[i] = BodyByte(key, version, i);
  return record;
}

inline Record MakeRecord(std::string_view key_text, std::uint32_t version) {
  return MakeRecord(MakeKey(key_text), version);
}

// The version a well-formed record carries, or nothing when its body does not match it.
inline std::optional<std::uint32_t> CheckRecord(const Record& record) {
  std::uint32_t version;
  std::memcpy(&version, record.data() + kKeyLength, sizeof version);
  if (record != MakeRecord(KeyOf(record), version)) return std::nullopt;
  return version;
}

// The 32-byte creation specification of the control file.
inline std::array<std::uint8_t, 32> CreationSpec(std::uint16_t record_length = kRecordLength,
                                                 std::uint16_t page_size = 4096) {
  std::array<std::uint8_t, 32> spec{};
  auto put16 = [&spec](std::size_t at, std::uint16_t v) {
    spec[at] = static_cast<std::uint8_t>(v);
    spec[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(0, record_length);
  put16(2, page_size);
  put16(4, 1);    // keys
  put16(10, 8);   // data compression requested
  put16(16, 1);   // key position, from 1
  put16(18, 20);  // key length
  put16(20, 2);   // modifiable, unique, ascending string
  return spec;
}

// A path as the open, close and create operations take it: blank-padded to 64 bytes.
inline std::array<char, 64> FileName(std::string_view path) {
  std::array<char, 64> name;
  name.fill(' ');
  std::memcpy(name.data(), path.data(), std::min(path.size(), name.size()));
  return name;
}

class RecordFile {
 public:
  explicit RecordFile(CallEntry call) : call_(std::move(call)) { position_.fill(0); }

  int Create(std::string_view path, std::array<std::uint8_t, 32> spec = CreationSpec()) {
    name_ = FileName(path);
    std::uint32_t length = spec.size();
    return Call(kCreate, spec.data(), &length, name_.data());
  }
  // `mode` is the open mode, in the key number: -2 opens read-only.
  int Open(std::string_view path, std::int8_t mode = 0) {
    name_ = FileName(path);
    Record owner{};
    std::uint32_t length = kRecordLength;
    return Call(kOpen, owner.data(), &length, name_.data(), mode);
  }
  int Close() {
    Record work{};
    std::uint32_t length = kRecordLength;
    return Call(kClose, work.data(), &length, name_.data());
  }
  int Insert(const Record& record) { return Write(kInsert, record); }
  int Update(const Record& record) { return Write(kUpdate, record); }
  int Delete() {
    Record work{};
    return Write(kDelete, work);
  }
  int GetEqual(const Key& key, Record* out) {
    std::array<std::uint8_t, 100> buffer;
    buffer.fill(' ');
    std::memcpy(buffer.data(), key.data(), kKeyLength);
    return Read(kGetEqual, out, buffer.data());
  }
  int GetEqual(std::string_view key_text, Record* out) { return GetEqual(MakeKey(key_text), out); }
  int GetFirst(Record* out) { return Read(kGetFirst, out, key_buffer_.data()); }
  int GetNext(Record* out) { return Read(kGetNext, out, key_buffer_.data()); }

  // Every record in key order, by Get First and Get Next; the status that ended the walk
  // (kEndOfFile when it ran to the end) goes to *status.
  std::vector<Record> Walk(int* status) {
    std::vector<Record> records;
    Record record;
    int s = GetFirst(&record);
    while (s == kOk) {
      records.push_back(record);
      s = GetNext(&record);
    }
    *status = s;
    return records;
  }

  int Call(std::uint16_t operation, void* data, std::uint32_t* length, void* key, std::int8_t key_number = 0) {
    return call_(operation, position_.data(), data, length, key, kKeyLengthArgument, key_number) & 0xFFFF;
  }

  std::array<std::uint8_t, 128>& position_block() { return position_; }
  std::uint32_t last_length() const { return last_length_; }
  const std::array<std::uint8_t, 100>& key_buffer() const { return key_buffer_; }

 private:
  int Write(std::uint16_t operation, const Record& record) {
    Record copy = record;
    std::uint32_t length = kRecordLength;
    std::array<std::uint8_t, 100> key;
    key.fill(' ');
    return Call(operation, copy.data(), &length, key.data());
  }
  int Read(std::uint16_t operation, Record* out, std::uint8_t* key) {
    std::uint32_t length = kRecordLength;
    int status = Call(operation, out->data(), &length, key);
    last_length_ = length;
    return status;
  }

  CallEntry call_;
  std::array<std::uint8_t, 128> position_;
  std::array<char, 64> name_{};
  std::array<std::uint8_t, 100> key_buffer_{};
  std::uint32_t last_length_ = 0;
};

}  // namespace storetest
