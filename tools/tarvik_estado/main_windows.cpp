// TarvikEstado on Windows: a console program. Its arguments are split the way Tarvik splits
// its own, so the first argument reads exactly as Tarvik reads it.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "maintenance/importar_control_manager.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"
#include "tools/tarvik_estado/comandos.h"
#include "tools/tarvik_estado/salida.h"

namespace {

// The system's one-line text for an error code.
std::wstring TextoError(DWORD codigo) {
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  std::wstring linea = n != 0 && texto != nullptr ? std::wstring(texto, n) : L"";
  if (texto != nullptr) LocalFree(texto);
  while (!linea.empty() && (linea.back() == L'\n' || linea.back() == L'\r' || linea.back() == L' ' || linea.back() == L'.'))
    linea.pop_back();
  return (linea.empty() ? L"error" : linea) + L" (" + std::to_wstring(codigo) + L")";
}

// UTF-16 to a console, UTF-8 bytes to a file or a pipe. False, with the system's reason,
// when a write fails.
bool Escribir(DWORD cual, const std::string& texto, std::wstring& error) {
  if (texto.empty()) return true;
  const HANDLE salida = GetStdHandle(cual);
  // No handle at all (started detached): nothing to write to, and nothing lost by it.
  if (salida == nullptr || salida == INVALID_HANDLE_VALUE) return true;
  DWORD modo = 0;
  if (GetConsoleMode(salida, &modo)) {
    const std::wstring ancho = Tarvik::Estado::DesdeUtf8(texto);
    for (std::size_t hecho = 0; hecho < ancho.size();) {
      DWORD escritos = 0;
      if (!WriteConsoleW(salida, ancho.data() + hecho, static_cast<DWORD>(ancho.size() - hecho), &escritos, nullptr) ||
          escritos == 0)
        return error = TextoError(GetLastError()), false;
      hecho += escritos;
    }
    return true;
  }
  for (std::size_t hecho = 0; hecho < texto.size();) {
    DWORD escritos = 0;
    if (!WriteFile(salida, texto.data() + hecho, static_cast<DWORD>(texto.size() - hecho), &escritos, nullptr) ||
        escritos == 0)
      return error = TextoError(GetLastError()), false;
    hecho += escritos;
  }
  return true;
}

class TEscritorConsola : public Tarvik::Estado::TEscritor {
 protected:
  bool Poner(const std::string& bytes, std::wstring& error) override { return Escribir(STD_OUTPUT_HANDLE, bytes, error); }
};

// The whole file, opened so that nobody else is kept from reading, writing or deleting it.
std::optional<std::string> LeerArchivo(const std::wstring& ruta) {
  const HANDLE archivo = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (archivo == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  std::vector<char> bloque(1 << 16);
  bool leido = true;
  for (DWORD leidos = 0;; bytes.append(bloque.data(), leidos)) {
    if (!ReadFile(archivo, bloque.data(), static_cast<DWORD>(bloque.size()), &leidos, nullptr)) {
      leido = false;
      break;
    }
    if (leidos == 0) break;
  }
  CloseHandle(archivo);
  if (!leido) return std::nullopt;
  return bytes;
}

// What a path names. A device name ("NUL", "COM1") or a pipe reports no attributes of a
// file or folder that can be opened as one: it counts as neither.
Tarvik::Estado::TTipoRuta TipoRuta(const std::wstring& ruta) {
  using Tarvik::Estado::TTipoRuta;
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) {
    switch (GetLastError()) {
      case ERROR_PATH_NOT_FOUND: return TTipoRuta::CarpetaNoExiste;
      case ERROR_FILENAME_EXCED_RANGE: return TTipoRuta::RutaLarga;
      case ERROR_ACCESS_DENIED: return TTipoRuta::SinAcceso;
      default: return TTipoRuta::NoExiste;
    }
  }
  if (atributos & FILE_ATTRIBUTE_DIRECTORY) return TTipoRuta::Carpeta;
  if (atributos & FILE_ATTRIBUTE_DEVICE) return TTipoRuta::Otro;
  return TTipoRuta::Archivo;
}

}  // namespace

int wmain() {
  namespace Metodos = Metricas::Utilidades::Metodos;
  // A drive with no medium or an unreadable share never brings up a system box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Metricas::Fecha::InicializarFecha();

  std::vector<std::wstring> argumentos = Metricas::Utilidades::Variables::DividirLineaComando(GetCommandLineW());
  if (!argumentos.empty()) argumentos.erase(argumentos.begin());

  Tarvik::Estado::TEntorno entorno;
  entorno.existeArchivo = Metodos::ExisteArchivo;
  entorno.tipoRuta = TipoRuta;
  entorno.rutaAlmacen = Metodos::AAnsi;
  entorno.carpetaHerramienta = Metodos::CarpetaPrograma();
  entorno.aceptaPrimerArgumento = true;
  entorno.leerArchivo = LeerArchivo;
  entorno.nombreMaquina = Metodos::ObtenerNombreMaquina();
  entorno.archivoABorrar = Maintenance::ArchivoProgramaABorrar;
  entorno.hoy = Metricas::Fecha::FechaHoy();
  entorno.idioma = Tarvik::Estado::IdiomaDeWindows(GetUserDefaultUILanguage());

  TEscritorConsola salida;
  std::string errores;
  const int codigo = Tarvik::Estado::Ejecutar(argumentos, entorno, salida, errores);
  std::wstring error;
  Escribir(STD_ERROR_HANDLE, errores, error);
  return codigo;
}
