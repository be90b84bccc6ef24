#pragma once
// The scheduling pass: walks the control file, starts every due metric program of this
// run's product line hidden, one at a time, and stamps its last-send date.

#include <string>

namespace Scheduling {

void EjecutarMetricas(const std::wstring& argumentos);

}  // namespace Scheduling
