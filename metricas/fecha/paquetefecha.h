#pragma once
// The date pack under TFecha: reading a date through a picture, validity, day numbers to and
// from day, month and year, rendering through a picture, and the reading defaults. Day
// arithmetic is done by the standard library's calendar. Nothing here throws; a text or a
// date that cannot be used is reported through the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Metricas::Fecha::Paquete {

// Two-digit years 0 to 99 fall in the hundred years that begin here.
inline constexpr int BaseAnioDosDigitos = 1970;

inline constexpr int AnioMinimo = 1600;
inline constexpr int AnioMaximo = 3999;

// Day number of 1 January 1970, the standard library's calendar epoch.
inline constexpr std::int32_t DiaEpoca1970 = 135140;

// Result of DMAaDia for a day, month and year that do not form a valid date.
inline constexpr std::int32_t FechaInvalida = -1;

struct TDMA {
  int Dia = 0;
  int Mes = 0;
  int Anio = 0;
};

// A whole number: an optional sign, then decimal digits, or hexadecimal digits after "$",
// "x", "X" or "0x". The whole text must be used and the value must fit 32 signed bits; an
// empty text is not a number.
std::optional<std::int32_t> LeerEntero(std::wstring_view texto);

// Moves a year from 0 to 99 into the hundred years that begin with the base.
int AplicarBase(int anio, int base);

// Reads day, month and year through a picture: each run of m, d or y takes the characters
// at its positions, blanks dropped, read by LeerEntero; a blank or unreadable field makes
// the result false. A text whose length differs from the picture's is not read: it gives
// day 1 of the default month and year. A field that the picture lacks takes the same
// default. The year is returned as read (no base).
bool LeerConFormato(std::wstring_view formato, std::wstring_view texto, TDMA& fecha);

// Year 1600 to 3999 once the base is applied, month 1 to 12, day within that month.
bool EsFechaValida(int dia, int mes, int anio, int base);

// Day number of a valid date; FechaInvalida otherwise.
std::int32_t DMAaDia(int dia, int mes, int anio, int base);

// Day, month and year of a day number (proleptic Gregorian calendar).
TDMA DiaADMA(std::int32_t valor);

// Each run of the lowercase letters m, d or y receives the month, day or year in decimal,
// right-aligned in the run and filled with zeros on the left; a number longer than its run
// keeps its last digits. Other characters are copied.
std::wstring FormatearConFormato(std::wstring_view formato, const TDMA& fecha);
std::wstring FormatearDia(std::wstring_view formato, std::int32_t valor);

// The reading defaults: noted from the current local date on first use or by
// AnotarDefectosLectura, or set outright (tools and tests).
void AnotarDefectosLectura();
void FijarDefectosLectura(int anio, int mes);
int AnioDefecto();
int MesDefecto();

// The current local date.
TDMA FechaLocalActual();

}  // namespace Metricas::Fecha::Paquete
