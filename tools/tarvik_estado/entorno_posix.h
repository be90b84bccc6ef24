#pragma once
// The native program's platform: this system's paths, its files and its locale. A path is
// any string of bytes here: names that are not valid UTF-8 (common in names unpacked from a
// customer's archive) pass through unchanged (DesdeBytes / ABytes).

#include "tools/tarvik_estado/comandos.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

TEntorno EntornoPosix();

// Output to a file descriptor; a write that fails (a full disk, a closed pipe) is reported
// with the system's reason.
class TEscritorDescriptor : public TEscritor {
 public:
  explicit TEscritorDescriptor(int descriptor) : descriptor_(descriptor) {}

 protected:
  bool Poner(const std::string& bytes, std::wstring& error) override;

 private:
  int descriptor_;
};

}  // namespace Tarvik::Estado
