#include <windows.h>

#include "maintenance/actualizar_paquete.h"
#include "maintenance/lista_control_manager.h"
#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"

namespace Maintenance {

using Metricas::ArchivoControl::TControlMetrica;
using namespace Metricas::Utilidades::Metodos;
using namespace Metricas::Utilidades::Variables;

namespace {

// One replacing move instead of a delete and a rename: either the waiting copy has replaced
// the old one or both files are as they were, so a failure never leaves the folder without
// an updater. Only a waiting copy with an old one beside it moves; the outcome is not
// looked at (a copy that cannot move now is tried again by the next run).
void PromoverActualizador(const std::wstring& carpeta) {
  const std::wstring nuevo = carpeta + NombreActualizadorNuevo;
  const std::wstring actual = carpeta + NombreActualizador;
  if (ExisteArchivo(nuevo) && ExisteArchivo(actual)) {
    MoveFileExW(nuevo.c_str(), actual.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
}

}  // namespace

void ActualizarPaquete() {
  try {
    if (!ExisteNetFramework45()) return;
    PromoverActualizador(RutaPrograma);

    // Open, never created, and held open while the updater runs.
    TControlMetrica control(false);
    const std::wstring textoFecha = TextoFechaPaquete(
        control.mObtenerEstado() == 0 ? control.mObtenerFechaActPaquete() : std::wstring());

    const std::wstring descargas = CarpetaDescargas(RutaPrograma);
    // Missing, not started or failed: the phase goes on the same way.
    EjecutarPrograma(descargas, NombreActualizador, ArgumentosActualizador(textoFecha, descargas),
                     true);
    PaqueteNuevo = EsPaqueteNuevo(textoFecha,
                                  ObtenerFechaArchivo(descargas + NombreLista, FormatoFechaLista));
  } catch (...) {
    // This phase's own trap: silent, and the run goes on.
  }
}

}  // namespace Maintenance
