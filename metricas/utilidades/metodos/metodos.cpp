#include "metricas/utilidades/metodos/metodos.h"

#include <algorithm>
#include <cstring>

namespace Metricas::Utilidades::Metodos {

namespace {
bool EsBlanco(wchar_t c) { return c <= L' '; }
}  // namespace

std::wstring_view RecortarVista(std::wstring_view texto) {
  std::size_t inicio = 0;
  std::size_t fin = texto.size();
  while (inicio < fin && EsBlanco(texto[inicio])) ++inicio;
  while (fin > inicio && EsBlanco(texto[fin - 1])) --fin;
  return texto.substr(inicio, fin - inicio);
}

std::wstring Recortar(const std::wstring& texto) { return std::wstring(RecortarVista(texto)); }

bool EsVacio(const std::string& texto) {
  // Bytes below 0x80 stand for themselves in every code page, so plain text is judged as it
  // is; the first other byte sends the rest through the conversion.
  for (const char c : texto) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return Recortar(DesdeAnsi(texto)).empty();
    if (b > ' ') return false;
  }
  return true;
}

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

std::wstring LineaComando(const std::wstring& carpeta, const std::wstring& programa,
                          const std::wstring& argumentos) {
  return L"\"" + carpeta + programa + L"\" " + argumentos;
}

}  // namespace Metricas::Utilidades::Metodos
