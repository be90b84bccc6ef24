// The updater phase's pure pieces: the download folder, the package date text, the exact
// command line and the newer-test.
#include <gtest/gtest.h>

#include <string>

#include "maintenance/actualizar_paquete.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace {

using namespace Maintenance;

std::wstring Unidades(std::u16string_view texto) { return std::wstring(texto.begin(), texto.end()); }

TEST(CarpetaDescargas, IsDescargasBesideTheProgramFolderUnlessThatParentIsADriveRoot) {
  struct Caso {
    std::wstring programa, esperada;
  };
  const Caso casos[] = {
      {L"C:\\Suite\\Descargas\\", L"C:\\Suite\\Descargas\\"},  // the program folder itself
      {L"C:\\Suite\\Metricas\\", L"C:\\Suite\\Descargas\\"},
      {L"C:\\Metricas\\", L"C:\\Metricas\\Descargas\\"},      // the parent would be C:\ alone
      {L"C:\\A\\B\\C\\", L"C:\\A\\B\\Descargas\\"},
      {L"C:\\", L"C:\\Descargas\\"},
      {L"\\\\servidor\\suite\\bin\\", L"\\\\servidor\\suite\\Descargas\\"},
  };
  for (const Caso& caso : casos) EXPECT_EQ(CarpetaDescargas(caso.programa), caso.esperada);
}

TEST(TextoFechaPaquete, EightCharactersAndABlankOrEightZeros) {
  struct Caso {
    std::wstring leida, esperado;
  };
  const Caso casos[] = {
      {L"20240115", L"20240115 "},
      {L"", L"00000000 "},  // no record, or the control file did not open
      {L"        ", L"00000000 "},
      {std::wstring(8, L'\0'), L"00000000 "},
      {L"2024    ", L"2024     "},  // not blank: taken as it is
      {L"abcdefgh", L"abcdefgh "},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(TextoFechaPaquete(caso.leida), caso.esperado) << testing::PrintToString(caso.leida);
  }
}

TEST(LineaComandoActualizador, IsExactCodeUnitForCodeUnit) {
  const std::wstring descargas = CarpetaDescargas(L"C:\\Suite\\Descargas\\");
  const std::wstring linea = Metricas::Utilidades::Metodos::LineaComando(
      descargas, NombreActualizador, ArgumentosActualizador(TextoFechaPaquete(L"20240115"), descargas));
  EXPECT_EQ(linea, Unidades(u"\"C:\\Suite\\Descargas\\Renvax.norvi\" "
                            u"X\u00AC748305162947381\u00ACCOL\u00AC3\u00AC20240115 C:\\Suite\\Descargas\\"));
  // The separators are the single code unit 0x00AC, not a byte of some code page.
  std::size_t separadores = 0;
  for (wchar_t c : linea) separadores += c == 0x00AC;
  EXPECT_EQ(separadores, 4u);

  // No control file: eight zeros; a folder with blanks goes on unquoted after them.
  const std::wstring otra = CarpetaDescargas(L"C:\\Mi Suite\\Metricas\\");
  EXPECT_EQ(Metricas::Utilidades::Metodos::LineaComando(
                otra, NombreActualizador, ArgumentosActualizador(TextoFechaPaquete(L""), otra)),
            Unidades(u"\"C:\\Mi Suite\\Descargas\\Renvax.norvi\" "
                     u"X\u00AC748305162947381\u00ACCOL\u00AC3\u00AC00000000 C:\\Mi Suite\\Descargas\\"));
}

TEST(EsPaqueteNuevo, OrdinalComparisonOfTheTrimmedPackageDateWithTheListsDate) {
  struct Caso {
    std::wstring paquete, lista;
    bool nuevo;
  };
  const Caso casos[] = {
      {L"00000000 ", L"20240115", true},
      {L"20240115 ", L"20240115", false},
      {L"20240115 ", L"20240116", true},
      {L"20240116 ", L"20240115", false},
      {L"20240115 ", L"", false},          // no list: its date is empty
      {L"2024011 ", L"20240115", true},    // a proper prefix is the lesser
      {L"20240115 ", L"2024011", false},
      {L"2024     ", L"20240115", true},   // trimmed to "2024"
      {L"abcdefgh ", L"20240115", false},  // letters sort after digits
      // Code units, not code points: U+1F600 is D83D DE00, below U+FFFD.
      {Unidades(u"\U0001F600 "), Unidades(u"\uFFFD"), true},
      {Unidades(u"\uFFFD "), Unidades(u"\U0001F600"), false},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(EsPaqueteNuevo(caso.paquete, caso.lista), caso.nuevo)
        << testing::PrintToString(caso.paquete) << " against " << testing::PrintToString(caso.lista);
  }
}

}  // namespace
