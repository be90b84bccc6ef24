// Sembrador.exe, for demos, through WBTRV32.DLL (from this program's folder):
//
//   Sembrador.exe <control file> <list file>   creates the control file and inserts one
//                                               record per line of the list
//   Sembrador.exe --mostrar <control file>      prints every record in key order, one a line,
//                                               in the list's form (UTF-8)
//
// List (UTF-8), one program a line, fields separated by "|":
//   name|schedule type|period|end date yyyymmdd|location|last send|package date
// The two dates (yyyymmdd) may be empty or missing; they are then left as zero bytes, as the
// import leaves them. Fields go in as the import puts them: blank-filled, cut at the width.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "tests/programas/comun/texto_utf8.h"

using namespace Metricas::Types::RegistroControlMetrica;
using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::DesdeAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

namespace {

using Metricas::Utilidades::Btrieve::TPuntoEntrada;

// The text goes from UTF-8 through UTF-16 to ANSI before LlenarCampo sees it, so the width counts
// bytes of the stored field and not bytes of the list.
void Campo(char* destino, const std::string& utf8, std::size_t ancho) {
  LlenarCampo(destino, AAnsi(Tarvik::Herramientas::DesdeUtf8(utf8)), ancho);
}

// An empty date returns before touching the fields, so the zero bytes of the freshly reset record
// stay. "20240117" gives "2024", "01" and "17"; "2024" alone gives blank month and day. The size
// tests also keep substr from throwing when the text ends before the offset.
void Fecha(char* anio, char* mes, char* dia, const std::string& yyyymmdd) {
  if (yyyymmdd.empty()) return;
  Campo(anio, yyyymmdd.substr(0, 4), 4);
  Campo(mes, yyyymmdd.size() > 4 ? yyyymmdd.substr(4, 2) : "", 2);
  Campo(dia, yyyymmdd.size() > 6 ? yyyymmdd.substr(6, 2) : "", 2);
}

// A field as text: trimmed, zero bytes shown as blanks.
std::string Texto(const char* campo, std::size_t ancho) {
  // Copies exactly ancho bytes, since a stored field has no terminator. A caller that passes a
  // year field with width 8 also gets month and day, which relies on the three lying side by side
  // in the record.
  std::string texto(campo, ancho);
  for (char& c : texto)
    if (c == '\0') c = ' ';
  // A field of nothing but blanks and zero bytes has no first character to keep and comes back
  // empty; going on with npos would make substr throw.
  const std::size_t inicio = texto.find_first_not_of(' ');
  if (inicio == std::string::npos) return {};
  return Tarvik::Herramientas::Utf8(DesdeAnsi(texto.substr(inicio, texto.find_last_not_of(' ') + 1 - inicio)));
}

}  // namespace

// Exit status 2 means bad usage, 1 a library, open, create, read, insert or close failure, and 0
// success.
int wmain(int argc, wchar_t** argv) {
  const bool mostrar = argc == 3 && std::wstring(argv[1]) == L"--mostrar";
  if (argc != 3) {
    std::fprintf(stderr, "usage: Sembrador.exe CONTROL-FILE LIST-FILE | --mostrar CONTROL-FILE\n");
    return 2;
  }
  wchar_t propio[MAX_PATH];
  GetModuleFileNameW(nullptr, propio, MAX_PATH);
  std::wstring carpeta(propio);
  // Keeps the trailing backslash, so the library name can be appended directly. The full path
  // makes Windows load the copy in this folder instead of searching for one.
  carpeta.resize(carpeta.find_last_of(L'\\') + 1);
  HMODULE biblioteca = LoadLibraryW((carpeta + L"WBTRV32.DLL").c_str());
  auto entrada = biblioteca ? reinterpret_cast<TPuntoEntrada>(reinterpret_cast<void*>(
                                  GetProcAddress(biblioteca, MAKEINTRESOURCEA(1))))
                            : nullptr;
  if (!entrada) {
    std::fprintf(stderr, "Sembrador: WBTRV32.DLL with ordinal 1 not found beside it\n");
    return 1;
  }
  // largo is a copy, so the length the library writes back through its address is dropped and each
  // call starts with the caller's full size. The result is narrowed to a signed 16-bit status, 0
  // being success.
  const auto llamar = [&](std::uint16_t op, unsigned char* pos, void* datos, std::uint32_t largo, void* clave) {
    return static_cast<std::int16_t>(entrada(op, pos, datos, &largo, clave, 255, 0));
  };

  char nombre[64];
  LlenarCampo(nombre, AAnsi(argv[mostrar ? 2 : 1]), sizeof nombre);
  // Btrieve keeps its state for the open file in this block, so the same one must go to each call
  // from open to close.
  unsigned char pos[128] = {};
  TRegistroControlMetrica registro{};
  if (mostrar) {
    int estado = llamar(0, pos, &registro, sizeof registro, nombre);
    if (estado != 0) {
      std::fprintf(stderr, "Sembrador: open gave status %d\n", estado);
      return 1;
    }
    char clave[100] = {};
    // Operation 12 fetches the first record by key and 6 the next. The loop ends on any nonzero
    // status, and 9, end of file, is the normal one.
    for (estado = llamar(12, pos, &registro, sizeof registro, clave); estado == 0;
         estado = llamar(6, pos, &registro, sizeof registro, clave)) {
      const TRegistroControlMetrica& r = registro;
      std::printf("%s|%s|%s|%s|%s|%s|%s\n", Texto(r.ProgramaMetrica, 20).c_str(),
                  Texto(r.TipoPeriodicidad, 2).c_str(), Texto(r.Periodicidad, 20).c_str(),
                  Texto(r.FechaFinEnvioAnio, 8).c_str(), Texto(r.Localizacion, 2).c_str(),
                  Texto(r.FechaUltEnvioAnio, 8).c_str(), Texto(r.FechaActPaqteAnio, 8).c_str());
    }
    // The close status is not stored, so the exit code still reflects how the reading loop ended.
    llamar(1, pos, &registro, sizeof registro, clave);
    return estado == 9 ? 0 : 1;
  }
  unsigned char especificacion[LongitudEspecificacion];
  LlenarEspecificacionCreacion(especificacion, LongitudRegistro);
  int estado = llamar(14, pos, especificacion, sizeof especificacion, nombre);
  // Opens only after a successful create, so estado holds the status of whichever step failed
  // first.
  if (estado == 0) estado = llamar(0, pos, &registro, sizeof registro, nombre);
  if (estado != 0) {
    std::fprintf(stderr, "Sembrador: create or open gave status %d\n", estado);
    return 1;
  }

  std::ifstream lista(argv[2], std::ios::binary);
  std::string linea;
  int insertados = 0;
  while (estado == 0 && std::getline(lista, linea)) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    // Empty lines and lines that start with '#' are skipped and not counted.
    if (linea.empty() || linea[0] == '#') continue;
    std::vector<std::string> campos;
    std::stringstream partes(linea);
    for (std::string campo; std::getline(partes, campo, '|');) campos.push_back(campo);
    // Missing trailing fields become empty and extras are dropped, so indexes 0 to 6 exist below:
    // "A|02|7" gets four empty fields.
    campos.resize(7);
    // Clears what the previous line left; Fecha relies on this for empty dates.
    registro = TRegistroControlMetrica{};
    Campo(registro.ProgramaMetrica, campos[0], 20);
    Campo(registro.TipoPeriodicidad, campos[1], 2);
    Campo(registro.Periodicidad, campos[2], 20);
    Fecha(registro.FechaFinEnvioAnio, registro.FechaFinEnvioMes, registro.FechaFinEnvioDia, campos[3]);
    Campo(registro.Localizacion, campos[4], 2);
    Fecha(registro.FechaUltEnvioAnio, registro.FechaUltEnvioMes, registro.FechaUltEnvioDia, campos[5]);
    Fecha(registro.FechaActPaqteAnio, registro.FechaActPaqteMes, registro.FechaActPaqteDia, campos[6]);
    char clave[100] = {};
    estado = llamar(2, pos, &registro, sizeof registro, clave);
    if (estado == 0) ++insertados;
  }
  char clave[64] = {};
  // The file is closed even after a failed insert, and both statuses are then checked.
  const int cierre = llamar(1, pos, &registro, sizeof registro, clave);
  if (estado != 0 || cierre != 0) {
    std::fprintf(stderr, "Sembrador: insert gave status %d, close %d\n", estado, cierre);
    return 1;
  }
  std::printf("%d records\n", insertados);
  return 0;
}
