// Windows side of the control file object: the short form of the folder and folder making.
#include <windows.h>

#include <vector>

#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace Metricas::ArchivoControl {

std::wstring RutaCortaSistema(const std::wstring& carpeta) {
  const DWORD necesarios = GetShortPathNameW(carpeta.c_str(), nullptr, 0);
  if (necesarios == 0) {
    return std::wstring();  // the folder does not exist, or has no short form
  }
  std::vector<wchar_t> buffer(necesarios + 1, L'\0');
  const DWORD escritos =
      GetShortPathNameW(carpeta.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (escritos == 0 || escritos >= buffer.size()) {
    return std::wstring();
  }
  return std::wstring(buffer.data(), escritos);
}

void CrearCarpetaSistema(const std::wstring& carpeta) {
  Metricas::Utilidades::Metodos::CrearCarpeta(carpeta);
}

}  // namespace Metricas::ArchivoControl
