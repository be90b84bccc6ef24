#include "metricas/utilidades/metodos/metodos.h"

#include <algorithm>
#include <cstring>

namespace Metricas::Utilidades::Metodos {

namespace {
bool EsBlanco(wchar_t c) { return c <= L' '; }
}  // namespace

std::wstring Recortar(const std::wstring& texto) {
  std::size_t inicio = 0;
  std::size_t fin = texto.size();
  while (inicio < fin && EsBlanco(texto[inicio])) ++inicio;
  while (fin > inicio && EsBlanco(texto[fin - 1])) --fin;
  return texto.substr(inicio, fin - inicio);
}

bool EsVacio(const std::string& texto) { return Recortar(DesdeAnsi(texto)).empty(); }

void LlenarCampo(char* campo, const std::string& texto, std::size_t ancho) {
  std::memset(campo, ' ', ancho);
  std::memcpy(campo, texto.data(), std::min(texto.size(), ancho));
}

std::wstring ResolverRutaPadre(const std::wstring& ruta, const std::wstring& subcarpeta,
                               const std::wstring& carpetaPrograma,
                               const std::function<bool(const std::wstring&)>& crearCarpeta) {
  if (EsVacio(AAnsi(ruta))) return carpetaPrograma;

  const std::wstring recortada = Recortar(ruta);
  std::wstring candidato = recortada;
  if (!candidato.empty() && candidato.back() == L'\\') candidato.pop_back();
  while (!candidato.empty() && candidato.back() != L'\\') candidato.pop_back();

  // A bare drive root is no parent: the path stands for itself.
  std::wstring resultado = candidato.size() > 3 ? candidato : recortada;

  if (!EsVacio(AAnsi(subcarpeta))) {
    resultado += Recortar(subcarpeta) + L"\\";
    if (!crearCarpeta(resultado)) resultado = recortada;
  }
  return resultado;
}

}  // namespace Metricas::Utilidades::Metodos
