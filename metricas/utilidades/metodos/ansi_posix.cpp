// The native build stands in Windows-1252 for the system's ANSI code page.
#include "metricas/utilidades/metodos/metodos.h"

namespace Metricas::Utilidades::Metodos {

namespace {
// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
constexpr char16_t kAlto[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t DeByte(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kAlto[b - 0x80] ? static_cast<wchar_t>(kAlto[b - 0x80]) : b;
  return static_cast<wchar_t>(b);
}

char AByte(wchar_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kAlto[i] != 0 && static_cast<wchar_t>(kAlto[i]) == c) return static_cast<char>(0x80 + i);
  return '?';  // as the platform does for a character the code page lacks
}
}  // namespace

std::string AAnsi(const std::wstring& texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (wchar_t c : texto) salida.push_back(AByte(c));
  return salida;
}

std::wstring DesdeAnsi(const char* bytes, std::size_t longitud) {
  std::wstring salida;
  salida.reserve(longitud);
  for (std::size_t i = 0; i < longitud; ++i) salida.push_back(DeByte(static_cast<unsigned char>(bytes[i])));
  return salida;
}

}  // namespace Metricas::Utilidades::Metodos
