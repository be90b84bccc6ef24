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
// The record is the one tests/programas/comun/registro_arranque.h describes.
#include <windows.h>

#include <string>

#include "tests/programas/comun/registro_arranque.h"

namespace {

using namespace Tarvik::Herramientas;

bool Existe(const std::wstring& ruta) { return GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

void CrearVacio(const std::wstring& ruta) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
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
  std::wstring log = Variable(L"TARVIK_METRICA_LOG");
  if (!log.empty()) Anotar(log, RegistroArranque());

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

  return SalidaElegida(L"TARVIK_METRICA_SALIDA");
}
