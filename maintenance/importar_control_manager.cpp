/*
 * Binds the merge to an open control file: buscar answers RecorrerLista's look-ups from it, and
 * hacer turns the steps that come back into deletes, updates and inserts. Both lambdas work on the
 * same control object, whose current record carries over from one to the other.
 */
#include "maintenance/importar_control_manager.h"

#include <algorithm>
#include <cstring>

namespace Maintenance {

using Metricas::ArchivoControl::TControlMetrica;

bool AplicarLista(const TSiguienteLinea& siguiente, TControlMetrica& control,
                  const std::wstring& nombreMaquina, const TBorrarPrograma& borrarPrograma) {
  // The look-up leaves the object on the stored record, which the update then writes over:
  // nothing is asked of the store between the two.
  const auto buscar = [&control](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
    Metricas::Utilidades::TipoDatos::Pkd20 cruda;
    std::memcpy(cruda, clave.data(), std::min(clave.size(), sizeof cruda));
    // A false answer is taken as "not stored", which later sends the step to the insert.
    if (!control.mGetEqClave(cruda)) return std::nullopt;
    return control.mObtenerRegistro();
  };
  const auto hacer = [&control, &borrarPrograma](const TPasoLista& paso) {
    switch (paso.entrada.accion) {
      case TAccionEntrada::Eliminar:
        // The file goes before the record, so if borrarPrograma throws, the record is still there.
        if (!paso.archivo.empty()) borrarPrograma(paso.archivo);
        control.mEliminarRegistro(paso.registro);
        break;
      case TAccionEntrada::Escribir:
        if (paso.guardado) {
          control.mActualizarRegistro(paso.registro);
        } else {
          control.mInsertarRegistro(paso.registro);
        }
        break;
      case TAccionEntrada::Saltar:
      case TAccionEntrada::Detener:
        // A blank line needs nothing from the store, and Detener does not arrive here because
        // RecorrerLista throws first.
        break;
    }
  };
  return RecorrerLista(siguiente, nombreMaquina, buscar, hacer);
}

bool AplicarLista(const std::vector<std::wstring>& lineas, TControlMetrica& control,
                  const std::wstring& nombreMaquina, const TBorrarPrograma& borrarPrograma) {
  return AplicarLista(LineasEnOrden(lineas), control, nombreMaquina, borrarPrograma);
}

}  // namespace Maintenance
