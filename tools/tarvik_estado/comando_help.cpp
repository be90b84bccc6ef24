// --help and --version.
#include "tools/tarvik_estado/orden.h"
#include "tools/tarvik_estado/salida.h"
#include "tarvik_version.h"

namespace Tarvik::Estado {

// Builds both texts as UTF-8 bytes from TARVIK_VERSION; the version line is the same in every
// language.
std::string TextoAyuda(TIdioma idioma) { return Utf8(Texto(idioma, TClave::Ayuda, {DesdeUtf8(TARVIK_VERSION)})); }

std::string TextoVersion() { return "TarvikEstado " TARVIK_VERSION "\n"; }

}  // namespace Tarvik::Estado
