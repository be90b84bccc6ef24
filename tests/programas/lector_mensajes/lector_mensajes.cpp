// LectorMensajes.exe <log file> <stop file> [caption]
//
// Reads and closes the message boxes of another program in the same Wine prefix (or on the
// same desktop): it finds dialog windows (class "#32770") captioned "Tarvik" (or <caption>),
// appends each box's text to <log file>, presses OK and waits for the box to go before it
// looks for the next one. It ends when <stop file> exists and no box is left.
//
// Log (UTF-8): one line per box, "mensaje=" then the text with '%', CR and LF written as
// %25, %0D and %0A, so texts with line breaks stay one record each.
// Exit codes: 0 done, 2 usage, 3 a box did not close within 30 s.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "tests/programas/comun/texto_utf8.h"
#include <vector>

namespace {

using Tarvik::Herramientas::Escapar;

struct Busqueda {
  const std::wstring* titulo;
  HWND encontrada;
};

BOOL CALLBACK Revisar(HWND ventana, LPARAM dato) {
  auto* busqueda = reinterpret_cast<Busqueda*>(dato);
  wchar_t clase[32] = {};
  GetClassNameW(ventana, clase, 32);
  if (std::wstring(clase) != L"#32770") return TRUE;
  wchar_t titulo[256] = {};
  GetWindowTextW(ventana, titulo, 256);
  if (*busqueda->titulo != titulo) return TRUE;
  busqueda->encontrada = ventana;
  return FALSE;
}

HWND BuscarCaja(const std::wstring& titulo) {
  Busqueda busqueda{&titulo, nullptr};
  EnumWindows(Revisar, reinterpret_cast<LPARAM>(&busqueda));
  return busqueda.encontrada;
}

void Anotar(const std::wstring& log, const std::string& linea) {
  HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD escritos = 0;
  WriteFile(h, linea.data(), static_cast<DWORD>(linea.size()), &escritos, nullptr);
  FlushFileBuffers(h);
  CloseHandle(h);
}

bool Existe(const std::wstring& ruta) { return GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A box is read once its text is there: the static control may appear a moment after the
// dialog window itself.
std::wstring TextoDeCaja(HWND caja) {
  std::vector<wchar_t> texto(65536);
  for (int intento = 0; intento < 50; ++intento) {
    if (GetDlgItem(caja, 0xFFFF) != nullptr) {
      GetDlgItemTextW(caja, 0xFFFF, texto.data(), static_cast<int>(texto.size()));
      return texto.data();
    }
    Sleep(10);
  }
  return {};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  // Own arguments only (paths the test built); the exact-line rules matter for Tarvik, not here.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) return 2;
  const std::wstring log = argv[1];
  const std::wstring parada = argv[2];
  const std::wstring titulo = argc > 3 ? argv[3] : L"Tarvik";

  for (;;) {
    HWND caja = BuscarCaja(titulo);
    if (caja == nullptr) {
      if (Existe(parada)) return 0;
      Sleep(20);
      continue;
    }
    Anotar(log, "mensaje=" + Escapar(TextoDeCaja(caja)) + "\n");
    PostMessageW(caja, WM_COMMAND, IDOK, 0);
    int espera = 0;
    while (IsWindow(caja)) {
      if (++espera > 1500) return 3;
      Sleep(20);
    }
  }
}
