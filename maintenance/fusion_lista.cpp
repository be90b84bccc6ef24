/*
 * Turns list lines into steps and hands them to the caller's store, which is reached only through
 * buscar and hacer. A line is pulled, parsed, given its record and carried out before the next is
 * pulled, so a later line for the same program finds what an earlier one stored.
 */
#include "maintenance/fusion_lista.h"

namespace Maintenance {

TErrorEntradaLista::TErrorEntradaLista(std::size_t numeroLinea)
    : std::runtime_error("ControlManager.CFG line " + std::to_string(numeroLinea) + ": " +
                         MotivoPocosCampos),
      numeroLinea_(numeroLinea) {}

TSiguienteLinea LineasEnOrden(const std::vector<std::wstring>& lineas) {
  // The vector is held by reference and must outlive the returned function; the position lives
  // inside the function, so a copy advances on its own.
  return [&lineas, i = std::size_t{0}](std::wstring& linea) mutable {
    if (i == lineas.size()) return false;
    linea = lineas[i++];
    return true;
  };
}

bool RecorrerLista(const TSiguienteLinea& siguiente, const std::wstring& nombreMaquina,
                   const TBuscarRegistro& buscar, const THacerPaso& hacer) {
  bool cambiado = false;
  std::wstring linea;
  for (std::size_t numero = 1; siguiente(linea); ++numero) {
    TPasoLista paso;
    paso.numeroLinea = numero;
    paso.entrada = LeerEntrada(linea);
    const TRegistroControlMetrica inicial = RegistroInicial(paso.entrada);
    switch (paso.entrada.accion) {
      case TAccionEntrada::Saltar:
        hacer(paso);
        // Goes on to the next line without reaching cambiado, so a list of blank lines leaves the
        // flag false.
        continue;
      case TAccionEntrada::Detener:
        throw TErrorEntradaLista(paso.numeroLinea);
      case TAccionEntrada::Eliminar:
        paso.registro = inicial;
        paso.archivo = NombreArchivoPrograma(inicial);
        break;
      case TAccionEntrada::Escribir:
        paso.guardado = buscar(ClaveCruda(inicial));
        // Either base already holds the key, which RegistroEscrito does not set itself.
        paso.registro = RegistroEscrito(paso.guardado ? *paso.guardado : inicial, paso.entrada, nombreMaquina);
        break;
    }
    hacer(paso);
    cambiado = true;
  }
  return cambiado;
}

bool RecorrerLista(const std::vector<std::wstring>& lineas, const std::wstring& nombreMaquina,
                   const TBuscarRegistro& buscar, const THacerPaso& hacer) {
  return RecorrerLista(LineasEnOrden(lineas), nombreMaquina, buscar, hacer);
}

}  // namespace Maintenance
