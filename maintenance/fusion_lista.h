#pragma once
// The merge of a list into a store of control records, one line at a time, with the store
// handed in: the import runs it over the control file (AplicarLista), the support tool over
// the records of a file it only reads, so what the tool foretells is what the import does.
// Pure apart from the two calls it is given; throws nothing but TErrorEntradaLista.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "maintenance/lista_control_manager.h"

namespace Maintenance {

// An entry with fewer fields than it is read for. The import ends at it: the entries before
// it stay applied and nothing is stamped, so the next run imports the same list again.
class TErrorEntradaLista : public std::runtime_error {
 public:
  explicit TErrorEntradaLista(std::size_t numeroLinea);
  std::size_t NumeroLinea() const { return numeroLinea_; }  // counted from 1

 private:
  std::size_t numeroLinea_;
};

// One line as the merge carries it out.
struct TPasoLista {
  std::size_t numeroLinea = 0;  // counted from 1
  TEntradaLista entrada;        // Saltar, Escribir or Eliminar
  // A removal: the record whose key goes (RegistroInicial). An add or rewrite: the record
  // written.
  TRegistroControlMetrica registro{};
  // An add or rewrite: the record stored under the key, which `registro` is written over;
  // none when the program is new and `registro` is inserted.
  std::optional<TRegistroControlMetrica> guardado;
  // A removal: the program file's name, trimmed; empty when blank (no file is deleted).
  std::wstring archivo;
};

// The record stored under a key, or none. The key is the 20 bytes of ProgramaMetrica as they
// are stored (ClaveCruda), the same bytes an insert or a delete of that record looks up.
using TBuscarRegistro = std::function<std::optional<TRegistroControlMetrica>(const std::string& clave)>;
// Puts the list's next line into `linea`; false after the last (TLectorLista::Siguiente).
using TSiguienteLinea = std::function<bool(std::wstring& linea)>;
// The lines of a list already read, one by one, as TSiguienteLinea gives them.
TSiguienteLinea LineasEnOrden(const std::vector<std::wstring>& lineas);
// Carries one step out on the store before the next line is read.
using THacerPaso = std::function<void(const TPasoLista& paso)>;

// Every line in order, each read only once the one before is carried out: a blank line is handed on as it is; a removal with its key and file
// name; an add or rewrite after `buscar` looked its key up, with the record built over the
// stored one (keeping its last send, package date and fillers) or over zero bytes. Gives the
// changed flag: true when any non-blank line was handed on. Throws TErrorEntradaLista at an
// entry with too few fields, before anything of it is handed on.
bool RecorrerLista(const TSiguienteLinea& siguiente, const std::wstring& nombreMaquina,
                   const TBuscarRegistro& buscar, const THacerPaso& hacer);
bool RecorrerLista(const std::vector<std::wstring>& lineas, const std::wstring& nombreMaquina,
                   const TBuscarRegistro& buscar, const THacerPaso& hacer);

}  // namespace Maintenance
