#pragma once
// Status numbers the store returns, as the record manager publishes them. An operation
// either succeeds (kOk) or leaves the file as it was and returns one of these.

#include <cstdint>

namespace store {

enum Status : std::uint16_t {
  kOk = 0,
  kInvalidOperation = 1,
  kIoError = 2,  // also: the file is damaged
  kFileNotOpen = 3,
  kKeyNotFound = 4,
  kDuplicateKey = 5,
  kInvalidKeyNumber = 6,
  kInvalidPositioning = 8,
  kEndOfFile = 9,
  kKeyNotModifiable = 10,
  kInvalidFileName = 11,
  kFileNotFound = 12,
  kDiskFull = 18,
  kKeyBufferTooShort = 21,
  kDataBufferTooShort = 22,
  kPageSizeError = 24,
  kCreateIoError = 25,
  kNumberOfKeys = 26,
  kInvalidKeyPosition = 27,
  kInvalidRecordLength = 28,
  kInvalidKeyLength = 29,
  kNotAStoreFile = 30,
  kOperationNotAllowed = 41,
  kInconsistentKeyFlags = 45,
  kAccessDenied = 46,
  kFileExists = 59,
  kConflict = 80,  // Update, Delete: the record changed since this position read or wrote it
  kFileLocked = 85,  // another open held the lock, or kept writing, past the wait allowed
  kPermissionError = 94,
};

}  // namespace store
