#include "maintenance/importar_control_manager.h"

namespace Maintenance {

// The list import is not part of this build yet; it only runs when PaqueteNuevo is set.
void ImportarControlManager() {}

}  // namespace Maintenance
