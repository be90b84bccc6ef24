// MetricaFalsa.exe: a stand-in metric program. It records how it was started and exits with
// a chosen code. Everything is set through environment variables, which reach it through
// Tarvik from the test:
//
//   TARVIK_METRICA_LOG     file to which one record is appended (no record when unset)
//   TARVIK_METRICA_SALIDA  exit code (default 0)
//   TARVIK_METRICA_ESPERA  milliseconds to sleep before exiting
//   TARVIK_METRICA_RETENER file to hold open with no sharing (created when missing) until
//                          the file TARVIK_METRICA_PARADA appears (at most 5 minutes)
//   TARVIK_METRICA_LISTO   file created once the record is written and the hold is taken
//   TARVIK_METRICA_CAIDA   "pila" (overflows its stack in small frames, as a runaway
//                          recursion does; under Wine its waiter then sees exit status 0) or
//                          "acceso" (writes through a null pointer) once the record is
//                          written: a program that crashes
//
// Record (UTF-8), one field a line; values escape '%', CR and LF as %25, %0D and %0A:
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

#include "tools/comun/texto_utf8.h"

namespace {

using Tarvik::Herramientas::Escapar;

std::wstring Variable(const wchar_t* nombre) {
  DWORD n = GetEnvironmentVariableW(nombre, nullptr, 0);
  if (n == 0) return {};
  std::wstring valor(n, L'\0');
  n = GetEnvironmentVariableW(nombre, valor.data(), n);
  valor.resize(n);
  return valor;
}

bool Existe(const std::wstring& ruta) { return GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

void CrearVacio(const std::wstring& ruta) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Appends under a short retry: two instances never run at once in the tests, but a reader
// may have the log open for a moment.
void Anotar(const std::wstring& log, const std::string& registro) {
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

// Goes deeper until the stack runs out; the volatile buffer and flag keep the compiler from
// folding the frames or the recursion.
volatile bool gSeguirHundiendo = true;
int Hundir(int nivel) {
  volatile char marco[64];
  marco[nivel % sizeof marco] = static_cast<char>(nivel);
  return (gSeguirHundiendo ? Hundir(nivel + 1) : 0) + marco[0];
}

void Caer(const std::wstring& como) {
  if (como == L"pila") Hundir(0);
  if (como == L"acceso") *static_cast<volatile int*>(nullptr) = 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t modulo[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, modulo, MAX_PATH * 4);
  wchar_t carpeta[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, carpeta);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  const UINT modoErrores = GetErrorMode();

  std::wstring log = Variable(L"TARVIK_METRICA_LOG");
  if (!log.empty()) {
    std::string registro = "registro\n";
    registro += "modulo=" + Escapar(modulo) + "\n";
    registro += "linea=" + Escapar(GetCommandLineW()) + "\n";
    registro += "carpeta=" + Escapar(carpeta) + "\n";
    registro += "flags=" + std::to_string(si.dwFlags) + "\n";
    registro += "mostrar=" + std::to_string(si.wShowWindow) + "\n";
    registro += "modo_errores=" + std::to_string(modoErrores) + "\n";
    registro += "fin\n";
    Anotar(log, registro);
  }

  Caer(Variable(L"TARVIK_METRICA_CAIDA"));

  std::wstring retener = Variable(L"TARVIK_METRICA_RETENER");
  HANDLE retenido = INVALID_HANDLE_VALUE;
  if (!retener.empty()) {
    retenido = CreateFileW(retener.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (retenido == INVALID_HANDLE_VALUE) return 201;
  }
  std::wstring listo = Variable(L"TARVIK_METRICA_LISTO");
  if (!listo.empty()) CrearVacio(listo);

  if (retenido != INVALID_HANDLE_VALUE) {
    std::wstring parada = Variable(L"TARVIK_METRICA_PARADA");
    for (int i = 0; i < 5 * 60 * 50 && !(!parada.empty() && Existe(parada)); ++i) Sleep(20);
    CloseHandle(retenido);
  }

  std::wstring espera = Variable(L"TARVIK_METRICA_ESPERA");
  if (!espera.empty()) Sleep(static_cast<DWORD>(_wtoi(espera.c_str())));

  std::wstring salida = Variable(L"TARVIK_METRICA_SALIDA");
  return salida.empty() ? 0 : _wtoi(salida.c_str());
}
