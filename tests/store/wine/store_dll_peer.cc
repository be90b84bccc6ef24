// The other program of the Wine tests: a second process on the same files through WBTRV32.DLL,
// answering commands from standard input one a line (see serve_loop.h). One long-lived peer
// serves a whole test program: under 32-bit Wine a process start costs a lot.

#include <iostream>

#include "tests/store/process/serve_loop.h"
#include "tests/store/wine/dll_client.h"

int main() {
  if (!storetest::Library().call) {
    std::cout << "WBTRV32.DLL not loaded" << std::endl;
    return 1;
  }
  return storetest::ServeCommands(storetest::Library().Entry(), std::cin, std::cout);
}
