// Tarvik: runs once, opens no window and ends with exit status 0 on every path.
#include <windows.h>

#include "app/secuencia_principal.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/btrieve/btrieve.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace Btrieve = Metricas::Utilidades::Btrieve;

  // Nobody watches: probing a drive with no medium, a file that cannot be opened and a fault
  // must never leave a system box waiting for a person. Set before anything touches a disk.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);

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
