// TarvikEstado as a native program: reads a control file copied from a customer's computer.
// Paths are this system's; Tarvik's first argument (a Windows path) is not taken here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "tools/tarvik_estado/comandos.h"
#include "tools/tarvik_estado/salida.h"

namespace {

using Tarvik::Estado::DesdeUtf8;
using Tarvik::Estado::Utf8;

bool ExisteArchivo(const std::wstring& ruta) {
  struct stat datos;
  return stat(Utf8(ruta).c_str(), &datos) == 0 && S_ISREG(datos.st_mode);
}

std::optional<std::string> LeerArchivo(const std::wstring& ruta) {
  std::FILE* archivo = std::fopen(Utf8(ruta).c_str(), "rb");
  if (archivo == nullptr) return std::nullopt;
  std::string bytes;
  char bloque[1 << 16];
  for (std::size_t leidos; (leidos = std::fread(bloque, 1, sizeof bloque, archivo)) > 0;) bytes.append(bloque, leidos);
  const bool fallo = std::ferror(archivo) != 0;
  std::fclose(archivo);
  if (fallo) return std::nullopt;
  return bytes;
}

std::wstring CarpetaPropia() {
  std::string ruta(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", ruta.data(), ruta.size());
  if (n <= 0) return {};
  ruta.resize(static_cast<std::size_t>(n));
  return DesdeUtf8(ruta.substr(0, ruta.find_last_of('/') + 1));
}

}  // namespace

int main(int argc, char** argv) {
  Metricas::Fecha::InicializarFecha();
  std::vector<std::wstring> argumentos;
  for (int i = 1; i < argc; ++i) argumentos.push_back(DesdeUtf8(argv[i]));

  Tarvik::Estado::TEntorno entorno;
  entorno.existeArchivo = ExisteArchivo;
  entorno.rutaAlmacen = Utf8;
  entorno.carpetaHerramienta = CarpetaPropia();
  entorno.leerArchivo = LeerArchivo;
  entorno.archivoABorrar = Tarvik::Estado::ArchivoABorrarLexico;
  entorno.hoy = Metricas::Fecha::FechaHoy();
  entorno.idioma = Tarvik::Estado::IdiomaDelEntorno(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));

  std::string salida, errores;
  const int codigo = Tarvik::Estado::Ejecutar(argumentos, entorno, salida, errores);
  std::fwrite(salida.data(), 1, salida.size(), stdout);
  std::fwrite(errores.data(), 1, errores.size(), stderr);
  return codigo;
}
