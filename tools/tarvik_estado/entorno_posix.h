#pragma once
// The native program's platform: this system's paths, its files and its locale. A path is
// any string of bytes here: names that are not valid UTF-8 (common in names unpacked from a
// customer's archive) pass through unchanged (DesdeBytes / ABytes).

#include "tools/tarvik_estado/comandos.h"

namespace Tarvik::Estado {

TEntorno EntornoPosix();

}  // namespace Tarvik::Estado
