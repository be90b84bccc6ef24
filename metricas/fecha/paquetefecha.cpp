/*
 * Reads and renders dates through pictures of m, d and y runs, and maps calendar dates to day
 * numbers by shifting chrono's 1970 count by DiaEpoca1970. Reading only extracts numbers; the
 * range and calendar checks come later, in DMAaDia, so a successful read may still hold an
 * impossible date. Parts that a text does not supply come from a default year and month shared by
 * the whole process.
 */
#include "metricas/fecha/paquetefecha.h"

#include <chrono>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace Metricas::Fecha::Paquete {

namespace {

using namespace std::chrono;

struct TDefectos {
  bool anotados = false;
  int anio = AnioMinimo;
  int mes = 1;
};

// The first use takes the defaults from the clock, unless they were set before; after that they
// stay put, even when the month changes, until FijarDefectosLectura replaces them.
TDefectos& Defectos() {
  static TDefectos defectos;
  if (!defectos.anotados) {
    const TDMA hoy = FechaLocalActual();
    defectos = {true, hoy.Anio, hoy.Mes};
  }
  return defectos;
}

int ValorDigito(wchar_t c, int base) {
  int valor = -1;
  if (c >= L'0' && c <= L'9') {
    valor = c - L'0';
  } else if (c >= L'a' && c <= L'f') {
    valor = c - L'a' + 10;
  } else if (c >= L'A' && c <= L'F') {
    valor = c - L'A' + 10;
  }
  // A digit too big for the base counts as no digit: 'a' is 10 in base 16 but gives -1 in base 10.
  return valor < base ? valor : -1;
}

bool EsLetraFormato(wchar_t c) { return c == L'm' || c == L'd' || c == L'y'; }

// A field of the text under one run of the picture, blanks dropped.
std::optional<std::int32_t> LeerCampo(std::wstring_view texto, std::size_t inicio,
                                      std::size_t largo) {
  // Blanks go wherever they stand, so "1 2" reads as 12, while a field of blanks alone makes the
  // whole read fail. The indexing relies on the caller having matched the text's size to the
  // picture's.
  std::wstring campo;
  for (std::size_t i = inicio; i < inicio + largo; ++i) {
    if (texto[i] != L' ') campo.push_back(texto[i]);
  }
  if (campo.empty()) return std::nullopt;
  return LeerEntero(campo);
}

// Decimal digits of a number, no sign: the renders promise digits only.
std::wstring Digitos(long long numero) {
  return std::to_wstring(numero < 0 ? -numero : numero);
}

}  // namespace

std::optional<std::int32_t> LeerEntero(std::wstring_view texto) {
  std::size_t i = 0;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == L'+' || texto[i] == L'-')) {
    negativo = texto[i] == L'-';
    ++i;
  }
  // The prefix comes after the sign, so "-$1F" gives -31. "0X" in capitals is no prefix: the X
  // then fails as a decimal digit.
  int base = 10;
  if (i < texto.size() && (texto[i] == L'$' || texto[i] == L'x' || texto[i] == L'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < texto.size() && texto[i] == L'0' && texto[i + 1] == L'x') {
    base = 16;
    i += 2;
  }
  if (i == texto.size()) return std::nullopt;
  const long long limite = negativo ? 2147483648LL : 2147483647LL;
  long long valor = 0;
  for (; i < texto.size(); ++i) {
    const int digito = ValorDigito(texto[i], base);
    if (digito < 0) return std::nullopt;
    valor = valor * base + digito;
    // Testing after each digit keeps the 64-bit total far from overflow, however long the text is.
    if (valor > limite) return std::nullopt;
  }
  return static_cast<std::int32_t>(negativo ? -valor : valor);
}

// The base's last two digits split the century: with base 1950, 50 becomes 1950 and 49 becomes
// 2049. Years outside 0 to 99 pass unchanged.
int AplicarBase(int anio, int base) {
  if (anio < 0 || anio > 99) return anio;
  const int siglo = base / 100 * 100;
  return anio < base % 100 ? siglo + 100 + anio : siglo + anio;
}

bool LeerConFormato(std::wstring_view formato, std::wstring_view texto, TDMA& fecha) {
  TDMA leida{1, MesDefecto(), AnioDefecto()};
  // A text of another length is not an error: nothing is read from it and the defaults stand.
  if (texto.size() == formato.size()) {
    for (std::size_t i = 0; i < formato.size();) {
      const wchar_t letra = formato[i];
      std::size_t fin = i;
      while (fin < formato.size() && formato[fin] == letra) ++fin;
      // Other picture characters only hold a place and are not compared with the text, so
      // "03-15-2024" reads like "03/15/2024".
      if (EsLetraFormato(letra)) {
        const auto numero = LeerCampo(texto, i, fin - i);
        if (!numero) return false;
        (letra == L'm' ? leida.Mes : letra == L'd' ? leida.Dia : leida.Anio) = *numero;
      }
      i = fin;
    }
  }
  // Copied only here, so a failed read leaves the caller's date untouched.
  fecha = leida;
  return true;
}

bool EsFechaValida(int dia, int mes, int anio, int base) {
  anio = AplicarBase(anio, base);
  if (anio < AnioMinimo || anio > AnioMaximo || mes < 1 || mes > 12 || dia < 1 || dia > 31) {
    return false;
  }
  // Catches days the month lacks, such as 30 February or 29 February 1900.
  return year_month_day{year{anio}, month{static_cast<unsigned>(mes)},
                        day{static_cast<unsigned>(dia)}}
      .ok();
}

std::int32_t DMAaDia(int dia, int mes, int anio, int base) {
  if (!EsFechaValida(dia, mes, anio, base)) return FechaInvalida;
  const sys_days dias{year_month_day{year{AplicarBase(anio, base)},
                                     month{static_cast<unsigned>(mes)},
                                     day{static_cast<unsigned>(dia)}}};
  return static_cast<std::int32_t>(dias.time_since_epoch().count() + DiaEpoca1970);
}

TDMA DiaADMA(std::int32_t valor) {
  const year_month_day fecha{sys_days{days{static_cast<long long>(valor) - DiaEpoca1970}}};
  return {static_cast<int>(static_cast<unsigned>(fecha.day())),
          static_cast<int>(static_cast<unsigned>(fecha.month())),
          static_cast<int>(fecha.year())};
}

std::wstring FormatearConFormato(std::wstring_view formato, const TDMA& fecha) {
  std::wstring texto;
  texto.reserve(formato.size());
  for (std::size_t i = 0; i < formato.size();) {
    const wchar_t letra = formato[i];
    if (!EsLetraFormato(letra)) {
      texto.push_back(letra);
      ++i;
      continue;
    }
    std::size_t fin = i;
    while (fin < formato.size() && formato[fin] == letra) ++fin;
    const std::size_t largo = fin - i;
    const std::wstring numero =
        Digitos(letra == L'm' ? fecha.Mes : letra == L'd' ? fecha.Dia : fecha.Anio);
    // Each run yields exactly its own length, keeping the rightmost digits: 2024 under "yy" gives
    // "24", and month 3 under "mm" gives "03". The result is therefore as long as the picture,
    // which LeerConFormato needs to read it back.
    if (numero.size() >= largo) {
      texto += numero.substr(numero.size() - largo);
    } else {
      texto.append(largo - numero.size(), L'0');
      texto += numero;
    }
    i = fin;
  }
  return texto;
}

std::wstring FormatearDia(std::wstring_view formato, std::int32_t valor) {
  return FormatearConFormato(formato, DiaADMA(valor));
}

void AnotarDefectosLectura() {
  const TDMA hoy = FechaLocalActual();
  FijarDefectosLectura(hoy.Anio, hoy.Mes);
}

void FijarDefectosLectura(int anio, int mes) { Defectos() = {true, anio, mes}; }

int AnioDefecto() { return Defectos().anio; }

int MesDefecto() { return Defectos().mes; }

TDMA FechaLocalActual() {
#ifdef _WIN32
  SYSTEMTIME ahora;
  GetLocalTime(&ahora);
  return {ahora.wDay, ahora.wMonth, ahora.wYear};
#else
  const std::time_t ahora = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&ahora, &local) == nullptr) {
    // No local time to be had: fall back to the calendar date in UTC.
    const year_month_day utc{floor<days>(system_clock::now())};
    return {static_cast<int>(static_cast<unsigned>(utc.day())),
            static_cast<int>(static_cast<unsigned>(utc.month())), static_cast<int>(utc.year())};
  }
  // tm_mon counts from 0 and tm_year from 1900: March 2024 arrives as 2 and 124.
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
#endif
}

}  // namespace Metricas::Fecha::Paquete
