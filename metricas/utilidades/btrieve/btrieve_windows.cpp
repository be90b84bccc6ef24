// Windows: finding and loading the client library, and releasing it at the end.
#include <windows.h>

#include <string>

#include "metricas/utilidades/btrieve/btrieve.h"

namespace Metricas::Utilidades::Btrieve {

namespace {

HMODULE gBiblioteca = nullptr;

constexpr wchar_t ClaveCliente[] = L"Software\\Zarnet\\Btrieve\\Btrieve Client";
constexpr wchar_t ValorNombre[] = L"DLLName";
constexpr wchar_t NombrePredeterminado[] = L"WBTRV32";
constexpr wchar_t NombreAlternativo[] = L"WBTR32";
constexpr DWORD MaximoCaracteresNombre = 255;

enum class TNombreRegistro { Ausente, Usable, Inservible };

// Full access first, creating the key when it is missing, as the client's own setup does.
// A standard user may not write HKLM; the configured library still counts then, so the
// value is read through a read-only open.
HKEY AbrirClaveCliente() {
  HKEY clave = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ClaveCliente, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &clave, nullptr) == ERROR_SUCCESS) {
    return clave;
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClaveCliente, 0, KEY_READ, &clave) == ERROR_SUCCESS) {
    return clave;
  }
  return nullptr;
}

// The value's text, unchanged (an expandable text is not expanded). A value that is not
// text or holds more than 255 characters cannot name a library.
TNombreRegistro LeerNombreRegistro(std::wstring& nombre) {
  HKEY clave = AbrirClaveCliente();
  if (clave == nullptr) {
    return TNombreRegistro::Ausente;
  }
  wchar_t buffer[MaximoCaracteresNombre + 2] = {};
  DWORD tipo = 0;
  DWORD bytes = sizeof buffer - sizeof(wchar_t);  // always room for a terminator
  const LONG resultado = RegQueryValueExW(clave, ValorNombre, nullptr, &tipo,
                                          reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(clave);
  if (resultado == ERROR_FILE_NOT_FOUND) {
    return TNombreRegistro::Ausente;
  }
  if (resultado != ERROR_SUCCESS || (tipo != REG_SZ && tipo != REG_EXPAND_SZ)) {
    return TNombreRegistro::Inservible;
  }
  nombre.assign(buffer);  // up to the first terminator
  if (nombre.size() > MaximoCaracteresNombre) {
    return TNombreRegistro::Inservible;
  }
  return TNombreRegistro::Usable;
}

}  // namespace

bool CargarBtrieve() {
  std::wstring nombre = NombrePredeterminado;
  const TNombreRegistro registro = LeerNombreRegistro(nombre);

  gBiblioteca = nullptr;
  if (registro != TNombreRegistro::Inservible) {
    gBiblioteca = LoadLibraryW(nombre.c_str());
  }
  // The fallback is always "WBTR32", never the default name again.
  if (gBiblioteca == nullptr) {
    gBiblioteca = LoadLibraryW(NombreAlternativo);
  }
  if (gBiblioteca == nullptr) {
    return false;
  }
  auto* llamada = GetProcAddress(gBiblioteca, MAKEINTRESOURCEA(1));
  auto* segunda = GetProcAddress(gBiblioteca, MAKEINTRESOURCEA(6));
  if (llamada == nullptr || segunda == nullptr) {
    return false;  // the handle stays; FinalizarBtrieve releases it
  }
  FijarPuntoEntrada(reinterpret_cast<TPuntoEntrada>(reinterpret_cast<void (*)()>(llamada)));
  return true;
}

bool InicializarBtrieve() { return CargarBtrieve(); }

void FinalizarBtrieve() {
  FijarPuntoEntrada(nullptr);
  if (gBiblioteca != nullptr) {
    FreeLibrary(gBiblioteca);
    gBiblioteca = nullptr;
  }
}

void TerminarSinMensaje() {
  FinalizarBtrieve();
  ExitProcess(0);
}

}  // namespace Metricas::Utilidades::Btrieve
