// Native build: there is no client library to load; the engine's entry is bound directly
// with FijarPuntoEntrada (tests bind store::Call or a double of their own).
#include <cstdlib>

#include "metricas/utilidades/btrieve/btrieve.h"

namespace Metricas::Utilidades::Btrieve {

bool InicializarBtrieve() { return PuntoEntrada() != nullptr; }

void FinalizarBtrieve() { FijarPuntoEntrada(nullptr); }

void TerminarSinMensaje() {
  FinalizarBtrieve();
  std::_Exit(0);
}

}  // namespace Metricas::Utilidades::Btrieve
