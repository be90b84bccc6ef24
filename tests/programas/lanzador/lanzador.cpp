// Lanzador.exe: starts a program with an exact command line and exits with its exit code.
//
//   Lanzador.exe <command line>   everything after Lanzador's own first token and the blanks
//                                 after it is the child's command line, byte for byte
//   Lanzador.exe @<file>          the child's command line is the UTF-8 text of <file>
//                                 (one trailing line break dropped); for shells such as
//                                 `wine`, which quote every argument again
//
// The child inherits the environment and the current directory. Exit codes of its own:
// 250 usage, 251 the file could not be read, 252 CreateProcessW failed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/programas/comun/texto_utf8.h"

namespace {

// Skips the first token the way Windows reads a program name: quoted to the next quote, or
// up to the first blank.
const wchar_t* DespuesDelPrimerToken(const wchar_t* linea) {
  const wchar_t* p = linea;
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

bool LeerLineaDeArchivo(const wchar_t* ruta, std::wstring& linea) {
  HANDLE h = CreateFileW(ruta, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buf[4096];
  DWORD leidos = 0;
  while (ReadFile(h, buf, sizeof buf, &leidos, nullptr) && leidos > 0) bytes.append(buf, leidos);
  CloseHandle(h);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  linea = Tarvik::Herramientas::DesdeUtf8(bytes);
  return true;
}

}  // namespace

int wmain() {
  std::wstring linea = DespuesDelPrimerToken(GetCommandLineW());
  if (linea.empty()) {
    std::fputs("usage: Lanzador.exe <command line> | Lanzador.exe @<file>\n", stderr);
    return 250;
  }
  if (linea[0] == L'@') {
    std::wstring archivo = linea.substr(1);
    if (!LeerLineaDeArchivo(archivo.c_str(), linea)) {
      std::fprintf(stderr, "Lanzador: cannot read %ls\n", archivo.c_str());
      return 251;
    }
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring buffer = linea;
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "Lanzador: CreateProcessW failed (%lu): %ls\n", GetLastError(),
                 linea.c_str());
    return 252;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 0;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(codigo);
}
