// Tarvik: runs once, opens no window and ends with exit status 0 on every path.
#include <windows.h>

#include "app/secuencia_principal.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/btrieve/btrieve.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace Btrieve = Metricas::Utilidades::Btrieve;

  // Modules initialise before the main sequence; without a record manager the run ends here,
  // silently, before any path is resolved or any file touched.
  Metricas::Fecha::InicializarFecha();
  if (!Btrieve::InicializarBtrieve()) {
    Btrieve::FinalizarBtrieve();
    return 0;
  }

  App::EjecutarSecuenciaPrincipal();

  Btrieve::FinalizarBtrieve();
  return 0;
}
