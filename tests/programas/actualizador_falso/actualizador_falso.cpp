// ActualizadorFalso.exe: a stand-in for the updater (the tests copy it as "Renvax.norvi"). It
// records how it was started and, when asked, brings a list: it writes "ControlManager.CFG"
// into its own folder with a chosen last-write time, as the real updater leaves a downloaded
// list in the download folder. Set through environment variables, which reach it through
// Tarvik from the test (the metric programs ignore them):
//
//   TARVIK_ACTUALIZADOR_LOG    file to which one start record is appended (registro_arranque.h)
//   TARVIK_ACTUALIZADOR_LISTA  file whose bytes become the list
//   TARVIK_ACTUALIZADOR_FECHA  the list's last-write time as local time, yyyymmddhhmm
//                              (converted to UTC with this machine's time zone rules)
//   TARVIK_ACTUALIZADOR_SALIDA exit code (default 0)
//   TARVIK_ACTUALIZADOR_ESPERAR a file: once its start is recorded, it waits until that file
//                              exists (at most 60 s), so a test can hold two computers' runs
//                              between their reading of the package date and their import
//
// A list it cannot bring ends it with 201 (source not readable), 202 (list not written),
// 203 (bad time) or 204 (time not set).
#include <windows.h>

#include <string>

#include "tests/programas/comun/registro_arranque.h"

namespace {

using namespace Tarvik::Herramientas;

bool LeerTodo(const std::wstring& ruta, std::string& bytes) {
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char bloque[8192];
  DWORD leidos = 0;
  while (ReadFile(h, bloque, sizeof bloque, &leidos, nullptr) && leidos > 0) bytes.append(bloque, leidos);
  CloseHandle(h);
  return true;
}

// yyyymmddhhmm, local time, to a UTC file time.
bool HoraLocalAArchivo(const std::wstring& texto, FILETIME& utc) {
  if (texto.size() != 12 || texto.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  const auto numero = [&texto](std::size_t desde, std::size_t cuantos) {
    return static_cast<WORD>(std::stoi(texto.substr(desde, cuantos)));
  };
  SYSTEMTIME local{};
  local.wYear = numero(0, 4);
  local.wMonth = numero(4, 2);
  local.wDay = numero(6, 2);
  local.wHour = numero(8, 2);
  local.wMinute = numero(10, 2);
  SYSTEMTIME universal{};
  return TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
         SystemTimeToFileTime(&universal, &utc);
}

int TraerLista(const std::wstring& origen, const std::wstring& fecha) {
  std::string bytes;
  if (!LeerTodo(origen, bytes)) return 201;
  FILETIME escritura{};
  if (!fecha.empty() && !HoraLocalAArchivo(fecha, escritura)) return 203;

  std::wstring destino = ModuloPropio();
  destino.resize(destino.find_last_of(L'\\') + 1);
  destino += L"ControlManager.CFG";
  HANDLE h = CreateFileW(destino.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 202;
  DWORD escritos = 0;
  const bool escrito = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &escritos, nullptr) &&
                       escritos == bytes.size();
  const bool fechada = fecha.empty() || SetFileTime(h, nullptr, nullptr, &escritura);
  CloseHandle(h);
  if (!escrito) return 202;
  return fechada ? 0 : 204;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring log = Variable(L"TARVIK_ACTUALIZADOR_LOG");
  if (!log.empty()) Anotar(log, RegistroArranque());

  const std::wstring suelta = Variable(L"TARVIK_ACTUALIZADOR_ESPERAR");
  if (!suelta.empty()) {
    // Bounded: a test that never releases it fails on what the run did, not on a hang.
    for (int i = 0; i < 1200 && GetFileAttributesW(suelta.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(50);
  }

  const std::wstring lista = Variable(L"TARVIK_ACTUALIZADOR_LISTA");
  if (!lista.empty()) {
    const int fallo = TraerLista(lista, Variable(L"TARVIK_ACTUALIZADOR_FECHA"));
    if (fallo != 0) return fallo;
  }
  return SalidaElegida(L"TARVIK_ACTUALIZADOR_SALIDA");
}
