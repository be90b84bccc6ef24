// TarvikEstado as a native program: reads a control file copied from a customer's computer.
// Paths are this system's; Tarvik's first argument (a Windows path) is not taken here.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "tools/tarvik_estado/comandos.h"
#include "tools/tarvik_estado/entorno_posix.h"
#include "tools/tarvik_estado/salida.h"

int main(int argc, char** argv) {
  Metricas::Fecha::InicializarFecha();
  std::vector<std::wstring> argumentos;
  for (int i = 1; i < argc; ++i) argumentos.push_back(Tarvik::Estado::DesdeBytes(argv[i]));

  const Tarvik::Estado::TEntorno entorno = Tarvik::Estado::EntornoPosix();
  Tarvik::Estado::TEscritorDescriptor salida(STDOUT_FILENO);
  std::string errores;
  const int codigo = Tarvik::Estado::Ejecutar(argumentos, entorno, salida, errores);
  std::fwrite(errores.data(), 1, errores.size(), stderr);
  return codigo;
}
