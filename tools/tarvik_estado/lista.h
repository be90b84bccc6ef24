#pragma once
// What the import would do with a list, line by line: the import's own merge (RecorrerLista)
// run over the records of a control file held in memory, with what each line changes and
// what it leaves that will not run as meant. Nothing here touches a file except through the
// calls the caller hands in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/fusion_lista.h"
#include "tools/tarvik_estado/estado.h"

namespace Tarvik::Estado {

// The import's removal rule: the file a removal deletes, `carpeta` (ending in a separator)
// followed by `nombre`, or empty when it may delete none.
using TArchivoABorrar = std::function<std::wstring(const std::wstring& carpeta, const std::wstring& nombre)>;

// The rule on this machine's own paths, for the native program: the name, with "/" between
// folders, must name something inside the folder once "." and ".." are resolved; a NUL, or a
// name that ends at the folder itself or above it, deletes nothing.
std::wstring ArchivoABorrarLexico(const std::wstring& carpeta, const std::wstring& nombre);

struct TContextoLista {
  // Today, the product line and the folders, as the status command judges records. The
  // program folder (rutaPrograma) is also where removals delete files; empty: not known.
  TContexto estado;
  // What the import writes into NombreMaquina; none when not known here (the native
  // program): a rewrite then keeps the stored name and an add leaves it blank.
  std::optional<std::wstring> nombreMaquina;
  TArchivoABorrar archivoABorrar;
};

enum class TResultadoLinea {
  Saltada,      // a blank line
  Agregada,     // a new record
  Reescrita,    // the stored record, rewritten
  Rechazada,    // an add with a blank name: the insert refuses it
  Eliminada,    // the record goes
  Ausente,      // a removal of a program the file does not hold (or a blank name)
  Detenida,     // too few fields: the import stops here
  NoAlcanzada,  // after the stop
  NoLeida,      // the first line is blank: the import reads no line (the last: counts are by these)
};

struct TCambio {
  std::wstring campo;                  // kind, period, end, location, flag, computer
  std::optional<std::wstring> antes;   // as stored; none for a new record
  std::wstring despues;
  std::wstring antesVisible, despuesVisible;
  TClave etiqueta = TClave::CampoTipo;  // the field's name as people read it
};

struct TLineaLista {
  std::size_t numero = 0;  // counted from 1
  std::wstring texto;
  std::wstring programa;  // field 0 as the key keeps it, trimmed; empty for a blank line
  TResultadoLinea resultado = TResultadoLinea::Saltada;
  std::optional<TRegistroControlMetrica> registro;  // the key (a removal) or the record written
  std::vector<TCambio> cambios;
  std::wstring nota;
  // A removal: the file it deletes (found there now), or why none; not known without the
  // program folder.
  std::optional<bool> borraArchivo;
  std::wstring archivo;
  std::vector<std::wstring> avisos;
};

// The dry run over a list of any length, in passes, so that what it holds grows neither with
// the control file's records nor with the list's lines. A later line can change what an
// earlier one shows (a rewrite of the same program, a name cut to a key another line takes,
// the warnings judged on the record the list leaves), so the first pass (the constructor) runs
// the import's merge only to decide: what each line does, where the import stops, and for
// each line the next line that touches the same program. Each later pass (Recorrer) runs the
// merge again and makes every line whole as it comes, holding a written record only until
// the next line on its program uses it.
class TRecorridoLista {
 public:
  // The list's lines from the first, as the merge reads them; asked for once a pass.
  using TAbrirLineas = std::function<Maintenance::TSiguienteLinea()>;
  using TCadaLinea = std::function<void(const TLineaLista&)>;

  // `guardado` looks a key up in the control file (none when it has no such record, or there
  // is no file yet); `guardados` is how many records the file holds. `medir`, when given, is
  // handed each line as the first pass decides it: its number, text, program and result.
  TRecorridoLista(TAbrirLineas abrir, Maintenance::TBuscarRegistro guardado, std::size_t guardados,
                  TContextoLista contexto, const TCadaLinea& medir = {});

  bool Importable() const { return importable_; }          // false: no lines, or a blank first line
  std::optional<std::size_t> Detenida() const { return detenida_; }  // the line the import stops at
  bool Sellada() const { return sellada_; }                // the package date is stamped on every record
  std::size_t Lineas() const { return lineas_; }
  std::size_t Cuenta(TResultadoLinea resultado) const { return cuentas_[static_cast<std::size_t>(resultado)]; }
  // The records the merge leaves.
  std::size_t RegistrosDespues() const { return registrosDespues_; }

  // Every line, whole, in order.
  void Recorrer(const TCadaLinea& cada) const;

 private:
  struct TSiguiente {
    std::uint32_t linea, siguiente;  // a step, and the next step on the same key
    bool eliminacion;                // that next step is a removal entry
  };
  void Decidir(const TCadaLinea& medir);
  void AgruparCortados(std::set<std::string> cortadas);

  TAbrirLineas abrir_;
  Maintenance::TBuscarRegistro guardado_;
  TContextoLista contexto_;
  bool importable_ = false, sellada_ = false;
  std::optional<std::size_t> detenida_;
  std::size_t lineas_ = 0, registrosDespues_ = 0;
  std::array<std::size_t, static_cast<std::size_t>(TResultadoLinea::NoLeida) + 1> cuentas_{};
  std::vector<TSiguiente> siguientes_;  // by line
  // For each key a name cut at 20 characters becomes: the lines that take it, with field 0.
  std::map<std::string, std::vector<std::pair<std::size_t, std::wstring>>> cortados_;
};

// The whole dry run in memory, for short lists and the tests: every line, and the records the
// merge leaves, in key order, before the stamp.
struct TSimulacionLista {
  bool importable = false;
  std::optional<std::size_t> detenida;
  bool sellada = false;
  std::vector<TLineaLista> lineas;
  std::vector<TRegistroControlMetrica> registros;
};

// Runs the import over `guardados` (the control file's records; none when it has none yet).
TSimulacionLista SimularLista(const std::vector<std::wstring>& lineas,
                              const std::vector<TRegistroControlMetrica>& guardados,
                              const TContextoLista& contexto);

// "add", "rewrite", "remove", "skip", "stop", ... as the JSON names them.
std::wstring NombreResultado(TResultadoLinea resultado);
// The same as the table names them, in `idioma`.
std::wstring TextoAccion(TResultadoLinea resultado, TIdioma idioma);

}  // namespace Tarvik::Estado
