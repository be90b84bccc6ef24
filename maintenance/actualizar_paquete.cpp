/*
 * Builds the texts that ActualizarPaquete hands to the updater, then judges whether the list found
 * afterwards is newer. The result of TextoFechaPaquete serves twice: first inside the argument
 * text, then as the left side of EsPaqueteNuevo, so both work from the same date.
 */
#include "maintenance/actualizar_paquete.h"

#include <algorithm>

#include "metricas/utilidades/metodos/metodos.h"

namespace Maintenance {

namespace Metodos = Metricas::Utilidades::Metodos;

std::wstring CarpetaDescargas(const std::wstring& rutaPrograma) {
  // No subfolder is asked for, so nothing is created.
  const auto sinCreacion = [](const std::wstring&) { return false; };
  return Metodos::ResolverRutaPadre(rutaPrograma, L"", rutaPrograma, sinCreacion) + L"Descargas\\";
}

std::wstring TextoFechaPaquete(const std::wstring& fechaActPaquete) {
  const std::wstring texto = fechaActPaquete + L" ";
  return Metodos::EsVacio(Metodos::AAnsi(texto)) ? std::wstring(FechaPaqueteNinguna) : texto;
}

std::wstring ArgumentosActualizador(const std::wstring& textoFechaPaquete,
                                    const std::wstring& carpetaDescargas) {
  // Nothing is put between date and folder here: the blank that ends textoFechaPaquete is what
  // parts them.
  return PrefijoArgumentosActualizador + textoFechaPaquete + carpetaDescargas;
}

bool EsPaqueteNuevo(const std::wstring& textoFechaPaquete, const std::wstring& fechaLista) {
  // With "20240105 " the trimmed text is less than "20240106" at the last digit, giving true; an
  // equal date gives false.
  const std::wstring paquete = Metodos::Recortar(textoFechaPaquete);
  // wchar_t is 16 bits on Windows and 32 natively; the texts hold UTF-16 code units either way.
  const auto unidad = [](wchar_t c) { return static_cast<char16_t>(c); };
  return std::lexicographical_compare(
      paquete.begin(), paquete.end(), fechaLista.begin(), fechaLista.end(),
      [&unidad](wchar_t a, wchar_t b) { return unidad(a) < unidad(b); });
}

}  // namespace Maintenance
