#include <gtest/gtest.h>

#include "metricas/utilidades/variables/variables.h"

namespace {

using Metricas::Utilidades::Variables::Argumento;
using Metricas::Utilidades::Variables::DividirLineaComando;

struct Caso {
  const wchar_t* linea;
  const wchar_t* primero;
  const wchar_t* segundo;
};

class LineaComando : public testing::TestWithParam<Caso> {};

TEST_P(LineaComando, GivesTheFirstTwoArguments) {
  const Caso& caso = GetParam();
  EXPECT_EQ(Argumento(caso.linea, 1), caso.primero) << "line: " << testing::PrintToString(std::wstring(caso.linea));
  EXPECT_EQ(Argumento(caso.linea, 2), caso.segundo) << "line: " << testing::PrintToString(std::wstring(caso.linea));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineaComando,
    testing::Values(
        Caso{L"Tarvik.exe", L"", L""},
        Caso{L"\"C:\\Suite\\Descargas\\Tarvik.exe\"", L"", L""},
        Caso{L"Tarvik.exe C:\\Suite\\Datos\\Empresa01 07", L"C:\\Suite\\Datos\\Empresa01", L"07"},
        // A blank quoted first argument stays an argument: the caller's blank test drops it.
        Caso{L"Tarvik.exe \"   \" 07", L"   ", L"07"},
        // An empty quote pair before an argument is skipped, so the second becomes the first.
        Caso{L"Tarvik.exe \"\" 07", L"07", L""},
        Caso{L"Tarvik.exe \"\"\"\" 07 x", L"07", L"x"},
        // A backslash is ordinary: a quoted argument ending in one keeps it.
        Caso{L"Tarvik.exe \"C:\\Suite\\Datos\\Empresa01\\\" 07", L"C:\\Suite\\Datos\\Empresa01\\", L"07"},
        Caso{L"Tarvik.exe \"C:\\Mis Datos\\E 01\" \"a b  c\"", L"C:\\Mis Datos\\E 01", L"a b  c"},
        // Quotes inside an argument open a stretch and are dropped.
        Caso{L"Tarvik.exe C:\\\"Mis Datos\"\\E 07", L"C:\\Mis Datos\\E", L"07"},
        // An unclosed quote runs to the end of the line.
        Caso{L"Tarvik.exe \"C:\\Mis Datos 07", L"C:\\Mis Datos 07", L""},
        // Tabs and other control characters separate like blanks.
        Caso{L"Tarvik.exe\tC:\\A\r\n07", L"C:\\A", L"07"},
        Caso{L"   Tarvik.exe    C:\\A    07   ", L"C:\\A", L"07"},
        // A third argument is ignored.
        Caso{L"Tarvik.exe C:\\A 07 tercero", L"C:\\A", L"07"}));

TEST(LineaComandoTokens, TheProgramIsTheFirstTokenAndEmptyPairsVanAtTheEnd) {
  const std::vector<std::wstring> esperado = {L"C:\\P\\Tarvik.exe", L"a", L"b"};
  EXPECT_EQ(DividirLineaComando(L"\"C:\\P\\Tarvik.exe\" a b \"\""), esperado);
  EXPECT_TRUE(DividirLineaComando(L"").empty());
  EXPECT_TRUE(DividirLineaComando(L"   \"\"  ").empty());
}

}  // namespace
