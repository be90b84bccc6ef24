// The texts people read: every key in both languages, once, with the same values; the
// language chosen from the locale, the Windows UI language and --lang.
#include "tools/tarvik_estado/textos.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace Tarvik::Estado;

// The {n} a text takes.
std::set<int> Valores(const std::wstring& texto) {
  // A set, because a translation may place the values in another order or repeat one; only which
  // values are used has to agree.
  std::set<int> n;
  // Written as i + 2 < size() because size() - 2 would wrap around on texts shorter than two
  // characters. Only {1} to {9} are recognised.
  for (std::size_t i = 0; i + 2 < texto.size(); ++i)
    if (texto[i] == L'{' && texto[i + 1] >= L'1' && texto[i + 1] <= L'9' && texto[i + 2] == L'}') n.insert(texto[i + 1] - L'0');
  return n;
}

std::map<int, std::wstring> Tabla(TIdioma idioma) {
  const TTablaTextos tabla = TablaTextos(idioma);
  std::map<int, std::wstring> textos;
  for (std::size_t i = 0; i < tabla.cuantas; ++i) {
    const int clave = static_cast<int>(tabla.filas[i].clave);
    // emplace keeps the first text and reports false for a repeated key, so a duplicate row is
    // caught here instead of being silently merged into the map.
    EXPECT_TRUE(textos.emplace(clave, tabla.filas[i].texto).second) << "key " << clave << " twice";
  }
  return textos;
}

TEST(TextosTest, EveryKeyHasBothLanguagesOnceWithTheSameValues) {
  const auto ingles = Tabla(TIdioma::Ingles);
  const auto espanol = Tabla(TIdioma::Espanol);
  // Relies on the keys being numbered from 0 without gaps, with Cuenta as the last enumerator.
  for (int clave = 0; clave < static_cast<int>(TClave::Cuenta); ++clave) {
    const auto en = ingles.find(clave);
    const auto es = espanol.find(clave);
    // These two are ASSERTs because the iterators are dereferenced right after.
    ASSERT_NE(en, ingles.end()) << "key " << clave << " has no English text";
    ASSERT_NE(es, espanol.end()) << "key " << clave << " has no Spanish text";
    EXPECT_FALSE(en->second.empty()) << "key " << clave;
    EXPECT_FALSE(es->second.empty()) << "key " << clave;
    EXPECT_EQ(Valores(en->second), Valores(es->second)) << "key " << clave << ": the languages take different values";
  }
  // The loop has shown that each key is present, so a larger size would mean a row whose key lies
  // outside the range.
  EXPECT_EQ(ingles.size(), static_cast<std::size_t>(TClave::Cuenta));
  EXPECT_EQ(espanol.size(), static_cast<std::size_t>(TClave::Cuenta));
}

TEST(TextosTest, ValuesReplaceTheirPlacesAndCountsPickSingularOrPlural) {
  EXPECT_EQ(Texto(TIdioma::Ingles, TClave::OpcionNoAdmitida, {L"check", L"--grid"}), L"check does not take --grid");
  EXPECT_EQ(Texto(TIdioma::Espanol, TClave::OpcionNoAdmitida, {L"check", L"--grid"}), L"check no admite --grid");
  EXPECT_EQ(TextoCuenta(TIdioma::Ingles, 1, TClave::ProblemaUno, TClave::ProblemaVarios), L"1 problem");
  // Zero takes the plural; only 1 takes the singular.
  EXPECT_EQ(TextoCuenta(TIdioma::Ingles, 0, TClave::ProblemaUno, TClave::ProblemaVarios), L"0 problems");
  EXPECT_EQ(TextoCuenta(TIdioma::Espanol, 2, TClave::ProblemaUno, TClave::ProblemaVarios), L"2 problemas");
  // Every pair of singular and plural keys, in both languages.
  const struct {
    // A pair added to the program has to be added here too, since nothing else links a singular
    // key to its plural.
    TClave uno, varios;
  } pares[] = {{TClave::ProblemaUno, TClave::ProblemaVarios},         {TClave::CampoUno, TClave::CampoVarios},
               {TClave::EntradaSinCambioUno, TClave::EntradaSinCambioVarios}, {TClave::BlancaSaltadaUno, TClave::BlancaSaltadaVarios},
               {TClave::LineaUno, TClave::LineaVarios},               {TClave::RegistroUno, TClave::RegistroVarios},
               {TClave::PaginaUno, TClave::PaginaVarios},             {TClave::ProblemaHalladoUno, TClave::ProblemaHalladoVarios},
               {TClave::ProximoDia, TClave::ProximosDias},            {TClave::AgregadoUno, TClave::AgregadoVarios},
               {TClave::ReescritoUno, TClave::ReescritoVarios},       {TClave::EliminadoUno, TClave::EliminadoVarios}};
  for (const auto& p : pares)
    for (const TIdioma idioma : {TIdioma::Ingles, TIdioma::Espanol}) {
      // The expected text comes from the same table with the count as its only value, so this
      // checks which key is picked and how the number is filled in, not the wording.
      EXPECT_EQ(TextoCuenta(idioma, 1, p.uno, p.varios), Texto(idioma, p.uno, {L"1"}));
      EXPECT_EQ(TextoCuenta(idioma, 0, p.uno, p.varios), Texto(idioma, p.varios, {L"0"}));
      EXPECT_EQ(TextoCuenta(idioma, 7, p.uno, p.varios), Texto(idioma, p.varios, {L"7"}));
    }
  // Literal texts, because the loop above would also pass if both sides held the same wrong
  // wording.
  EXPECT_EQ(TextoCuenta(TIdioma::Espanol, 1, TClave::AgregadoUno, TClave::AgregadoVarios), L"1 agregado");
  EXPECT_EQ(TextoCuenta(TIdioma::Espanol, 2, TClave::LineaUno, TClave::LineaVarios), L"2 líneas");
}

TEST(TextosTest, TheLanguageComesFromTheLocaleTheWindowsUiLanguageOrLang) {
  const struct {
    // A null pointer stands for a variable that is not set. They are listed by precedence: LC_ALL,
    // then LC_MESSAGES, then LANG.
    const char *lcAll, *lcMessages, *lang;
    TIdioma idioma;
  } casos[] = {
      {nullptr, nullptr, nullptr, TIdioma::Ingles},
      {nullptr, nullptr, "es_ES.UTF-8", TIdioma::Espanol},
      {nullptr, nullptr, "es", TIdioma::Espanol},
      {nullptr, nullptr, "es_MX", TIdioma::Espanol},
      {nullptr, nullptr, "en_US.UTF-8", TIdioma::Ingles},
      {nullptr, nullptr, "C", TIdioma::Ingles},
      {nullptr, nullptr, "est_EE", TIdioma::Ingles},   // Estonian, not Spanish
      {nullptr, "es_ES.UTF-8", "en_US.UTF-8", TIdioma::Espanol},
      {"C", "es_ES.UTF-8", "es_ES.UTF-8", TIdioma::Ingles},  // LC_ALL wins
      {"", "", "es_AR.UTF-8", TIdioma::Espanol},             // set but empty: not set
  };
  // The message swaps null pointers for "-", since streaming a null char pointer is not allowed.
  for (const auto& c : casos)
    EXPECT_EQ(IdiomaDelEntorno(c.lcAll, c.lcMessages, c.lang), c.idioma)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  // The low ten bits of a Windows language identifier hold the primary language and the rest the
  // regional variant. 0x0C0A, 0x080A and 0x040A all reduce to 0x0A, Spanish, while 0x0403 reduces
  // to 0x03.
  EXPECT_EQ(IdiomaDeWindows(0x0C0A), TIdioma::Espanol);  // es-ES
  EXPECT_EQ(IdiomaDeWindows(0x080A), TIdioma::Espanol);  // es-MX
  EXPECT_EQ(IdiomaDeWindows(0x0409), TIdioma::Ingles);   // en-US
  EXPECT_EQ(IdiomaDeWindows(0x040A), TIdioma::Espanol);  // es-ES, traditional sort
  EXPECT_EQ(IdiomaDeWindows(0x0403), TIdioma::Ingles);   // Catalan
  EXPECT_EQ(LeerIdioma(L"es"), TIdioma::Espanol);
  EXPECT_EQ(LeerIdioma(L"en"), TIdioma::Ingles);
  // An unknown language gives no value instead of falling back to English, so a caller can tell a
  // bad option from a chosen one.
  EXPECT_EQ(LeerIdioma(L"fr"), std::nullopt);
}

}  // namespace
