/*
 * Runs the import on Windows: it opens the list, checks its size and first line, and only then
 * opens the control file and merges the lines into it. The lines are streamed from TArchivoLista
 * through TLectorLista, so the list is not loaded whole. Removals pass through
 * ArchivoProgramaABorrar, which decides whether a name may be deleted.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>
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
  // The first call counts the closing NUL and a successful second one does not: "C:\A" needs 5 and
  // writes 4. A result of 5 or more means the path no longer fits, and the buffer holds no usable
  // text.
  if (escritos == 0 || escritos >= necesarios) return std::wstring();
  return std::wstring(buffer.data(), escritos);
}

}  // namespace

std::wstring ArchivoProgramaABorrar(const std::wstring& carpetaPrograma, const std::wstring& nombre) {
  // The text past a NUL would never reach the call: another file than the one named.
  if (nombre.find(L'\0') != std::wstring::npos || carpetaPrograma.find(L'\0') != std::wstring::npos)
    return std::wstring();
  std::wstring carpeta = RutaCompleta(carpetaPrograma);
  if (carpeta.empty()) return std::wstring();
  // Without the closing backslash, "C:\App" would also match "C:\AppData\x.exe".
  if (carpeta.back() != L'\\') carpeta += L'\\';  // whole folder names only
  // Joined before resolving, so that ".." steps are worked out first: "C:\App\" with "..\x.exe"
  // becomes "C:\x.exe" and fails the comparison below.
  const std::wstring archivo = RutaCompleta(carpetaPrograma + nombre);
  // Besides turning away the folder itself, this ensures that archivo has at least the `largo`
  // characters the comparison reads.
  if (archivo.size() <= carpeta.size()) return std::wstring();
  const int largo = static_cast<int>(carpeta.size());
  if (CompareStringOrdinal(archivo.data(), largo, carpeta.data(), largo, TRUE) != CSTR_EQUAL)
    return std::wstring();
  return archivo;
}

TArchivoLista::TArchivoLista(const std::wstring& ruta)
    : archivo_(CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  // Throwing from the constructor means the destructor does not run, so CloseHandle only ever gets
  // a handle that was opened.
  if (archivo_ == INVALID_HANDLE_VALUE)
    throw std::runtime_error("ControlManager.CFG cannot be opened with writers denied");
}

TArchivoLista::~TArchivoLista() { CloseHandle(archivo_); }

std::uint64_t TArchivoLista::Tamano() const {
  LARGE_INTEGER tamano{};
  if (!GetFileSizeEx(archivo_, &tamano)) throw std::runtime_error("ControlManager.CFG cannot be read");
  return static_cast<std::uint64_t>(tamano.QuadPart);
}

std::size_t TArchivoLista::Leer(char* destino, std::size_t maximo) {
  DWORD leidos = 0;
  // Capped at 1 MiB so the count fits a DWORD. The caller may get less than it asked for; 0 marks
  // the end of the file.
  const DWORD pedidos = static_cast<DWORD>(std::min<std::size_t>(maximo, 1u << 20));
  if (!ReadFile(archivo_, destino, pedidos, &leidos, nullptr))
    throw std::runtime_error("ControlManager.CFG cannot be read");
  return leidos;
}

void ImportarControlManager() {
  const std::wstring ruta = RutaPrograma + NombreLista;
  if (!ExisteArchivo(ruta)) return;
  TArchivoLista archivo(ruta);
  if (ListaDemasiadoGrande(archivo.Tamano())) return;
  TLectorLista lector([&archivo](char* destino, std::size_t maximo) { return archivo.Leer(destino, maximo); });
  // The first line gates the import; the merge then reads it again from here.
  std::wstring primera;
  // An empty list or a blank first line ends the phase before the control file is opened, and so
  // before it could be created.
  if (!lector.Siguiente(primera) || LineaEnBlanco(primera)) return;

  TControlMetrica control(true);
  if (control.mObtenerEstado() != 0) return;
  bool primeraDada = false;
  const auto siguiente = [&](std::wstring& linea) {
    if (primeraDada) return lector.Siguiente(linea);
    primeraDada = true;
    linea = std::move(primera);
    return true;
  };
  const std::wstring carpeta = RutaPrograma;
  const auto borrar = [&carpeta](const std::wstring& nombre) {
    const std::wstring archivo = ArchivoProgramaABorrar(carpeta, nombre);
    if (!archivo.empty()) DeleteFileW(archivo.c_str());  // its outcome is not tested
  };
  // The stamp waits for the whole list: an exception from the merge skips it, though the entries
  // already applied remain.
  if (AplicarLista(siguiente, control, ObtenerNombreMaquina(), borrar)) {
    control.mActualizarFechaActPaquete();
  }
}

}  // namespace Maintenance
