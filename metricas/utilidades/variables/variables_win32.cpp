/*
 * Fills the run context in dependency order: the arguments first, then RutaPadre from the first
 * one, then RutaConfiguracion from RutaPadre.
 */
#include <windows.h>

#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"

namespace Metricas::Utilidades::Variables {

using namespace Metricas::Utilidades::Metodos;

void InicializarRutas() {
  CodigoModulo = L"KZQ";
  RutaPrograma = CarpetaPrograma();
  const std::wstring linea = GetCommandLineW();
  RutaParametro = Recortar(Argumento(linea, 1));
  ArgumentosMetrica = Recortar(Argumento(linea, 2));
  // With a blank first argument, RutaPadre and RutaConfiguracion keep their earlier values and no
  // path is resolved.
  if (EsVacio(AAnsi(RutaParametro))) return;
  RutaPadre = ObtenerRutaPadre(RutaParametro, L"");
  RutaConfiguracion = ObtenerRutaPadre(RutaPadre, L"iconfig");
}

}  // namespace Metricas::Utilidades::Variables
