// libFuzzer target: any bytes as the list "ControlManager.CFG". They are read as the import
// reads them (text, lines, fields, the decision for each entry, the record it would write).
// Every outcome is acceptable; a crash, a sanitizer report or a reading that contradicts
// itself is not.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "maintenance/lista_control_manager.h"

namespace {

using namespace Maintenance;

[[noreturn]] void Contradiccion(const char* que) {
  std::fprintf(stderr, "contradiction: %s\n", que);
  __builtin_trap();
}

bool EsAlto(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool EsBajo(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view bytes(reinterpret_cast<const char*>(datos), tamano);
  const std::wstring texto = DecodificarLista(bytes);

  // Only UTF-16 input may hold a surrogate that is not part of a pair, and every unit is one.
  const bool utf16 = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (static_cast<std::uint32_t>(texto[i]) > 0xFFFF) Contradiccion("not a UTF-16 code unit");
    if (utf16) continue;
    if (EsAlto(texto[i]) && !(i + 1 < texto.size() && EsBajo(texto[i + 1])))
      Contradiccion("a lone high surrogate from UTF-8 or ANSI");
    if (EsBajo(texto[i]) && !(i > 0 && EsAlto(texto[i - 1])))
      Contradiccion("a lone low surrogate from UTF-8 or ANSI");
  }

  const auto lineas = DividirLineas(texto);
  if (lineas.size() > texto.size()) Contradiccion("more lines than characters");
  // Read a few bytes at a time, as the import reads the file, the lines are the same.
  std::size_t leidos = 0;
  TLectorLista lector([&bytes, &leidos](char* destino, std::size_t maximo) {
    const std::size_t n = std::min({maximo, std::size_t{3}, bytes.size() - leidos});
    std::copy_n(bytes.data() + leidos, n, destino);
    leidos += n;
    return n;
  }, 5);
  std::size_t cuantas = 0;
  for (std::wstring linea; lector.Siguiente(linea); ++cuantas)
    if (cuantas >= lineas.size() || linea != lineas[cuantas]) Contradiccion("a line read in blocks differs");
  if (cuantas != lineas.size()) Contradiccion("fewer lines read in blocks");
  ListaImportable(lineas);
  for (const std::wstring& linea : lineas) {
    if (linea.find_first_of(L"\r\n") != std::wstring::npos) Contradiccion("a line end inside a line");
    const TEntradaLista entrada = LeerEntrada(linea);
    // Without quotes, the fields joined again are the line.
    if (entrada.accion != TAccionEntrada::Saltar && linea.find(L'"') == std::wstring::npos) {
      std::wstring junta;
      for (std::size_t i = 0; i < entrada.campos.size(); ++i) junta += (i ? L"|" : L"") + entrada.campos[i];
      if (junta != linea) Contradiccion("fields that do not make up their line");
    }
    const bool pocos = entrada.campos.size() < CamposEliminacion ||
                       (entrada.campos.size() < CamposEscritura && entrada.campos[5] != L"-");
    if (entrada.accion != TAccionEntrada::Saltar && pocos != (entrada.accion == TAccionEntrada::Detener))
      Contradiccion("an entry stopped, or not, against its field count");
    const TRegistroControlMetrica registro = RegistroEscrito(RegistroInicial(entrada), entrada, linea);
    if (NombreArchivoPrograma(registro).size() > ClavePrograma(registro).size())
      Contradiccion("a trimmed name longer than its key");
  }
  return 0;
}
