#pragma once
// How the stand-in programs (MetricaFalsa.exe, ActualizadorFalso.exe) record their own start
// for the Wine tests: one record appended to a log, UTF-8, one field a line, values escaped as
// texto_utf8.h says (tests/wine/soporte reads it back with LeerRegistrosMetrica):
//   registro
//   modulo=<own module path>
//   linea=<GetCommandLineW>
//   carpeta=<current directory>
//   flags=<STARTUPINFO dwFlags, decimal>
//   mostrar=<STARTUPINFO wShowWindow, decimal>
//   modo_errores=<GetErrorMode(), decimal: inherited from the starter unless it asked for
//                 the default mode>
//   fin

#include <windows.h>

#include <string>

#include "tests/programas/comun/texto_utf8.h"

namespace Tarvik::Herramientas {

// An environment variable of this process; empty when unset.
inline std::wstring Variable(const wchar_t* nombre) {
  DWORD n = GetEnvironmentVariableW(nombre, nullptr, 0);
  if (n == 0) return {};
  std::wstring valor(n, L'\0');
  n = GetEnvironmentVariableW(nombre, valor.data(), n);
  valor.resize(n);
  return valor;
}

inline std::wstring ModuloPropio() {
  wchar_t modulo[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, modulo, MAX_PATH * 4);
  return modulo;
}

// This process's start, as one record.
inline std::string RegistroArranque() {
  wchar_t carpeta[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, carpeta);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  const UINT modoErrores = GetErrorMode();
  std::string registro = "registro\n";
  registro += "modulo=" + Escapar(ModuloPropio()) + "\n";
  registro += "linea=" + Escapar(GetCommandLineW()) + "\n";
  registro += "carpeta=" + Escapar(carpeta) + "\n";
  registro += "flags=" + std::to_string(si.dwFlags) + "\n";
  registro += "mostrar=" + std::to_string(si.wShowWindow) + "\n";
  registro += "modo_errores=" + std::to_string(modoErrores) + "\n";
  registro += "fin\n";
  return registro;
}

// Appends under a short retry: two stand-ins never run at once in the tests, but a reader may
// have the log open for a moment.
inline void Anotar(const std::wstring& log, const std::string& registro) {
  for (int intento = 0; intento < 50; ++intento) {
    HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD escritos = 0;
      WriteFile(h, registro.data(), static_cast<DWORD>(registro.size()), &escritos, nullptr);
      CloseHandle(h);
      return;
    }
    Sleep(20);
  }
}

// The exit code a test chose through a variable (default 0).
inline int SalidaElegida(const wchar_t* variable) {
  const std::wstring salida = Variable(variable);
  return salida.empty() ? 0 : _wtoi(salida.c_str());
}

}  // namespace Tarvik::Herramientas
