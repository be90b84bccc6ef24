#pragma once
// Merges a newer "ControlManager.CFG" into the control file.

namespace Maintenance {

void ImportarControlManager();

}  // namespace Maintenance
