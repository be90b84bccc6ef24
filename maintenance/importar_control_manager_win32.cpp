#include <windows.h>

#include <vector>

#include "maintenance/importar_control_manager.h"
#include "maintenance/lista_control_manager.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"

namespace Maintenance {

using Metricas::ArchivoControl::TControlMetrica;
using namespace Metricas::Utilidades::Metodos;
using namespace Metricas::Utilidades::Variables;

namespace {

std::wstring RutaCompleta(const std::wstring& ruta) {
  const DWORD necesarios = GetFullPathNameW(ruta.c_str(), 0, nullptr, nullptr);
  if (necesarios == 0) return std::wstring();
  std::vector<wchar_t> buffer(necesarios);
  const DWORD escritos = GetFullPathNameW(ruta.c_str(), necesarios, buffer.data(), nullptr);
  if (escritos == 0 || escritos >= necesarios) return std::wstring();
  return std::wstring(buffer.data(), escritos);
}

class Archivo {
 public:
  explicit Archivo(HANDLE h) : h_(h) {}
  ~Archivo() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Archivo(const Archivo&) = delete;
  Archivo& operator=(const Archivo&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

std::wstring ArchivoProgramaABorrar(const std::wstring& carpetaPrograma, const std::wstring& nombre) {
  // The text past a NUL would never reach the call: another file than the one named.
  if (nombre.find(L'\0') != std::wstring::npos || carpetaPrograma.find(L'\0') != std::wstring::npos)
    return std::wstring();
  std::wstring carpeta = RutaCompleta(carpetaPrograma);
  if (carpeta.empty()) return std::wstring();
  if (carpeta.back() != L'\\') carpeta += L'\\';  // whole folder names only
  const std::wstring archivo = RutaCompleta(carpetaPrograma + nombre);
  if (archivo.size() <= carpeta.size()) return std::wstring();
  const int largo = static_cast<int>(carpeta.size());
  if (CompareStringOrdinal(archivo.data(), largo, carpeta.data(), largo, TRUE) != CSTR_EQUAL)
    return std::wstring();
  return archivo;
}

std::string LeerListaSinEscritores(const std::wstring& ruta) {
  const Archivo archivo(CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (archivo.get() == INVALID_HANDLE_VALUE)
    throw std::runtime_error("ControlManager.CFG cannot be opened with writers denied");
  std::string bytes;
  std::vector<char> bloque(1 << 16);
  for (;;) {
    DWORD leidos = 0;
    if (!ReadFile(archivo.get(), bloque.data(), static_cast<DWORD>(bloque.size()), &leidos, nullptr))
      throw std::runtime_error("ControlManager.CFG cannot be read");
    if (leidos == 0) return bytes;
    bytes.append(bloque.data(), leidos);
  }
}

void ImportarControlManager() {
  const std::wstring ruta = RutaPrograma + NombreLista;
  if (!ExisteArchivo(ruta)) return;
  const std::vector<std::wstring> lineas = LeerLineasLista(LeerListaSinEscritores(ruta));
  if (!ListaImportable(lineas)) return;

  TControlMetrica control(true);
  if (control.mObtenerEstado() != 0) return;
  const std::wstring carpeta = RutaPrograma;
  const auto borrar = [&carpeta](const std::wstring& nombre) {
    const std::wstring archivo = ArchivoProgramaABorrar(carpeta, nombre);
    if (!archivo.empty()) DeleteFileW(archivo.c_str());  // its outcome is not tested
  };
  if (AplicarLista(lineas, control, ObtenerNombreMaquina(), borrar)) {
    control.mActualizarFechaActPaquete();
  }
}

}  // namespace Maintenance
