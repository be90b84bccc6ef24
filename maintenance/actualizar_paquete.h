#pragma once
// The maintenance phase: promotes and runs the updater and sets PaqueteNuevo.

namespace Maintenance {

void ActualizarPaquete();

}  // namespace Maintenance
