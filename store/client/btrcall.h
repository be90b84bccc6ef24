#pragma once
// The record manager's one call entry, in the shape the client library exports it as
// ordinal 1. The native build links this directly; the Windows build wraps it in WBTRV32.DLL.
//
// Every operation takes the caller's 128-byte position block, which holds the store's own
// state for one open file; the caller never reads it. The result is the 16-bit status
// (0 for success), using the record manager's published status numbers.

#include <cstdint>

namespace store {

class FileSystem;

int Call(std::uint16_t operation, void* position_block, void* data, std::uint32_t* data_length,
         void* key, std::uint8_t key_length, std::int8_t key_number);

// How hard a completed operation is pushed to the disk. The default keeps every guarantee;
// kNoSync is for benchmarks and gives up survival of a power failure.
enum class Durability { kSyncEachOperation, kNoSync };
void SetDurability(Durability durability);

// The file system later opens and creates go through; null gives back the platform's. For
// benchmarks and tests (a layer that adds a network's delay); files already open keep theirs.
void SetFileSystem(FileSystem* fs);

}  // namespace store
