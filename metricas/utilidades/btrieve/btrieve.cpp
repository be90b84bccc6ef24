#include "metricas/utilidades/btrieve/btrieve.h"

#include <algorithm>
#include <array>
#include <string>

#include "metricas/utilidades/variables/variables.h"

namespace Metricas::Utilidades::Btrieve {

namespace {

// Set once at start-up (or by a test) and only read afterwards.
TPuntoEntrada gPuntoEntrada = nullptr;

// Key length passed on every call: the key buffers differ in size, the store only writes
// the key's own length into them.
constexpr std::uint8_t LongitudClaveLlamada = 255;

bool EsModuloConReglaPropia() {
  const std::wstring& codigo = Variables::CodigoModulo;
  return codigo == L"QXL" || codigo == L"PQJ";
}

bool EsFatalEnModuloPropio(std::int32_t estado) {
  static constexpr std::array<std::int32_t, 10> tolerados = {5, 8, 10, 77, 78, 80, 81, 82, 84, 85};
  return std::find(tolerados.begin(), tolerados.end(), estado) == tolerados.end();
}

bool EsLecturaPorClave(std::uint16_t operacion) {
  return operacion == BObtenerIgual || operacion == 22 || operacion == 23 || operacion == 55;
}

bool EsRecorrido(std::uint16_t operacion) {
  return (operacion >= 6 && operacion <= 13) || operacion == 24 ||
         (operacion >= 56 && operacion <= 63);
}

}  // namespace

bool EsErrorFatal(std::int32_t estado, std::uint16_t operacion) {
  if (estado == BExito) {
    return false;
  }
  if (EsModuloConReglaPropia() && operacion >= BInsertar && operacion <= BEliminar) {
    return EsFatalEnModuloPropio(estado);
  }
  if (operacion == BCerrar) {
    return estado != BArchivoNoAbierto && estado != BInactivo;
  }
  if (operacion == BInsertar) {
    return estado != BClaveDuplicada;
  }
  if (operacion == BActualizar) {
    return estado != BClaveDuplicada && estado != BClaveNoModificable;
  }
  if (operacion == BEliminar || operacion == BCrear) {
    return true;
  }
  if (EsLecturaPorClave(operacion)) {
    return estado != BClaveNoEncontrada;
  }
  if (EsRecorrido(operacion)) {
    return estado != BFinDeArchivo;
  }
  return false;  // open and every code the table does not name
}

std::int32_t LlamarBtrieve(std::uint16_t operacion, bposblock& bloquePosicion, void* datos,
                           std::uint32_t& longitudDatos, void* clave, std::int8_t numeroClave) {
  // Without a bound library the record manager is as good as inactive: that status goes
  // through the same rules as any other, so a caller never runs on without a store.
  std::int32_t estado = BInactivo;
  if (gPuntoEntrada != nullptr) {
    const int resultado = gPuntoEntrada(operacion, bloquePosicion, datos, &longitudDatos, clave,
                                        LongitudClaveLlamada, numeroClave);
    estado = static_cast<std::int16_t>(static_cast<std::uint16_t>(resultado & 0xFFFF));
  }
  if (EsErrorFatal(estado, operacion)) {
    TerminarSinMensaje();
  }
  return estado;
}

void FijarPuntoEntrada(TPuntoEntrada entrada) { gPuntoEntrada = entrada; }

TPuntoEntrada PuntoEntrada() { return gPuntoEntrada; }

}  // namespace Metricas::Utilidades::Btrieve
