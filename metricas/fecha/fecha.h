#pragma once
// Day-number dates: day 0 is 1 January 1600, day 876581 is 31 December 3999. Read from the
// control record's digit fields through "mm/dd/yyyy", rendered back through "yyyy", "mm"
// and "dd". A text that holds no valid date leaves the value as it was.

#include <cstdint>
#include <string>
#include <string_view>

namespace Metricas::Fecha {

inline constexpr wchar_t FormatoFecha[] = L"mm/dd/yyyy";
inline constexpr wchar_t FormatoAnio[] = L"yyyy";
inline constexpr wchar_t FormatoMes[] = L"mm";
inline constexpr wchar_t FormatoDia[] = L"dd";

inline constexpr std::int32_t DiaMinimo = 0;
inline constexpr std::int32_t DiaMaximo = 876581;

struct TFecha {
  std::int32_t fValor = 0;

  bool DesdeTexto(std::wstring_view texto);
  std::int32_t Valor() const { return fValor; }
  int Anio() const;
  int Mes() const;
  int Dia() const;
  std::wstring AnioTexto() const;
  std::wstring MesTexto() const;
  std::wstring DiaTexto() const;
};

// Notes the current year and month as the reading defaults for a short text.
void InicializarFecha();

// The current local date rendered through a picture (runs of m, d, y; other characters
// literal), as the platform's date formatter does for the stamps and for "today".
std::wstring FechaActualTexto(const std::wstring& formato);

// Today, read back from the current date rendered through "mm/dd/yyyy": the same conversion
// the stamps make, so today is always a valid date.
TFecha FechaHoy();

// 0 = Sunday ... 6 = Saturday.
int DiaSemana(std::int32_t valor);

}  // namespace Metricas::Fecha
