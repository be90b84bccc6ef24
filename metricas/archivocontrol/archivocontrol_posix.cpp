// Native side of the control file object: paths have no short form here.
#include <filesystem>
#include <system_error>

#include "metricas/archivocontrol/archivocontrol.h"

namespace Metricas::ArchivoControl {

std::wstring RutaCortaSistema(const std::wstring&) { return std::wstring(); }

void CrearCarpetaSistema(const std::wstring& carpeta) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(carpeta), error);
}

}  // namespace Metricas::ArchivoControl
