// WBTRV32.DLL: the client library's exports. Ordinal 1 is the call entry, ordinal 6 the
// initialisation entry; client/wbtrv32.def fixes the ordinals and the undecorated names.

#include <windows.h>

#include "store/client/btrcall.h"

extern "C" {

int WINAPI BTRCALL(WORD operation, void* position_block, void* data, DWORD* data_length,
                                         void* key, BYTE key_length, signed char key_number) {
  static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
  return store::Call(operation, position_block, data, reinterpret_cast<std::uint32_t*>(data_length), key,
                     key_length, key_number);
}

// Nothing to set up: the store opens files on demand.
int WINAPI STOREINIT() { return 0; }

}  // extern "C"
