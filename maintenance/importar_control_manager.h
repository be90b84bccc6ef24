#pragma once
// The list import: merges "ControlManager.CFG" of the program folder into the control file,
// entry by entry (lista_control_manager.h says how the list reads), then stamps today as the
// package date on every record when any entry was applied. AplicarLista is the merge
// (fusion_lista.h) over an open control file and builds everywhere; ImportarControlManager
// adds the file, the folder and the computer's name.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/fusion_lista.h"
#include "metricas/archivocontrol/archivocontrol.h"

namespace Maintenance {

// Called with a removal's program name, trimmed and not blank, to delete its file.
using TBorrarPrograma = std::function<void(const std::wstring& nombre)>;

// RecorrerLista over the open control file, every line in order: a blank line is skipped; a
// removal deletes the program file (borrarPrograma) and the record, whether or not either
// exists; an add or rewrite looks the program up by its key's 20 bytes as stored, takes the stored
// record when found, sets the computer's name and the listed fields, and writes the record
// over the stored one or inserts it. Write results are not tested. Gives the changed flag:
// true when any non-blank line was applied. Throws TErrorEntradaLista at an entry with too
// few fields.
bool AplicarLista(const TSiguienteLinea& siguiente, Metricas::ArchivoControl::TControlMetrica& control,
                  const std::wstring& nombreMaquina, const TBorrarPrograma& borrarPrograma);
bool AplicarLista(const std::vector<std::wstring>& lineas,
                  Metricas::ArchivoControl::TControlMetrica& control,
                  const std::wstring& nombreMaquina, const TBorrarPrograma& borrarPrograma);

#ifdef _WIN32
// The file a removal may delete: carpetaPrograma followed by the name, resolved with
// GetFullPathNameW, when it lies inside the program folder (resolved the same way), compared
// without regard to case on whole folder names. Empty when it lies anywhere else, names the
// folder itself, holds a NUL, or cannot be resolved.
std::wstring ArchivoProgramaABorrar(const std::wstring& carpetaPrograma, const std::wstring& nombre);

// The list file, open while others are denied writing to it, read a block at a time. Throws
// std::runtime_error when it cannot be opened so, or when a read fails.
class TArchivoLista {
 public:
  explicit TArchivoLista(const std::wstring& ruta);
  ~TArchivoLista();
  TArchivoLista(const TArchivoLista&) = delete;
  TArchivoLista& operator=(const TArchivoLista&) = delete;

  std::uint64_t Tamano() const;
  // A TLectorLista::TFuente.
  std::size_t Leer(char* destino, std::size_t maximo);

 private:
  void* archivo_;
};

// The phase: RutaPrograma + "ControlManager.CFG" into the control file, created when missing.
// A list bigger than LimiteLista is left unimported and the run goes on: one broken file must
// not keep every program of the computer from starting. Errors that it does not handle (the
// list cannot be opened or read, an entry with too few fields) pass to the caller; entries
// before a read that fails stay applied, as before an entry with too few fields.
void ImportarControlManager();
#endif

}  // namespace Maintenance
