/*
 * Checks reading, calendar arithmetic and rendering of dates: text becomes day, month and year,
 * these become a day number, and the number gives back fields, weekday and text. The reading tests
 * preset the value, so that a refusal can be told from a silent write. Defaults for short or
 * partial text are shared state that no test restores, so a test that relies on them sets them
 * first and does not depend on test order.
 */
#include "metricas/fecha/fecha.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metricas/fecha/paquetefecha.h"

namespace {

using Metricas::Fecha::DiaSemana;
using Metricas::Fecha::TFecha;
namespace Pq = Metricas::Fecha::Paquete;

// Lies inside the valid range and differs from zero, so an untouched value can be told from a
// cleared one.
constexpr std::int32_t Centinela = 424242;

// --- Reading through "mm/dd/yyyy" ---------------------------------------------------------

struct TCasoLectura {
  std::wstring texto;
  int anio, mes, dia;  // anio 0: the text holds no valid date
};

std::ostream& operator<<(std::ostream& os, const TCasoLectura& caso) {
  os << '"';
  for (wchar_t c : caso.texto) {
    if (c >= 32 && c < 127) {
      os << static_cast<char>(c);
    } else {
      os << "\\u" << static_cast<unsigned>(c);
    }
  }
  return os << '"';
}

class LecturaFecha : public testing::TestWithParam<TCasoLectura> {};

TEST_P(LecturaFecha, ReadsOrLeavesTheValue) {
  const TCasoLectura& caso = GetParam();
  TFecha fecha;
  fecha.fValor = Centinela;
  const bool leida = fecha.DesdeTexto(caso.texto);
  if (caso.anio == 0) {
    EXPECT_FALSE(leida);
    EXPECT_EQ(fecha.Valor(), Centinela) << "an invalid text must leave the value as it was";
  } else {
    ASSERT_TRUE(leida);
    EXPECT_EQ(fecha.Anio(), caso.anio);
    EXPECT_EQ(fecha.Mes(), caso.mes);
    EXPECT_EQ(fecha.Dia(), caso.dia);
  }
}

// Built by count, because a literal of nulls passed as a pointer would end at its first null and
// give an empty text, which takes the defaults instead of being refused.
const std::wstring DiezNulos(10, L'\0');

// Month, day and year come from characters 0-1, 3-4 and 6-9. Each field loses its blanks and is
// read as decimal or prefixed hexadecimal; a year of 0 to 99 then moves into 1970 to 2069 before
// the range is tested. So "$C/$F/$7E8" gives 12, 15 and 2024, and "0075" gives 1975, but "0100"
// stays 100 and is refused as earlier than 1600. Of the years divisible by 100, those divisible by
// 400 are leap years: 2000 passes, 3900 fails.
INSTANTIATE_TEST_SUITE_P(
    CasosLimite, LecturaFecha,
    testing::Values(
        TCasoLectura{L"12/31/2024", 2024, 12, 31},
        // Leap years.
        TCasoLectura{L"02/29/2000", 2000, 2, 29}, TCasoLectura{L"02/29/2024", 2024, 2, 29},
        TCasoLectura{L"02/29/1900", 0, 0, 0}, TCasoLectura{L"02/29/2023", 0, 0, 0},
        TCasoLectura{L"02/29/1600", 1600, 2, 29}, TCasoLectura{L"02/29/3900", 0, 0, 0},
        // The ends of the range.
        TCasoLectura{L"01/01/1600", 1600, 1, 1}, TCasoLectura{L"12/31/3999", 3999, 12, 31},
        TCasoLectura{L"12/31/1599", 0, 0, 0}, TCasoLectura{L"01/01/4000", 0, 0, 0},
        // Only the digit positions count.
        TCasoLectura{L"12-31-2024", 2024, 12, 31}, TCasoLectura{L"12.31.2024", 2024, 12, 31},
        TCasoLectura{L"12x31\u00e92024", 2024, 12, 31},
        // Blank or unreadable fields.
        TCasoLectura{L"          ", 0, 0, 0}, TCasoLectura{DiezNulos, 0, 0, 0},
        TCasoLectura{L"  /31/2024", 0, 0, 0}, TCasoLectura{L"12/  /2024", 0, 0, 0},
        TCasoLectura{L"12/31/    ", 0, 0, 0}, TCasoLectura{L"ab/31/2024", 0, 0, 0},
        TCasoLectura{L"1a/31/2024", 0, 0, 0}, TCasoLectura{L"1\t/31/2024", 0, 0, 0},
        TCasoLectura{std::wstring(L"12/31/202") + L'\0', 0, 0, 0},
        TCasoLectura{L"12/3,/2024", 0, 0, 0},
        // Blanks inside a field are dropped.
        TCasoLectura{L"1 /05/2024", 2024, 1, 5}, TCasoLectura{L" 1/05/2024", 2024, 1, 5},
        TCasoLectura{L"12/ 5/2024", 2024, 12, 5}, TCasoLectura{L"12/31/ 024", 2024, 12, 31},
        TCasoLectura{L"12/31/2 24", 0, 0, 0},  // year 224
        // Two-digit years around the 1970 base.
        TCasoLectura{L"12/31/24  ", 2024, 12, 31}, TCasoLectura{L"12/31/0075", 1975, 12, 31},
        TCasoLectura{L"12/31/69  ", 2069, 12, 31}, TCasoLectura{L"01/01/70  ", 1970, 1, 1},
        TCasoLectura{L"12/31/99  ", 1999, 12, 31}, TCasoLectura{L"01/01/00  ", 2000, 1, 1},
        TCasoLectura{L"01/01/0100", 0, 0, 0},
        // A longer text is read from its first ten characters.
        TCasoLectura{L"12/31/2024 23:59:59", 2024, 12, 31},
        TCasoLectura{L"12/31/2024garbage!", 2024, 12, 31},
        // Month and day out of range.
        TCasoLectura{L"00/10/2024", 0, 0, 0}, TCasoLectura{L"13/10/2024", 0, 0, 0},
        TCasoLectura{L"10/32/2024", 0, 0, 0}, TCasoLectura{L"10/00/2024", 0, 0, 0},
        TCasoLectura{L"04/31/2024", 0, 0, 0}, TCasoLectura{L"02/30/2000", 0, 0, 0},
        // Signs and hexadecimal fields.
        TCasoLectura{L"+1/05/2024", 2024, 1, 5}, TCasoLectura{L"-1/05/2024", 0, 0, 0},
        TCasoLectura{L"12/31/+024", 2024, 12, 31}, TCasoLectura{L"12/31/-024", 0, 0, 0},
        TCasoLectura{L"$C/$F/$7E8", 2024, 12, 15}, TCasoLectura{L"xA/X1/x7e8", 2024, 10, 1},
        TCasoLectura{L"12/31/0x7E", 0, 0, 0},  // year 126
        TCasoLectura{L"1F/01/2024", 0, 0, 0}, TCasoLectura{L"$ /01/2024", 0, 0, 0}));

// --- Reading defaults for a short text ------------------------------------------------------

TEST(DefectosLectura, ShortTextGivesTheFirstOfTheStartUpMonth) {
  Pq::FijarDefectosLectura(2031, 7);
  // Fewer than ten characters are not read at all: "12/31/24" gives 1 July 2031 although its month
  // and day are legible, and nine blanks succeed where ten are refused.
  for (const std::wstring texto : {L"", L"x", L"12/31/24", L"12/31/202", L"         "}) {
    TFecha fecha;
    fecha.fValor = Centinela;
    ASSERT_TRUE(fecha.DesdeTexto(texto)) << texto.size() << " characters";
    EXPECT_EQ(fecha.Anio(), 2031);
    EXPECT_EQ(fecha.Mes(), 7);
    EXPECT_EQ(fecha.Dia(), 1);
  }
}

// Defaults pass the same range check as a text: 1599 is one year too early, so the value is kept.
TEST(DefectosLectura, InvalidDefaultsMakeAShortTextInvalid) {
  Pq::FijarDefectosLectura(1599, 12);
  TFecha fecha;
  fecha.fValor = Centinela;
  EXPECT_FALSE(fecha.DesdeTexto(L"short"));
  EXPECT_EQ(fecha.Valor(), Centinela);
}

TEST(DefectosLectura, InicializarFechaNotesTheCurrentYearAndMonth) {
  // Puts in values the initialisation must overwrite; otherwise a call that did nothing could pass
  // on earlier defaults.
  Pq::FijarDefectosLectura(2031, 7);
  // The month can turn during the call, so the clock is read on both sides and either reading may
  // match.
  const std::time_t antes = std::time(nullptr);
  Metricas::Fecha::InicializarFecha();
  const std::time_t despues = std::time(nullptr);
  TFecha fecha;
  ASSERT_TRUE(fecha.DesdeTexto(L""));
  bool coincide = false;
  for (std::time_t momento : {antes, despues}) {
    std::tm local{};
    ASSERT_NE(localtime_r(&momento, &local), nullptr);
    coincide |= fecha.Anio() == local.tm_year + 1900 && fecha.Mes() == local.tm_mon + 1;
  }
  EXPECT_TRUE(coincide) << fecha.Anio() << "-" << fecha.Mes();
  EXPECT_EQ(fecha.Dia(), 1);
}

// --- Day numbers, fields and renders --------------------------------------------------------

TEST(DiaNumero, FixedPointsOfTheCalendar) {
  // Day 0 is 1 January 1600 and weekdays count from Sunday as 0. Day 59 follows 31 days of January
  // and 28 of February, and (6 + 59) % 7 is 2, a Tuesday. The range spans 2400 years, six cycles
  // of 146097 days, so it ends at 876582 - 1.
  struct {
    std::int32_t valor;
    int anio, mes, dia, semana;
  } const casos[] = {
      {0, 1600, 1, 1, 6},            // a Saturday
      {59, 1600, 2, 29, 2},          // 1600 is a leap year
      {135140, 1970, 1, 1, 4},       // the standard library's epoch, a Thursday
      {876581, 3999, 12, 31, 5},     // the last valid day
      {-1, 1599, 12, 31, 5},         // just outside: still a calendar day
      {876582, 4000, 1, 1, 6},
  };
  for (const auto& caso : casos) {
    TFecha fecha;
    fecha.fValor = caso.valor;
    EXPECT_EQ(fecha.Anio(), caso.anio) << caso.valor;
    EXPECT_EQ(fecha.Mes(), caso.mes) << caso.valor;
    EXPECT_EQ(fecha.Dia(), caso.dia) << caso.valor;
    EXPECT_EQ(DiaSemana(caso.valor), caso.semana) << caso.valor;
  }
  TFecha inicio, fin;
  ASSERT_TRUE(inicio.DesdeTexto(L"01/01/1600"));
  ASSERT_TRUE(fin.DesdeTexto(L"12/31/3999"));
  EXPECT_EQ(inicio.Valor(), Metricas::Fecha::DiaMinimo);
  EXPECT_EQ(fin.Valor(), Metricas::Fecha::DiaMaximo);
}

TEST(DiaNumero, RendersFourTwoAndTwoDigits) {
  TFecha fecha;
  ASSERT_TRUE(fecha.DesdeTexto(L"03/01/2024"));
  EXPECT_EQ(fecha.AnioTexto(), L"2024");
  EXPECT_EQ(fecha.MesTexto(), L"03");
  EXPECT_EQ(fecha.DiaTexto(), L"01");
  fecha.fValor = 0;  // a TFecha that was never read
  // Zero is itself a valid day, so it renders as 1 January 1600 and not as blanks.
  EXPECT_EQ(fecha.AnioTexto() + fecha.MesTexto() + fecha.DiaTexto(), L"16000101");
}

// Checks only the shape. Day 20000000 falls after the year 56000 and -1000000 before the year 0,
// yet the render must keep eight digits and no sign. The weekday must stay within 0 to 6, where a
// plain remainder of a negative number could be negative.
TEST(DiaNumero, ExtremeValuesGiveDigitsWithoutFaults) {
  for (std::int32_t valor : {std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), -1000000, 20000000}) {
    TFecha fecha;
    fecha.fValor = valor;
    const std::wstring texto = fecha.AnioTexto() + fecha.MesTexto() + fecha.DiaTexto();
    EXPECT_EQ(texto.size(), 8u) << valor;
    EXPECT_EQ(texto.find_first_not_of(L"0123456789"), std::wstring::npos) << valor;
    const int semana = DiaSemana(valor);
    EXPECT_TRUE(semana >= 0 && semana <= 6) << valor;
  }
}

// --- The date pack's contracts --------------------------------------------------------------

TEST(PaqueteFecha, ReadsWholeNumbers) {
  // Accepts an optional sign, then an optional hexadecimal prefix, then ASCII digits, with no
  // blanks around. The sign precedes the prefix: "-$10" is -16 and "$-5" is refused. The value is
  // limited, not the length, so leading zeros are harmless, while $80000000 is refused and does
  // not wrap to a negative number.
  struct {
    const wchar_t* texto;
    std::optional<std::int32_t> valor;
  } const casos[] = {
      {L"0", 0}, {L"007", 7}, {L"123", 123}, {L"+5", 5}, {L"-5", -5},
      {L"$1F", 31}, {L"x1f", 31}, {L"X10", 16}, {L"0x10", 16}, {L"-$10", -16}, {L"+x0A", 10},
      {L"2147483647", 2147483647}, {L"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {L"$7FFFFFFF", 2147483647}, {L"00000000000000000012", 12},
      {L"2147483648", std::nullopt}, {L"-2147483649", std::nullopt},
      {L"$80000000", std::nullopt}, {L"99999999999999999999", std::nullopt},
      {L"", std::nullopt}, {L"+", std::nullopt}, {L"-", std::nullopt}, {L"$", std::nullopt},
      {L"0x", std::nullopt}, {L"x", std::nullopt}, {L" 5", std::nullopt}, {L"5 ", std::nullopt},
      {L"1 2", std::nullopt}, {L"1.0", std::nullopt}, {L"1e3", std::nullopt},
      {L"$G", std::nullopt}, {L"12a", std::nullopt}, {L"--5", std::nullopt},
      {L"$-5", std::nullopt}, {L"\u0663", std::nullopt}, {L"\uff15", std::nullopt},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Pq::LeerEntero(caso.texto), caso.valor) << '"' << testing::PrintToString(
        std::wstring(caso.texto)) << '"';
  }
}

// A year from 0 to 99 moves to the year between base and base + 99 with the same last two digits:
// with 1970, 69 becomes 2069. Other years pass unchanged.
TEST(PaqueteFecha, TwoDigitYearBase) {
  EXPECT_EQ(Pq::AplicarBase(0, 1970), 2000);
  EXPECT_EQ(Pq::AplicarBase(69, 1970), 2069);
  EXPECT_EQ(Pq::AplicarBase(70, 1970), 1970);
  EXPECT_EQ(Pq::AplicarBase(99, 1970), 1999);
  EXPECT_EQ(Pq::AplicarBase(100, 1970), 100);
  EXPECT_EQ(Pq::AplicarBase(-1, 1970), -1);
  EXPECT_EQ(Pq::AplicarBase(49, 1950), 2049);
  EXPECT_EQ(Pq::AplicarBase(50, 1950), 1950);
  // The base is applied before the leap-year test, so the same 29 February exists with one base
  // and not with the other.
  EXPECT_TRUE(Pq::EsFechaValida(29, 2, 0, 1970));    // 2000
  EXPECT_FALSE(Pq::EsFechaValida(29, 2, 0, 1900));   // 1900
  EXPECT_EQ(Pq::DMAaDia(1, 1, 70, 1970), Pq::DiaEpoca1970);
  EXPECT_EQ(Pq::DMAaDia(31, 6, 2024, 1970), Pq::FechaInvalida);
  EXPECT_EQ(Pq::DMAaDia(-1, 1, 2024, 1970), Pq::FechaInvalida);
  EXPECT_EQ(Pq::DMAaDia(1, -12, 2024, 1970), Pq::FechaInvalida);
}

TEST(PaqueteFecha, ReadsThroughOtherPictures) {
  Pq::FijarDefectosLectura(2031, 7);
  Pq::TDMA fecha;
  ASSERT_TRUE(Pq::LeerConFormato(L"dd.mm.yyyy", L"05.11.2024", fecha));
  EXPECT_EQ(fecha.Dia, 5);
  EXPECT_EQ(fecha.Mes, 11);
  EXPECT_EQ(fecha.Anio, 2024);
  ASSERT_TRUE(Pq::LeerConFormato(L"yyyy", L"2024", fecha));  // missing fields take defaults
  EXPECT_EQ(fecha.Dia, 1);
  EXPECT_EQ(fecha.Mes, 7);
  EXPECT_EQ(fecha.Anio, 2024);
  ASSERT_TRUE(Pq::LeerConFormato(L"yymmdd", L"240229", fecha));  // the year stays as read
  EXPECT_EQ(fecha.Anio, 24);
  // The month " 2" can be read, but the day is blank, which is an error; a field absent from the
  // picture takes its default instead.
  EXPECT_FALSE(Pq::LeerConFormato(L"yyyymmdd", L"2024 2  ", fecha));
}

TEST(PaqueteFecha, RendersThroughPictures) {
  const Pq::TDMA fecha{31, 12, 2024};
  // The length of a run of d, m or y sets the width, so "m/d/y" keeps the last digits of 12, 31
  // and 2024.
  struct {
    const wchar_t* formato;
    const wchar_t* texto;
  } const casos[] = {
      {L"mm/dd/yyyy", L"12/31/2024"}, {L"yyyymmdd", L"20241231"}, {L"dd.mm.yy", L"31.12.24"},
      {L"m/d/y", L"2/1/4"},           // too long: the last digits stay
      {L"yyyyyy", L"002024"},         // too short: zeros on the left
      {L"YYYY-MM-DD", L"YYYY-MM-DD"}, // only lowercase letters are fields
      {L"mmdd", L"1231"}, {L"", L""}, {L"a\u00f1o yyyy", L"a\u00f1o 2024"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Pq::FormatearConFormato(caso.formato, fecha), caso.texto) << caso.formato;
  }
  EXPECT_EQ(Pq::FormatearConFormato(L"mm/dd/yyyy", Pq::TDMA{1, 3, 987}), L"03/01/0987");
}

TEST(PaqueteFecha, CurrentDateRendersTheLocalDate) {
  // Renders the date independently through strftime; widening byte by byte is enough for ASCII
  // digits and slashes.
  auto Local = [](std::time_t momento) {
    std::tm local{};
    localtime_r(&momento, &local);
    char texto[16];
    std::strftime(texto, sizeof texto, "%m/%d/%Y", &local);
    return std::wstring(texto, texto + std::strlen(texto));
  };
  const std::wstring antes = Local(std::time(nullptr));
  const std::wstring actual = Metricas::Fecha::FechaActualTexto(Metricas::Fecha::FormatoFecha);
  const std::wstring despues = Local(std::time(nullptr));
  EXPECT_TRUE(actual == antes || actual == despues) << testing::PrintToString(actual);

  TFecha hoy;
  ASSERT_TRUE(hoy.DesdeTexto(actual));
  EXPECT_EQ(Metricas::Fecha::FechaActualTexto(L"yyyymmdd").size(), 8u);
}

}  // namespace
