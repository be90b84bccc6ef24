/*
 * Exercises the text, code page and path helpers, mostly by running a table of inputs through one
 * function. The path and conversion functions take their questions and actions as callbacks, so
 * the tests replace the disk with sets and counters, and replace texts of several GiB with bare
 * lengths. Each case builds its own fakes, so no counts carry over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metricas/utilidades/metodos/metodos.h"

namespace {

using namespace Metricas::Utilidades::Metodos;

TEST(EsVacio, OnlyCharactersUpToTheBlankCountAsBlank) {
  EXPECT_TRUE(EsVacio(""));
  EXPECT_TRUE(EsVacio("    "));
  EXPECT_TRUE(EsVacio(" \t\r\n "));
  EXPECT_TRUE(EsVacio(std::string(8, '\0')));
  EXPECT_TRUE(EsVacio(std::string("\0 \x1f", 3)));
  EXPECT_FALSE(EsVacio(" x "));
  // Bytes must compare as unsigned: where char is signed, 0xA0 is negative and would pass for a
  // character below the blank.
  EXPECT_FALSE(EsVacio("\xA0"));  // a no-break space is a character above the blank
  EXPECT_FALSE(EsVacio("-"));
  EXPECT_FALSE(EsVacio("   \xE9"));  // plain blanks, then a character of the code page
  EXPECT_FALSE(EsVacio(std::string("\0\xA0 ", 3)));
}

TEST(Recortar, RemovesCharactersUpToTheBlankFromBothEnds) {
  EXPECT_EQ(Recortar(L"\t  C:\\A B\\ \r\n"), L"C:\\A B\\");
  EXPECT_EQ(Recortar(std::wstring(L"\0abc\0", 5)), L"abc");
  EXPECT_EQ(Recortar(L"   "), L"");
  EXPECT_EQ(RecortarVista(L"\t  C:\\A B\\ \r\n"), L"C:\\A B\\");
  EXPECT_EQ(RecortarVista(L" \x1f "), L"");
}

TEST(LlenarCampo, FillsWithBlanksAndCutsAtTheWidth) {
  struct Caso {
    std::string texto;
    std::size_t ancho;
    std::string esperado;
  };
  const Caso casos[] = {
      {"12345", 4, "1234"}, {"1", 4, "1   "}, {"", 4, "    "}, {"ab", 2, "ab"},
      {"PROG", 20, "PROG                "}, {"x", 1, "x"}};
  for (const Caso& caso : casos) {
    // Guard bytes on both sides catch a write past the field.
    std::string buffer(caso.ancho + 2, '#');
    // The field starts one byte in. The guard after it also shows that no terminating null is
    // written, even when the text fills the width.
    LlenarCampo(buffer.data() + 1, caso.texto, caso.ancho);
    EXPECT_EQ(buffer.substr(1, caso.ancho), caso.esperado) << caso.texto;
    EXPECT_EQ(buffer.front(), '#');
    EXPECT_EQ(buffer.back(), '#');
  }
}

TEST(Ansi, RoundTripsTheCodePageAndMarksWhatItLacks) {
  const std::wstring texto = L"Hoy no es mi d\u00eda \u20ac";
  const std::string bytes = AAnsi(texto);
  // The literal is split because the hexadecimal escape would otherwise take the following "a" as
  // another digit.
  EXPECT_EQ(bytes, "Hoy no es mi d\xed" "a \x80");
  EXPECT_EQ(DesdeAnsi(bytes), texto);
  EXPECT_EQ(AAnsi(L"\u4e2d"), "?");
  EXPECT_EQ(DesdeAnsi(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

// Creation is recorded; a folder whose name holds "FALLA" cannot be made.
struct CarpetasFalsas {
  std::map<std::wstring, int> creadas;
  std::function<bool(const std::wstring&)> Creador() {
    return [this](const std::wstring& ruta) {
      // Counted before the outcome is decided, so a failed creation is recorded too.
      ++creadas[ruta];
      return ruta.find(L"FALLA") == std::wstring::npos;
    };
  }
};

// Texts past the int lengths of the platform's conversion calls, reached without the text: the
// pieces a conversion is made in, for lengths past 2 and 4 GiB.
TEST(TrozosConversion, NoPieceIsLongerThanOneCallTakesAndTogetherTheyAreTheText) {
  constexpr std::size_t dosGiB = std::size_t{1} << 31;
  struct Caso {
    std::size_t longitud, maximo;
    std::function<bool(std::size_t)> puedeCortar;
    std::vector<std::size_t> esperado;
  };
  const auto siempre = [](std::size_t) { return true; };
  // Each piece takes the maximum, then backs up to a permitted cut. With length 10 and maximum 5,
  // a cut before 5 is refused, so the first piece is 4; the next limit, 9, backs up to 8, and 2
  // remain. The last case holds only if MaximoPorConversion is 536870911: four such pieces and 9
  // make 2^31 + 5.
  const Caso casos[] = {
      {0, 4, siempre, {}},
      {3, 4, siempre, {3}},
      {8, 4, siempre, {4, 4}},
      {9, 4, siempre, {4, 4, 1}},
      // A cut only before even units: pieces of 4 or less end there.
      {10, 5, [](std::size_t i) { return i % 2 == 0; }, {4, 4, 2}},
      // A cut nowhere: the piece takes the most it may rather than none.
      {9, 4, [](std::size_t) { return false; }, {4, 4, 1}},
      {dosGiB + 5, MaximoPorConversion, siempre,
       {MaximoPorConversion, MaximoPorConversion, MaximoPorConversion, MaximoPorConversion, 9}},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(TrozosConversion(caso.longitud, caso.maximo, caso.puedeCortar), caso.esperado)
        << caso.longitud << " in pieces of " << caso.maximo;
  }
  for (const std::size_t longitud : {dosGiB - 1, dosGiB, dosGiB + 1, 2 * dosGiB - 1, 2 * dosGiB, 2 * dosGiB + 3,
                                     5 * dosGiB + 7}) {
    // A cut before every unit but those after a "lead" at multiples of 1000.
    const auto trozos = TrozosConversion(longitud, MaximoPorConversion, [](std::size_t i) { return (i - 1) % 1000 != 0; });
    std::size_t total = 0;
    for (const std::size_t trozo : trozos) {
      EXPECT_GT(trozo, 0u);
      EXPECT_LE(trozo, MaximoPorConversion);
      total += trozo;
      // Here total is where the next piece starts, so total - 1 is the last unit taken; ending on
      // a lead would part it from the unit that follows.
      EXPECT_NE((total - 1) % 1000, 0u) << "a piece ends right after a lead";
    }
    EXPECT_EQ(total, longitud);
  }
}

// Both inputs are trimmed first. A blank path gives the program folder and creates nothing.
// Otherwise the subfolder goes under the parent, so "C:\Suite\Datos\" with "iconfig" gives
// "C:\Suite\iconfig\". If creation fails, the trimmed path itself comes back, not its parent.
TEST(ResolverRutaPadre, FollowsTheParentFolderTable) {
  struct Caso {
    std::wstring ruta, subcarpeta, esperado;
    bool creada;
  };
  const std::wstring programa = L"C:\\Prog\\";
  const Caso casos[] = {
      {L"C:\\A\\B\\", L"", L"C:\\A\\", false},
      {L"C:\\A\\B", L"", L"C:\\A\\", false},
      {L"C:\\A\\", L"", L"C:\\A\\", false},
      {L"C:\\A", L"", L"C:\\A", false},
      {L"C:\\", L"", L"C:\\", false},
      {L"dir", L"", L"dir", false},
      {L"", L"iconfig", programa, false},
      {L"  \t ", L"iconfig", programa, false},
      {L"C:\\Suite\\Datos\\", L"iconfig", L"C:\\Suite\\iconfig\\", true},
      {L"C:\\A\\", L"iconfig", L"C:\\A\\iconfig\\", true},
      {L"C:\\A", L"iconfig", L"C:\\Aiconfig\\", true},
      {L"  C:\\A\\B  ", L"  sub  ", L"C:\\A\\sub\\", true},
      {L"C:\\A\\B", L"FALLA", L"C:\\A\\B", true},
      {L"  C:\\A\\B\\ ", L"FALLA", L"C:\\A\\B\\", true},
  };
  for (const Caso& caso : casos) {
    CarpetasFalsas carpetas;
    EXPECT_EQ(ResolverRutaPadre(caso.ruta, caso.subcarpeta, programa, carpetas.Creador()), caso.esperado)
        << testing::PrintToString(caso.ruta) << " + " << testing::PrintToString(caso.subcarpeta);
    EXPECT_EQ(carpetas.creadas.size(), caso.creada ? 1u : 0u) << testing::PrintToString(caso.ruta);
  }
}

// The root includes the separator after it when there is one: "\\srv\shr\" is 2 + 3 + 1 + 3 + 1 =
// 10, and 9 without the last. "C:A\B" is relative to the drive's current folder, so its root is
// just "C:".
TEST(LongitudRaiz, CoversDrivesSharesAndTheirLongForms) {
  const std::pair<std::wstring, std::size_t> casos[] = {
      {L"C:\\A\\B", 3},
      {L"c:/A/B", 3},
      {L"C:\\", 3},
      {L"C:", 2},
      {L"C:A\\B", 2},
      {L"\\A\\B", 1},
      {L"A\\B", 0},
      {L"", 0},
      {L"\\\\srv\\shr\\A\\B", 10},
      {L"//srv/shr/A", 10},
      {L"\\\\srv\\shr", 9},
      {L"\\\\srv\\", 6},
      {L"\\\\", 2},
      {L"\\\\?\\C:\\A", 7},
      {L"\\\\?\\C:", 6},
      {L"\\\\.\\C:\\A", 7},
      {L"\\??\\C:\\A", 7},
      {L"\\\\?\\UNC\\srv\\shr\\A", 16},
      {L"\\\\?\\unc\\srv\\shr", 15},
      {L"\\\\?\\Volume{1234}\\A", 17},
  };
  for (const auto& [ruta, raiz] : casos) EXPECT_EQ(LongitudRaiz(ruta), raiz) << testing::PrintToString(ruta);
}

// The walk up asks about each level once at most; a missing root ends it with nothing to
// make, whatever lies below.
TEST(CarpetasPorCrear, StopsAtTheRootAndNeverPastOneThatIsMissing) {
  struct Caso {
    std::wstring ruta;
    // Matched by exact text, so a root must be asked about with its final separator and a folder
    // below it without one.
    std::set<std::wstring> existen;
    std::vector<std::wstring> esperado;
  };
  // Results run from the outermost folder inwards, the order in which they can be made. A relative
  // path such as "A\B" has no root to be missing, so both its levels are listed.
  const Caso casos[] = {
      {L"C:\\A\\B\\", {L"C:\\"}, {L"C:\\A", L"C:\\A\\B"}},
      {L"C:\\A\\B", {L"C:\\", L"C:\\A"}, {L"C:\\A\\B"}},
      {L"C:\\A\\B", {L"C:\\", L"C:\\A", L"C:\\A\\B"}, {}},
      {L"C:/A//B/", {L"C:/"}, {L"C:/A", L"C:/A//B"}},
      {L"Q:\\A\\B\\", {}, {}},
      {L"Q:\\", {}, {}},
      {L"Q:", {}, {}},
      {L"\\\\srv\\shr\\A\\B\\", {}, {}},
      {L"\\\\srv\\shr\\A\\B\\", {L"\\\\srv\\shr\\"}, {L"\\\\srv\\shr\\A", L"\\\\srv\\shr\\A\\B"}},
      {L"\\\\srv\\shr\\", {}, {}},
      {L"\\\\srv\\", {}, {}},
      {L"\\\\", {}, {}},
      {L"//srv/shr/A/", {}, {}},
      {L"\\\\?\\Q:\\A\\", {}, {}},
      {L"\\\\?\\C:\\A\\", {L"\\\\?\\C:\\"}, {L"\\\\?\\C:\\A"}},
      {L"\\\\?\\UNC\\srv\\shr\\A\\", {}, {}},
      {L"\\\\?\\UNC\\srv\\shr\\A\\", {L"\\\\?\\UNC\\srv\\shr\\"}, {L"\\\\?\\UNC\\srv\\shr\\A"}},
      {L"A\\B", {}, {L"A", L"A\\B"}},
      {L"\\A", {}, {}},
      {L"\\A", {L"\\"}, {L"\\A"}},
  };
  for (const Caso& caso : casos) {
    std::size_t preguntas = 0;
    const auto esCarpeta = [&](const std::wstring& carpeta) {
      ++preguntas;
      return caso.existen.count(carpeta) > 0;
    };
    EXPECT_EQ(CarpetasPorCrear(caso.ruta, esCarpeta), caso.esperado) << testing::PrintToString(caso.ruta);
    // Bounds the walk, so one that kept asking about the same root would be caught.
    EXPECT_LE(preguntas, caso.ruta.size() + 1) << testing::PrintToString(caso.ruta);
  }
}

}  // namespace
