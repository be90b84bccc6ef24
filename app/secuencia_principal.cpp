/*
 * Runs the whole job as one straight line of calls under a single catch-all, so a throw in one
 * step skips every step after it, Terminar included. The paths are set up before RutaParametro is
 * tested and before RutaConfiguracion is used to look for the mode file.
 */
#include "app/secuencia_principal.h"

#include "maintenance/actualizar_paquete.h"
#include "maintenance/importar_control_manager.h"
#include "metricas/utilidades/aplicacion/aplicacion.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"
#include "scheduling/ejecutar_metricas.h"

namespace App {

using namespace Metricas::Utilidades::Variables;
using namespace Metricas::Utilidades::Metodos;
namespace Aplicacion = Metricas::Utilidades::Aplicacion;

void EjecutarSecuenciaPrincipal() {
  try {
    Aplicacion::Inicializar();
    Aplicacion::FijarTitulo(Aplicacion::TituloTarvik);
    InicializarRutas();
    if (EsVacio(AAnsi(RutaParametro))) return;
    ModoQA = ExisteArchivo(RutaConfiguracion + L"CONTROLQA.CFG");
    Maintenance::ActualizarPaquete();
    // PaqueteNuevo is tested only once ActualizarPaquete has returned.
    if (PaqueteNuevo) Maintenance::ImportarControlManager();
    Scheduling::EjecutarMetricas(ArgumentosMetrica);
    Aplicacion::Ejecutar();
    Aplicacion::Terminar();
  } catch (...) {
    // The run ends quietly: no message, not even in diagnostic mode, and no log.
  }
}

}  // namespace App
