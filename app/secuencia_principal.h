#pragma once

namespace App {

// Resolves the run context and runs the three phases in order. Any error raised on the way
// ends the sequence silently.
void EjecutarSecuenciaPrincipal();

}  // namespace App
