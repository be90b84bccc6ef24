#include "maintenance/fusion_lista.h"

namespace Maintenance {

TErrorEntradaLista::TErrorEntradaLista(std::size_t numeroLinea)
    : std::runtime_error("ControlManager.CFG line " + std::to_string(numeroLinea) + ": " +
                         MotivoPocosCampos),
      numeroLinea_(numeroLinea) {}

bool RecorrerLista(const std::vector<std::wstring>& lineas, const std::wstring& nombreMaquina,
                   const TBuscarRegistro& buscar, const THacerPaso& hacer) {
  bool cambiado = false;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    TPasoLista paso;
    paso.numeroLinea = i + 1;
    paso.entrada = LeerEntrada(lineas[i]);
    const TRegistroControlMetrica inicial = RegistroInicial(paso.entrada);
    switch (paso.entrada.accion) {
      case TAccionEntrada::Saltar:
        hacer(paso);
        continue;
      case TAccionEntrada::Detener:
        throw TErrorEntradaLista(paso.numeroLinea);
      case TAccionEntrada::Eliminar:
        paso.registro = inicial;
        paso.archivo = NombreArchivoPrograma(inicial);
        break;
      case TAccionEntrada::Escribir:
        paso.guardado = buscar(ClavePrograma(inicial));
        paso.registro = RegistroEscrito(paso.guardado ? *paso.guardado : inicial, paso.entrada, nombreMaquina);
        break;
    }
    hacer(paso);
    cambiado = true;
  }
  return cambiado;
}

}  // namespace Maintenance
