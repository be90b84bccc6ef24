// Starts as Tarvik does (the binding loads the client library first), issues one operation
// and writes the status it got back into a marker file. Ending without a marker is how a
// test sees the silent stops.
//   SondaBtrieve.exe <marker file> <operation code> [module code]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/variables/variables.h"

namespace Btrieve = Metricas::Utilidades::Btrieve;

int wmain(int argc, wchar_t** argv) {
  if (!Btrieve::InicializarBtrieve()) {
    Btrieve::TerminarSinMensaje();
  }
  if (argc < 3) {
    Btrieve::FinalizarBtrieve();
    return 0;
  }
  Metricas::Utilidades::Variables::CodigoModulo = argc > 3 ? argv[3] : L"KZQ";
  const auto operacion = static_cast<std::uint16_t>(std::wcstoul(argv[2], nullptr, 10));

  Btrieve::bposblock bloque = {};
  char datos[1119] = {};
  char clave[100] = {};
  std::uint32_t longitud = sizeof datos;
  const std::int32_t estado =
      Btrieve::LlamarBtrieve(operacion, bloque, datos, longitud, clave, 0);

  char texto[32];
  const int n = std::snprintf(texto, sizeof texto, "%ld", static_cast<long>(estado));
  HANDLE marca = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marca != INVALID_HANDLE_VALUE) {
    DWORD escritos = 0;
    WriteFile(marca, texto, static_cast<DWORD>(n), &escritos, nullptr);
    CloseHandle(marca);
  }
  Btrieve::FinalizarBtrieve();
  return 0;
}
