/*
 * Checks how Decidir classifies hand-built control records, then the helpers around it: weekday
 * letters, product lines, message texts, and the folder, name and arguments of a launch. Each
 * table case takes the record from Base, which is due as it stands, lets a small function change
 * it, and compares the decision with the expected one. The date and the path are passed in as
 * fixed values, so no result depends on the clock or on where the test runs. The same table is
 * then walked in both directions to show that one record's decision does not affect another's. The
 * constants the table uses must stay defined above it, because they are initialized in file order.
 */
#include "scheduling/decision.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace Scheduling {
// GoogleTest finds this through the enum's own namespace and prints names instead of numbers in
// failures. The array is indexed by the enum value, so its order must match TDecision, and a new
// value needs an entry here.
void PrintTo(TDecision decision, std::ostream* os) {
  static const char* const nombres[] = {"OtraLinea", "Vencida",      "YaEnviada", "NoMeToca",
                                        "NoEsMiDia", "YaEnviadaHoy", "Toca"};
  *os << nombres[static_cast<int>(decision)];
}
}  // namespace Scheduling

namespace {

using namespace Scheduling;

// --- Fixture: records built field by field ----------------------------------------------

TFecha Fecha(const wchar_t* mmddyyyy) {
  // Takes month, day and year, as in "01/17/2024". ADD_FAILURE records the failure without leaving
  // the function, so the caller still receives a date.
  TFecha fecha;
  if (!fecha.DesdeTexto(mmddyyyy)) ADD_FAILURE() << "bad fixture date";
  return fecha;
}

// Works on a copy, so constants such as Hoy stay unchanged. fValor counts days, which lets the sum
// cross months and years: 01/17/2024 minus 30 is 12/18/2023.
TFecha MasDias(TFecha fecha, int dias) {
  fecha.fValor += dias;
  return fecha;
}

// Narrows each character by itself with no code page, which is right only for ASCII such as the
// digits of a date.
std::string Ansi(const std::wstring& digitos) { return std::string(digitos.begin(), digitos.end()); }

// Starts as 1119 zero bytes, as the import builds a new record; each setter blank-fills its
// field the way the writers do, or puts raw bytes in.
class TRegistro {
 public:
  TRegistro() { std::memset(&fRegistro, 0, sizeof fRegistro); }

  TRegistro& Programa(std::string_view texto) { return Llenar(fRegistro.ProgramaMetrica, texto); }
  TRegistro& Tipo(std::string_view texto) { return Llenar(fRegistro.TipoPeriodicidad, texto); }
  TRegistro& Periodicidad(std::string_view texto) { return Llenar(fRegistro.Periodicidad, texto); }
  TRegistro& Localizacion(std::string_view texto) { return Llenar(fRegistro.Localizacion, texto); }

  // Splits a valid date into its three stored texts. The overload with three texts is for what no
  // valid date can give, such as "2O99" or February 30.
  TRegistro& Fin(const TFecha& fecha) {
    return Fin(Ansi(fecha.AnioTexto()), Ansi(fecha.MesTexto()), Ansi(fecha.DiaTexto()));
  }
  TRegistro& Fin(std::string_view anio, std::string_view mes, std::string_view dia) {
    Llenar(fRegistro.FechaFinEnvioAnio, anio);
    Llenar(fRegistro.FechaFinEnvioMes, mes);
    return Llenar(fRegistro.FechaFinEnvioDia, dia);
  }
  // A record on which this is never called keeps zero bytes in its last-send fields, which is how
  // the table expresses "never sent". Passing three empty texts stores blanks instead, and the
  // table tests both forms.
  TRegistro& Enviado(const TFecha& fecha) {
    return Enviado(Ansi(fecha.AnioTexto()), Ansi(fecha.MesTexto()), Ansi(fecha.DiaTexto()));
  }
  TRegistro& Enviado(std::string_view anio, std::string_view mes, std::string_view dia) {
    Llenar(fRegistro.FechaUltEnvioAnio, anio);
    Llenar(fRegistro.FechaUltEnvioMes, mes);
    return Llenar(fRegistro.FechaUltEnvioDia, dia);
  }
  // Raw bytes, no fill: zero bytes stay where the text is shorter.
  TRegistro& Crudo(char* campo, std::string_view bytes) {
    // The length is not checked against the field, so the caller must stay inside the record.
    // Eight bytes written at a year field also cover its month and day, which the zero-byte end
    // date case uses.
    std::memcpy(campo, bytes.data(), bytes.size());
    return *this;
  }

  // Gives tests the address of a field to hand to Crudo.
  TRegistroControlMetrica& operator*() { return fRegistro; }
  const TRegistroControlMetrica& Registro() const { return fRegistro; }

 private:
  // N comes from the array itself, so the width follows the record's declaration. "7" in a 20-byte
  // field becomes one digit and 19 blanks, an empty text becomes all blanks, and text longer than
  // N is cut.
  template <std::size_t N>
  TRegistro& Llenar(char (&campo)[N], std::string_view texto) {
    std::memset(campo, ' ', N);
    std::memcpy(campo, texto.data(), std::min(texto.size(), N));
    return *this;
  }

  TRegistroControlMetrica fRegistro;
};

// Tipo02 and the table read this while they are being initialized, so it has to stay above them.
// The expectations for kind "03" depend on its weekday.
const TFecha Hoy = Fecha(L"01/17/2024");  // a Wednesday: letter "X"
const std::wstring RutaVkj = L"C:\\Zarnet\\VKJ\\Terminal";

// A record of the VKJ line, alive until 2099, never sent, kind blank.
TRegistro Base() {
  // The fifth character, V, puts the program in the VKJ line, which RutaVkj names. Without further
  // changes the decision is Toca, so a case with another result owes it to its own change, date or
  // path.
  TRegistro registro;
  registro.Programa("METRV01.EXE").Fin(Fecha(L"12/31/2099"));
  return registro;
}

// --- The decision table -------------------------------------------------------------------

struct TCaso {
  const char* nombre;
  // Receives a fresh Base record and changes it in place.
  std::function<void(TRegistro&)> preparar;
  TDecision esperada;
  // The last two members have defaults, so a table row names a date or a path only when it needs a
  // different one. A row that changes the path must also give the date, because the members are
  // filled in order.
  TFecha hoy = Hoy;
  std::wstring ruta = RutaVkj;
};

// GoogleTest uses this to show a failing parameter by its case name.
std::ostream& operator<<(std::ostream& os, const TCaso& caso) { return os << caso.nombre; }

class Decision : public testing::TestWithParam<TCaso> {};

TEST_P(Decision, DecidesFromTheRecordAlone) {
  const TCaso& caso = GetParam();
  TRegistro registro = Base();
  caso.preparar(registro);
  EXPECT_EQ(Decidir(registro.Registro(), caso.hoy, caso.ruta), caso.esperada);
}

// For rows where the path alone makes the difference.
auto Ninguno = [](TRegistro&) {};

// Sets the last send that many days before Hoy; a negative count puts it in the future, so -3
// gives 01/20/2024. The send is due once the elapsed days reach N: with "7", 7 days give Toca and
// 6 give NoMeToca. Text that is no 32-bit whole number, such as "siete" or "2147483648", gives
// NoMeToca once there is a last send. The lambda keeps the pointer n and not its characters, so
// pass string literals.
std::function<void(TRegistro&)> Tipo02(const char* n, int diasDesdeEnvio) {
  return [=](TRegistro& r) { r.Tipo("02").Periodicidad(n).Enviado(MasDias(Hoy, -diasDesdeEnvio)); };
}

// Leaves the last send unset, so the day's letter alone decides. Rows about a send today or
// yesterday call this first and then add Enviado.
std::function<void(TRegistro&)> Tipo03(const char* letras) {
  return [=](TRegistro& r) { r.Tipo("03").Periodicidad(letras); };
}

// Several rows fix the order of the tests inside Decidir. The product line comes first: an expired
// record of another line gives OtraLinea, not Vencida. The end date comes before the kind: a
// record that ends today and names the wrong weekday gives Vencida. For kind "03" the letter comes
// before the last send: sent today but with "LM" on a Wednesday gives NoEsMiDia, not YaEnviadaHoy.
// The end date itself already counts as expired, and one that cannot be read does too.
const TCaso Casos[] = {
    // End date.
    {"EndDateIsToday", [](TRegistro& r) { r.Fin(Hoy); }, TDecision::Vencida},
    {"EndDateWasYesterday", [](TRegistro& r) { r.Fin(MasDias(Hoy, -1)); }, TDecision::Vencida},
    {"EndDateIsTomorrow", [](TRegistro& r) { r.Fin(MasDias(Hoy, 1)); }, TDecision::Toca},
    {"EndDateUnreadable", [](TRegistro& r) { r.Fin("2O99", "12", "31"); }, TDecision::Vencida},
    {"EndDateImpossible", [](TRegistro& r) { r.Fin("2099", "02", "30"); }, TDecision::Vencida},
    {"EndDateBlank", [](TRegistro& r) { r.Fin("", "", ""); }, TDecision::Vencida},
    {"EndDateZeroBytes", [](TRegistro& r) { r.Crudo((*r).FechaFinEnvioAnio, std::string(8, '\0')); },
     TDecision::Vencida},
    {"EndDateTwoDigitYear", [](TRegistro& r) { r.Fin("24", "01", "18"); }, TDecision::Toca},
    {"ExpiredBeforeAnyKindTest",
     [](TRegistro& r) { r.Fin(Hoy); Tipo03("D")(r); }, TDecision::Vencida},
    // Kind "01".
    {"Kind01NeverSent", [](TRegistro& r) { r.Tipo("01"); }, TDecision::Toca},
    {"Kind01BlankLastSend", [](TRegistro& r) { r.Tipo("01").Enviado("", "", ""); }, TDecision::Toca},
    {"Kind01Sent", [](TRegistro& r) { r.Tipo("01").Enviado(MasDias(Hoy, -30)); },
     TDecision::YaEnviada},
    {"Kind01SentUnreadable", [](TRegistro& r) { r.Tipo("01").Enviado("abcd", "", ""); },
     TDecision::YaEnviada},
    // Kind "02".
    {"Kind02SevenDaysAfterSeven", Tipo02("7", 7), TDecision::Toca},
    {"Kind02SixDaysAfterSeven", Tipo02("7", 6), TDecision::NoMeToca},
    {"Kind02LongAfter", Tipo02("7", 400), TDecision::Toca},
    {"Kind02SentInTheFuture", Tipo02("7", -3), TDecision::NoMeToca},
    {"Kind02ZeroSentToday", Tipo02("0", 0), TDecision::Toca},
    {"Kind02NegativeSentToday", Tipo02("-1", 0), TDecision::Toca},
    {"Kind02PaddedNumber", Tipo02("  7", 7), TDecision::Toca},
    {"Kind02BlankNSent", Tipo02("", 100), TDecision::NoMeToca},
    {"Kind02BlankNNeverSent", [](TRegistro& r) { r.Tipo("02"); }, TDecision::Toca},
    {"Kind02WordNSent", Tipo02("siete", 100), TDecision::NoMeToca},
    {"Kind02WordNNeverSent", [](TRegistro& r) { r.Tipo("02").Periodicidad("siete"); },
     TDecision::Toca},
    {"Kind02NumberWithUnit", Tipo02("7 dias", 100), TDecision::NoMeToca},
    {"Kind02DollarHexBelow", Tipo02("$A", 9), TDecision::NoMeToca},
    {"Kind02DollarHexReached", Tipo02("$A", 10), TDecision::Toca},
    {"Kind02ZeroXHexBelow", Tipo02("0x1F", 30), TDecision::NoMeToca},
    {"Kind02ZeroXHexReached", Tipo02("0x1F", 31), TDecision::Toca},
    {"Kind02XHexReached", Tipo02("X10", 16), TDecision::Toca},
    {"Kind02Largest", Tipo02("2147483647", 5000), TDecision::NoMeToca},
    {"Kind02BeyondThirtyTwoBits", Tipo02("2147483648", 0), TDecision::NoMeToca},
    {"Kind02SentUnreadableCountsAsLongAgo",
     [](TRegistro& r) { r.Tipo("02").Periodicidad("7").Enviado("2024", "  ", "17"); },
     TDecision::Toca},
    {"Kind02SentUnreadableHugeN",
     [](TRegistro& r) { r.Tipo("02").Periodicidad("999999").Enviado("0000", "00", "00"); },
     TDecision::Toca},
    {"Kind02SentUnreadableWordN",
     [](TRegistro& r) { r.Tipo("02").Periodicidad("x").Enviado("zz", "", ""); },
     TDecision::NoMeToca},
    // Kind "03", today a Wednesday ("X").
    {"Kind03LetterNamed", Tipo03("LMXJV"), TDecision::Toca},
    {"Kind03LetterAlone", Tipo03("X"), TDecision::Toca},
    {"Kind03LettersWithSeparators", Tipo03("D, X; S"), TDecision::Toca},
    {"Kind03LetterNotNamed", Tipo03("LMJV"), TDecision::NoEsMiDia},
    {"Kind03LowercaseLetter", Tipo03("lmxjv"), TDecision::NoEsMiDia},
    {"Kind03Blank", Tipo03(""), TDecision::NoEsMiDia},
    {"Kind03SentToday", [](TRegistro& r) { Tipo03("LMXJV")(r); r.Enviado(Hoy); },
     TDecision::YaEnviadaHoy},
    {"Kind03SentYesterday", [](TRegistro& r) { Tipo03("LMXJV")(r); r.Enviado(MasDias(Hoy, -1)); },
     TDecision::Toca},
    {"Kind03SentTodayOtherLetter", [](TRegistro& r) { Tipo03("LM")(r); r.Enviado(Hoy); },
     TDecision::NoEsMiDia},
    {"Kind03SentUnreadable", [](TRegistro& r) { Tipo03("X")(r); r.Enviado("2024", "01", "1?"); },
     TDecision::Toca},
    {"Kind03WeekdaysOnSaturday", Tipo03("LMXJV"), TDecision::NoEsMiDia, Fecha(L"01/20/2024")},
    {"Kind03WeekdaysOnSunday", Tipo03("LMXJV"), TDecision::NoEsMiDia, Fecha(L"01/21/2024")},
    {"Kind03WeekendOnSunday", Tipo03("SD"), TDecision::Toca, Fecha(L"01/21/2024")},
    // Other kinds: every pass until the end date.
    {"Kind04SentToday", [](TRegistro& r) { r.Tipo("04").Enviado(Hoy); }, TDecision::Toca},
    {"KindBlankSentToday", [](TRegistro& r) { r.Tipo("").Enviado(Hoy); }, TDecision::Toca},
    {"KindZeroBytesSentToday", [](TRegistro& r) { r.Enviado(Hoy); }, TDecision::Toca},
    {"KindOneWithoutZero", [](TRegistro& r) { r.Tipo(" 1").Enviado(Hoy); }, TDecision::Toca},
    {"KindOneThenBlank", [](TRegistro& r) { r.Tipo("1 ").Enviado(Hoy); }, TDecision::Toca},
    {"KindThreeWithoutZero", [](TRegistro& r) { r.Tipo("3").Periodicidad("L"); }, TDecision::Toca},
    // Product lines.
    {"NameOfFourCharacters", [](TRegistro& r) { r.Programa("METR"); }, TDecision::OtraLinea},
    {"NameOfFourAfterLeadingBlanks", [](TRegistro& r) { r.Programa("    ABCV"); },
     TDecision::OtraLinea},
    {"NameOfFiveCharacters", [](TRegistro& r) { r.Programa("ABCDV"); }, TDecision::Toca},
    {"NameLeadingBlanksTrimmed", [](TRegistro& r) { r.Programa("  ABCDV.EXE"); }, TDecision::Toca},
    {"FifthLetterLowercase", [](TRegistro& r) { r.Programa("METRv01.EXE"); }, TDecision::OtraLinea},
    {"FifthLetterOfNoLine", [](TRegistro& r) { r.Programa("METRQ01.EXE"); }, TDecision::OtraLinea},
    {"NoCodeInPath", Ninguno, TDecision::OtraLinea, Hoy, L"C:\\Zarnet\\Terminal"},
    {"EmptyPath", Ninguno, TDecision::OtraLinea, Hoy, L""},
    {"CodeBrokenByBlank", Ninguno, TDecision::OtraLinea, Hoy, L"C:\\VK J"},
    {"CodeLowercase", Ninguno, TDecision::Toca, Hoy, L"c:\\zarnet\\vkj"},
    {"CodeMixedCase", Ninguno, TDecision::Toca, Hoy, L"VkJ"},
    {"OtherLineOnly", Ninguno, TDecision::OtraLinea, Hoy, L"C:\\PQJ"},
    {"OtherLineEvenWhenExpired", [](TRegistro& r) { r.Fin(Hoy); }, TDecision::OtraLinea, Hoy,
     L"C:\\WOMBEL"},
    {"TwoCodesFirstLine", Ninguno, TDecision::Toca, Hoy, L"C:\\PQJ\\VKJ"},
    {"TwoCodesSecondLine", [](TRegistro& r) { r.Programa("METRP01.EXE"); }, TDecision::Toca, Hoy,
     L"C:\\PQJ\\VKJ"},
    {"TwoCodesThirdLineLeftOut", [](TRegistro& r) { r.Programa("METRW01.EXE"); },
     TDecision::OtraLinea, Hoy, L"C:\\PQJ\\VKJ"},
    {"WombelLine", [](TRegistro& r) { r.Programa("METRW01.EXE"); }, TDecision::Toca, Hoy,
     L"D:\\apps\\Wombel"},
    {"WombelCodeCut", [](TRegistro& r) { r.Programa("METRW01.EXE"); }, TDecision::OtraLinea, Hoy,
     L"D:\\apps\\Wombe"},
    {"WombelLetterOnlyForItsCode", Ninguno, TDecision::OtraLinea, Hoy, L"D:\\WOMBEL"},
    // Bytes above ASCII go through the code page; plain ASCII fields are read without it.
    {"NameWithAByteAboveAsciiAfterIt", [](TRegistro& r) { r.Crudo((*r).ProgramaMetrica + 12, "\xF1"); },
     TDecision::Toca},
    {"NameWithAByteAboveAsciiBeforeTheFifth", [](TRegistro& r) { r.Programa("M\xF1TRV01.EXE"); },
     TDecision::Toca},
    {"OtherLineNameWithAByteAboveAscii", [](TRegistro& r) { r.Programa("M\xF1TRQ01.EXE"); },
     TDecision::OtraLinea},
    {"EndDateWithAByteAboveAscii", [](TRegistro& r) { r.Fin("2099", "12", "3\xF1"); }, TDecision::Vencida},
    {"Kind03SentWithAByteAboveAscii",
     [](TRegistro& r) { Tipo03("X")(r); r.Enviado("2024", "0\xB9", "17"); }, TDecision::Toca},
    {"Kind03SentTodayAfterAByteAboveAsciiInTheName",
     [](TRegistro& r) { r.Crudo((*r).ProgramaMetrica + 15, "\x80"); Tipo03("X")(r); r.Enviado(Hoy); },
     TDecision::YaEnviadaHoy},
};

// The case name becomes the last part of the test name, so it must be unique in the table and made
// of letters, digits or underscores. One row can then be run by filter, as in
// Tabla/Decision.DecidesFromTheRecordAlone/EndDateIsToday.
INSTANTIATE_TEST_SUITE_P(Tabla, Decision, testing::ValuesIn(Casos),
                         [](const testing::TestParamInfo<TCaso>& info) {
                           return std::string(info.param.nombre);
                         });

TEST(DecisionIndependiente, OrderOfRecordsDoesNotMatter) {
  // Unreadable dates after valid ones, and the other way round, decide the same.
  std::vector<TRegistro> registros;
  // The records come from the table, but each is decided with Hoy and RutaVkj instead of the row's
  // own date and path. The expected results therefore do not apply here; what counts is that both
  // passes agree.
  for (const TCaso& caso : Casos) {
    TRegistro registro = Base();
    caso.preparar(registro);
    registros.push_back(registro);
  }
  std::vector<TDecision> adelante, atras(registros.size());
  for (const TRegistro& r : registros) adelante.push_back(Decidir(r.Registro(), Hoy, RutaVkj));
  // The index is unsigned, so it is tested before it is decremented: the body runs from size - 1
  // down to 0 and never wraps. Each result goes to its record's own position, which lets the two
  // vectors be compared directly.
  for (std::size_t i = registros.size(); i-- > 0;) {
    atras[i] = Decidir(registros[i].Registro(), Hoy, RutaVkj);
  }
  EXPECT_EQ(adelante, atras);
}

// --- Weekday letters ------------------------------------------------------------------------

TEST(LetraDiaSemana, SundayToSaturday) {
  const wchar_t* esperadas[] = {L"D", L"L", L"M", L"X", L"J", L"V", L"S"};
  // A Sunday, so offsets 0 to 6 follow the order of the expected letters.
  const TFecha domingo = Fecha(L"01/14/2024");
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(LetraDiaSemana(MasDias(domingo, i)), esperadas[i]) << i;
    // Adds 35000 days, exactly 5000 weeks, so the letter must not change almost 96 years later.
    EXPECT_EQ(LetraDiaSemana(MasDias(domingo, i + 7 * 5000)), esperadas[i]) << i;
  }
  // Dates far from the loop's range. The Gregorian calendar repeats every 400 years, so 01/01/1600
  // falls on a Saturday like 01/01/2000, and 12/31/3999 on a Friday like 12/31/1999.
  EXPECT_EQ(LetraDiaSemana(Fecha(L"01/01/1600")), L"S");
  EXPECT_EQ(LetraDiaSemana(Fecha(L"12/31/3999")), L"V");
}

// --- Product lines by name ----------------------------------------------------------------

TEST(Lineas, NamedInTheArgumentAndByAProgramsFifthCharacter) {
  // Codes are found in either case and inside a longer word, "Wombel01" here, and are returned in
  // capitals.
  EXPECT_EQ(LineasNombradas(L"C:\\Zarnet\\vkj\\Wombel01"), (std::vector<std::wstring>{L"VKJ", L"WOMBEL"}));
  EXPECT_TRUE(LineasNombradas(L"C:\\Zarnet\\Terminal").empty());
  // Outer blanks are trimmed before counting, so the fifth character is the V and not the T.
  EXPECT_EQ(LineaDelPrograma(L"  METRV01.EXE  "), L"VKJ");
  EXPECT_EQ(LineaDelPrograma(L"METRP01.EXE"), L"PQJ");
  EXPECT_EQ(LineaDelPrograma(L"METRW"), L"WOMBEL");
  EXPECT_EQ(LineaDelPrograma(L"METRv01.EXE"), L"") << "the letter is compared exactly";
  EXPECT_EQ(LineaDelPrograma(L"METV"), L"") << "a name of four characters has no fifth";
  // A program is of the line its fifth character names exactly when that line lets it through.
  for (const wchar_t* nombre : {L"METRV01.EXE", L"METRP01.EXE", L"METRW01.EXE", L"METRX01.EXE", L"AB"})
    for (const TLineaProducto& linea : LineasProducto)
      EXPECT_EQ(EsProgramaDeLaLinea(nombre, std::wstring(linea.codigo)), LineaDelPrograma(nombre) == linea.codigo)
          << nombre;
}

// --- Messages -------------------------------------------------------------------------------

TEST(Mensajes, ExactTexts) {
  TRegistro registro = Base();
  const std::wstring campo = CampoPrograma(registro.Registro());
  // The field keeps its full width of 20: 11 characters and 9 blanks. The messages below add one
  // more blank before their text, which explains the ten blanks in each. ASSERT stops the test
  // here, since those texts are meaningless with a different field.
  ASSERT_EQ(campo, L"METRV01.EXE         ");
  // OtraLinea and Toca carry number 0 and an empty text because neither has a decision message.
  // The accented letter is given by its code, so the expected text does not depend on how the
  // compiler reads the source.
  struct {
    TDecision decision;
    int numero;
    std::wstring texto;
  } const casos[] = {
      {TDecision::Vencida, 1, L"METRV01.EXE          Estoy vencida"},
      {TDecision::YaEnviada, 2, L"METRV01.EXE          Ya fui enviada"},
      {TDecision::NoMeToca, 3, L"METRV01.EXE          Hoy no me toca"},
      {TDecision::NoEsMiDia, 4, std::wstring(L"METRV01.EXE          Hoy no es mi d") + wchar_t(0xED) + L"a"},
      {TDecision::YaEnviadaHoy, 5,
       std::wstring(L"METRV01.EXE          Aunque si es mi d") + wchar_t(0xED) +
           L"a ya fui enviado hoy"},
      {TDecision::OtraLinea, 0, L""},
      {TDecision::Toca, 0, L""},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(NumeroMensaje(caso.decision), caso.numero);
    EXPECT_EQ(MensajeDecision(caso.decision, campo), caso.texto) << caso.numero;
  }
  // The folder already ends in a backslash and is joined as it is.
  EXPECT_EQ(MensajeEjecutando(L"C:\\Zarnet\\Metricas\\", L"METRV01.EXE"),
            L"C:\\Zarnet\\Metricas\\METRV01.EXE Ejecutando");
  EXPECT_EQ(MensajeErrorEjecutar(L"METRV01.EXE"), L"Error al ejecutar: METRV01.EXE");
}

TEST(Mensajes, ProgramFieldKeepsItsStoredFill) {
  TRegistro registro;
  // The literal is split because a \x escape takes in every hexadecimal digit that follows, and
  // the A and D of "ADV" are such digits. The result is six bytes, leaving 14 zero bytes in the
  // field.
  registro.Crudo((*registro).ProgramaMetrica, "A\xF1" "ADV\x80");  // zero bytes after it
  const std::wstring campo = CampoPrograma(registro.Registro());
  ASSERT_EQ(campo.size(), 20u);
  // Byte 0xF1 keeps its value but 0x80 becomes 0x20AC, the euro sign, as in Windows code page
  // 1252. Copying bytes straight into wide characters would fail here.
  EXPECT_EQ(campo.substr(0, 6),
            std::wstring(L"A") + wchar_t(0xF1) + L"ADV" + wchar_t(0x20AC));
  // The zero bytes survive as 14 zero characters and are carried into the message, while
  // NombrePrograma drops them.
  EXPECT_EQ(campo.substr(6), std::wstring(14, L'\0'));
  EXPECT_EQ(MensajeDecision(TDecision::Vencida, campo), campo + L" Estoy vencida");
  EXPECT_EQ(NombrePrograma(registro.Registro()), campo.substr(0, 6));
}

// --- Launch helpers -------------------------------------------------------------------------

TEST(Lanzamiento, FolderByRawLocalizacion) {
  // Only the exact bytes "02" select the parent folder. A lone 2, whether padded with a blank or a
  // zero byte, selects the program's own folder, so this field is compared without trimming.
  struct {
    std::string bytes;
    bool padre;
  } const casos[] = {
      {"02", true},  {" 2", false}, {"2 ", false}, {"  ", false},
      {std::string(2, '\0'), false}, {"20", false}, {"2", false},  // "2" then a zero byte
  };
  for (const auto& caso : casos) {
    TRegistro registro = Base();
    // Crudo copies just the bytes it is given, so clearing both first guarantees the zero byte
    // after the one-character "2".
    registro.Crudo((*registro).Localizacion, std::string(2, '\0'));
    registro.Crudo((*registro).Localizacion, caso.bytes);
    EXPECT_EQ(EnCarpetaPadre(registro.Registro()), caso.padre) << '"' << caso.bytes << '"';
    EXPECT_EQ(CarpetaDelPrograma(registro.Registro(), L"C:\\Padre\\", L"C:\\Programa\\"),
              caso.padre ? L"C:\\Padre\\" : L"C:\\Programa\\");
  }
}

TEST(Lanzamiento, ProgramNameIsTrimmed) {
  TRegistro registro;
  // The explicit length is needed because a string built from the literal alone would stop at its
  // first zero byte. The 18 bytes include the literal's own terminator, so the name is followed by
  // a blank and three zero bytes.
  registro.Crudo((*registro).ProgramaMetrica, std::string(" \t METRV01.EXE \0\0", 18));
  EXPECT_EQ(NombrePrograma(registro.Registro()), L"METRV01.EXE");
}

TEST(Lanzamiento, ArgumentText) {
  // The separating blank is present even when either side is empty.
  EXPECT_EQ(TextoArgumentos(L"C:\\VKJ", L""), L"C:\\VKJ ");
  EXPECT_EQ(TextoArgumentos(L"C:\\VKJ", L"uno dos"), L"C:\\VKJ uno dos");
  EXPECT_EQ(TextoArgumentos(L"", L"x"), L" x");
}

TEST(Lanzamiento, PeriodicidadAsWholeNumber) {
  // In the third case the second escape is octal and ends after three digits, so the four
  // characters are two zeros, the digit 7 and another zero. Zero characters are trimmed like
  // blanks.
  struct {
    std::wstring texto;
    // No value means the text is not a whole number of 32 bits: 2147483648 is one above the
    // largest, and "7 7", "7d" and a bare "0x" are rejected whole instead of being read up to the
    // first bad character.
    std::optional<std::int32_t> valor;
  } const casos[] = {
      {L"7", 7}, {L"  7  ", 7}, {std::wstring(L"\0\0007\0", 4), 7}, {L"$1f", 31},
      {L"x1F", 31}, {L"0x1F", 31}, {L"-3", -3}, {L"+3", 3},
      {L"", std::nullopt}, {L"    ", std::nullopt}, {L"7 7", std::nullopt},
      {L"7d", std::nullopt}, {L"0x", std::nullopt}, {L"2147483648", std::nullopt},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(LeerPeriodicidad(caso.texto), caso.valor) << testing::PrintToString(caso.texto);
  }
}

TEST(Lanzamiento, NameMustStayInsideItsFolder) {
  // A slash of either kind or a colon rules a name out, since it could lead to another folder, a
  // drive or a file stream. So do an empty name and one made of dots alone, while dots within a
  // longer name, as in "a..b.exe", are accepted.
  struct {
    const wchar_t* nombre;
    bool dentro;
  } const casos[] = {
      {L"METRV01.EXE", true}, {L"a..b.exe", true}, {L".oculto", true}, {L"x", true},
      {L"", false}, {L".", false}, {L"..", false}, {L"...", false},
      {L"..\\METRV01.EXE", false}, {L"sub\\METRV01.EXE", false}, {L"sub/METRV01.EXE", false},
      {L"../METRV01.EXE", false}, {L"C:METRV01.EXE", false}, {L"METRV01.EXE:flujo", false},
      {L"\\\\servidor\\x.exe", false},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(NombreDentroDeCarpeta(caso.nombre), caso.dentro) << testing::PrintToString(
        std::wstring(caso.nombre));
  }
}

}  // namespace
