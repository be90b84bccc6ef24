#include "maintenance/actualizar_paquete.h"

namespace Maintenance {

// The updater refresh is not part of this build yet: PaqueteNuevo stays false, so no list
// is imported and the scheduling pass runs on the control file as it stands.
void ActualizarPaquete() {}

}  // namespace Maintenance
