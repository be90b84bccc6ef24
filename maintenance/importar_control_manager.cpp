#include "maintenance/importar_control_manager.h"

#include "maintenance/lista_control_manager.h"

namespace Maintenance {

using Metricas::ArchivoControl::TControlMetrica;

TErrorEntradaLista::TErrorEntradaLista(std::size_t numeroLinea)
    : std::runtime_error("ControlManager.CFG line " + std::to_string(numeroLinea) + ": " +
                         MotivoPocosCampos),
      numeroLinea_(numeroLinea) {}

bool AplicarLista(const std::vector<std::wstring>& lineas, TControlMetrica& control,
                  const std::wstring& nombreMaquina, const TBorrarPrograma& borrarPrograma) {
  bool cambiado = false;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const TEntradaLista entrada = LeerEntrada(lineas[i]);
    const TRegistroControlMetrica inicial = RegistroInicial(entrada);
    switch (entrada.accion) {
      case TAccionEntrada::Saltar:
        continue;
      case TAccionEntrada::Detener:
        throw TErrorEntradaLista(i + 1);
      case TAccionEntrada::Eliminar: {
        const std::wstring nombre = NombreArchivoPrograma(inicial);
        if (!nombre.empty()) borrarPrograma(nombre);
        control.mEliminarRegistro(inicial);
        break;
      }
      case TAccionEntrada::Escribir: {
        // The look-up leaves the object on the stored record, which the update then writes over.
        const bool hallado = control.mGetEq(ClavePrograma(inicial));
        const TRegistroControlMetrica registro = RegistroEscrito(
            hallado ? control.mObtenerRegistro() : inicial, entrada, nombreMaquina);
        if (hallado) {
          control.mActualizarRegistro(registro);
        } else {
          control.mInsertarRegistro(registro);
        }
        break;
      }
    }
    cambiado = true;
  }
  return cambiado;
}

}  // namespace Maintenance
