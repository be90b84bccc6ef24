/*
 * Works out text, fixed-field and path rules without touching the disk: what must be asked of it
 * or made on it comes in through the callbacks esCarpeta and crearCarpeta. Trimming rests on
 * RecortarVista, and EsVacio falls back on it once a byte needs conversion. LongitudRaiz gives
 * CarpetasPorCrear the floor below which its walk never cuts a path.
 */
#include "metricas/utilidades/metodos/metodos.h"

#include <algorithm>
#include <cstring>

namespace Metricas::Utilidades::Metodos {

namespace {
bool EsBlanco(wchar_t c) { return c <= L' '; }
bool EsSeparador(wchar_t c) { return c == L'\\' || c == L'/'; }
bool EsLetra(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
}  // namespace

// The view points into the caller's text, which must outlive it; an all-blank text gives an empty
// view.
std::wstring_view RecortarVista(std::wstring_view texto) {
  std::size_t inicio = 0;
  std::size_t fin = texto.size();
  while (inicio < fin && EsBlanco(texto[inicio])) ++inicio;
  while (fin > inicio && EsBlanco(texto[fin - 1])) --fin;
  return texto.substr(inicio, fin - inicio);
}

std::wstring Recortar(const std::wstring& texto) { return std::wstring(RecortarVista(texto)); }

std::vector<std::size_t> TrozosConversion(std::size_t longitud, std::size_t maximo,
                                          const std::function<bool(std::size_t)>& puedeCortar) {
  // A maximum of 0 would never advance the loop.
  maximo = std::max<std::size_t>(maximo, 1);
  std::vector<std::size_t> trozos;
  for (std::size_t inicio = 0; inicio < longitud;) {
    // Comparing what is left, rather than inicio + maximo, cannot overflow.
    std::size_t fin = longitud - inicio <= maximo ? longitud : inicio + maximo;
    if (fin < longitud) {
      // With length 10, maximum 4 and no cut allowed before unit 4, the pieces are 3, 4 and 3.
      std::size_t corte = fin;
      while (corte > inicio && !puedeCortar(corte)) --corte;
      if (corte > inicio) fin = corte;
    }
    trozos.push_back(fin - inicio);
    inicio = fin;
  }
  return trozos;
}

bool EsVacio(const std::string& texto) {
  // Bytes below 0x80 stand for themselves in every code page, so plain text is judged as it
  // is; the first other byte sends the rest through the conversion.
  for (const char c : texto) {
    const auto b = static_cast<unsigned char>(c);
    // The whole text is converted, since this byte may be only part of a character.
    if (b >= 0x80) return Recortar(DesdeAnsi(texto)).empty();
    if (b > ' ') return false;
  }
  return true;
}

// No terminator is written: "7" in a width of 2 becomes "7" and a blank. The field must have room
// for ancho bytes.
void LlenarCampo(char* campo, const std::string& texto, std::size_t ancho) {
  std::memset(campo, ' ', ancho);
  std::memcpy(campo, texto.data(), std::min(texto.size(), ancho));
}

// Prefixed forms are tested before plain shares, because "\\?\" also begins with two separators.
std::size_t LongitudRaiz(std::wstring_view ruta) {
  // Past `componentes` more names from `desde`, each with the separator that ends it.
  const auto tras = [&](std::size_t desde, int componentes) {
    std::size_t p = desde;
    for (int i = 0; i < componentes && p < ruta.size(); ++i) {
      while (p < ruta.size() && !EsSeparador(ruta[p])) ++p;
      if (p < ruta.size()) ++p;
    }
    return p;
  };
  // Returns 0 when no drive stands at p; otherwise the position past "C:" and its separator, if
  // there is one.
  const auto unidad = [&](std::size_t p) {
    if (p + 1 >= ruta.size() || !EsLetra(ruta[p]) || ruta[p + 1] != L':') return std::size_t{0};
    return p + 2 < ruta.size() && EsSeparador(ruta[p + 2]) ? p + 3 : p + 2;
  };
  const bool dosSeparadores = ruta.size() >= 2 && EsSeparador(ruta[0]) && EsSeparador(ruta[1]);
  // Long and device forms: \\?\, \\.\ and the NT form \??\ .
  if (ruta.size() >= 4 && EsSeparador(ruta[3]) &&
      ((dosSeparadores && (ruta[2] == L'?' || ruta[2] == L'.')) ||
       (EsSeparador(ruta[0]) && ruta[1] == L'?' && ruta[2] == L'?'))) {
    // In "\\?\C:\x" the drive starts at 4, so the root is 7 long.
    if (const std::size_t fin = unidad(4)) return fin;
    const std::wstring_view unc = ruta.substr(4, 4);
    if (unc.size() == 4 && (unc[0] == L'U' || unc[0] == L'u') && (unc[1] == L'N' || unc[1] == L'n') &&
        (unc[2] == L'C' || unc[2] == L'c') && EsSeparador(unc[3]))
      return tras(8, 2);
    return tras(4, 1);
  }
  // For "\\s\h\d" this skips "s\" and "h\" and gives 6; a path that ends sooner is all root.
  if (dosSeparadores) return tras(2, 2);
  if (const std::size_t fin = unidad(0)) return fin;
  return !ruta.empty() && EsSeparador(ruta[0]) ? 1 : 0;
}

std::vector<std::wstring> CarpetasPorCrear(const std::wstring& ruta,
                                           const std::function<bool(const std::wstring&)>& esCarpeta) {
  const std::size_t raiz = LongitudRaiz(ruta);
  // Stops at the root so that "C:\" keeps its separator.
  const auto sinSeparadorFinal = [raiz](std::wstring carpeta) {
    while (carpeta.size() > raiz && EsSeparador(carpeta.back())) carpeta.pop_back();
    return carpeta;
  };
  std::vector<std::wstring> faltan;
  std::wstring carpeta = sinSeparadorFinal(ruta);
  // Each step is strictly shorter, and none goes above the root.
  while (carpeta.size() > raiz && !esCarpeta(carpeta)) {
    faltan.push_back(carpeta);
    // Drops the last name: "C:\a\b" is cut to "C:\a\", then trimmed to "C:\a".
    std::size_t corte = carpeta.size();
    while (corte > raiz && !EsSeparador(carpeta[corte - 1])) --corte;
    carpeta = sinSeparadorFinal(carpeta.substr(0, corte));
  }
  // Walked up to a root: it has to be there for anything below it to be made.
  if (!faltan.empty() && carpeta.size() <= raiz && raiz > 0 && !esCarpeta(carpeta)) faltan.clear();
  // The walk gathered the innermost folder first; reversed, each parent is made before its child.
  // A relative path has root 0, so the root test above leaves its list alone.
  return {faltan.rbegin(), faltan.rend()};
}

std::wstring ResolverRutaPadre(const std::wstring& ruta, const std::wstring& subcarpeta,
                               const std::wstring& carpetaPrograma,
                               const std::function<bool(const std::wstring&)>& crearCarpeta) {
  // A blank path has no parent to offer, so the program's folder stands in and the subfolder is
  // ignored.
  if (EsVacio(AAnsi(ruta))) return carpetaPrograma;

  const std::wstring recortada = Recortar(ruta);
  std::wstring candidato = recortada;
  // One closing backslash goes first, so "C:\a\b\" and "C:\a\b" both give "C:\a\".
  if (!candidato.empty() && candidato.back() == L'\\') candidato.pop_back();
  while (!candidato.empty() && candidato.back() != L'\\') candidato.pop_back();

  // A bare drive root is no parent: the path stands for itself.
  std::wstring resultado = candidato.size() > 3 ? candidato : recortada;

  if (!EsVacio(AAnsi(subcarpeta))) {
    resultado += Recortar(subcarpeta) + L"\\";
    // On failure the result is the trimmed path itself, not its parent.
    if (!crearCarpeta(resultado)) resultado = recortada;
  }
  return resultado;
}

std::wstring LineaComando(const std::wstring& carpeta, const std::wstring& programa,
                          const std::wstring& argumentos) {
  // The folder and program are joined as they come, so carpeta must bring its final backslash; the
  // quotes keep blanks inside the path from splitting it.
  return L"\"" + carpeta + programa + L"\" " + argumentos;
}

}  // namespace Metricas::Utilidades::Metodos
