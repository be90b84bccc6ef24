/*
 * Defines the run context's global values and splits command lines into tokens.
 * DividirLineaComando calls LeerToken again and again, each time from the position the last call
 * returned, until a token comes back empty. Argumento splits the whole line on every call and
 * picks one token; none of these functions touches the globals.
 */
#include "metricas/utilidades/variables/variables.h"

namespace Metricas::Utilidades::Variables {

std::wstring RutaPrograma;
std::wstring RutaParametro;
std::wstring ArgumentosMetrica;
std::wstring RutaPadre;
std::wstring RutaConfiguracion;
std::wstring CodigoModulo;
bool ModoQA = false;
bool PaqueteNuevo = false;

namespace {
// Reads one token from p on; returns where the next token may start.
std::size_t LeerToken(const std::wstring& linea, std::size_t p, std::wstring& token) {
  // Repeats because blanks may follow an empty quote pair: with `"" "" a` the token starts at a.
  for (;;) {
    while (p < linea.size() && linea[p] != L'\0' && linea[p] <= L' ') ++p;
    if (p + 1 < linea.size() && linea[p] == L'"' && linea[p + 1] == L'"') p += 2;
    else break;
  }
  token.clear();
  // A NUL ends the token here and is not skipped above, so it ends the whole line.
  while (p < linea.size() && linea[p] > L' ') {
    // Quoted text joins what surrounds it: a"b c"d gives ab cd. An unclosed quote runs to the end
    // of the line.
    if (linea[p] == L'"') {
      ++p;
      while (p < linea.size() && linea[p] != L'\0' && linea[p] != L'"') token += linea[p++];
      if (p < linea.size() && linea[p] == L'"') ++p;
    } else {
      token += linea[p++];
    }
  }
  return p;
}
}  // namespace

std::vector<std::wstring> DividirLineaComando(const std::wstring& lineaComando) {
  std::vector<std::wstring> tokens;
  std::size_t p = 0;
  for (;;) {
    std::wstring token;
    const std::size_t siguiente = LeerToken(lineaComando, p, token);
    if (token.empty()) break;  // only the end of the line yields an empty token
    tokens.push_back(token);
    p = siguiente;
  }
  return tokens;
}

std::wstring Argumento(const std::wstring& lineaComando, std::size_t n) {
  const std::vector<std::wstring> tokens = DividirLineaComando(lineaComando);
  return n < tokens.size() ? tokens[n] : std::wstring();
}

}  // namespace Metricas::Utilidades::Variables
