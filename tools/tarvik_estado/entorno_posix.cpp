/*
 * Supplies the POSIX side of the program: what a path names, whole-file reading, the tool's own
 * folder and writing to a descriptor. EntornoPosix gathers these functions and today's date into
 * the TEntorno that the commands use. Paths are wide text inside the program and become bytes at
 * each system call.
 */
#include "tools/tarvik_estado/entorno_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "metricas/fecha/fecha.h"
#include "tools/tarvik_estado/lista.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

// stat follows symbolic links, so a link to a regular file counts as a file. An errno without its
// own case is reported as NoExiste.
TTipoRuta TipoRuta(const std::wstring& ruta) {
  struct stat datos;
  if (stat(ABytes(ruta).c_str(), &datos) != 0) {
    switch (errno) {
      case ENOENT: return TTipoRuta::NoExiste;
      case ENOTDIR: return TTipoRuta::CarpetaNoExiste;
      case ENAMETOOLONG: return TTipoRuta::RutaLarga;
      case EACCES: return TTipoRuta::SinAcceso;
      default: return TTipoRuta::NoExiste;
    }
  }
  if (S_ISREG(datos.st_mode)) return TTipoRuta::Archivo;
  if (S_ISDIR(datos.st_mode)) return TTipoRuta::Carpeta;
  return TTipoRuta::Otro;
}

bool ExisteArchivo(const std::wstring& ruta) { return TipoRuta(ruta) == TTipoRuta::Archivo; }

std::optional<std::string> LeerArchivo(const std::wstring& ruta) {
  std::FILE* archivo = std::fopen(ABytes(ruta).c_str(), "rb");
  if (archivo == nullptr) return std::nullopt;
  std::string bytes;
  char bloque[1 << 16];
  for (std::size_t leidos; (leidos = std::fread(bloque, 1, sizeof bloque, archivo)) > 0;) bytes.append(bloque, leidos);
  // fread returns 0 both at the end and on an error, so ferror tells them apart; it must be asked
  // before fclose. A partly read file gives none, not a short text.
  const bool fallo = std::ferror(archivo) != 0;
  std::fclose(archivo);
  if (fallo) return std::nullopt;
  return bytes;
}

std::wstring CarpetaPropia() {
  std::string ruta(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", ruta.data(), ruta.size());
  if (n <= 0) return {};
  // readlink adds no final zero, so the text is cut to the length returned. The folder keeps its
  // last slash: "/opt/a/b" gives "/opt/a/".
  ruta.resize(static_cast<std::size_t>(n));
  return DesdeBytes(ruta.substr(0, ruta.find_last_of('/') + 1));
}

}  // namespace

// write may take only part of the bytes, so the loop goes on from hecho. An interrupted call is
// repeated; a result of 0 counts as a failure, or the loop might never end.
bool TEscritorDescriptor::Poner(const std::string& bytes, std::wstring& error) {
  for (std::size_t hecho = 0; hecho < bytes.size();) {
    const ssize_t n = write(descriptor_, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = DesdeBytes(n < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

// aceptaPrimerArgumento and nombreMaquina keep their defaults, so here a path is not taken as a
// first argument and the computer's name is unknown.
TEntorno EntornoPosix() {
  TEntorno entorno;
  entorno.existeArchivo = ExisteArchivo;
  entorno.tipoRuta = TipoRuta;
  entorno.rutaAlmacen = ABytes;
  entorno.carpetaHerramienta = CarpetaPropia();
  entorno.leerArchivo = LeerArchivo;
  entorno.archivoABorrar = ArchivoABorrarLexico;
  entorno.hoy = Metricas::Fecha::FechaHoy();
  entorno.idioma = IdiomaDelEntorno(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return entorno;
}

}  // namespace Tarvik::Estado
