#pragma once
// What the import would do with a list, line by line: the import's own merge (RecorrerLista)
// run over the records of a control file held in memory, with what each line changes and
// what it leaves that will not run as meant. Nothing here touches a file except through the
// calls the caller hands in.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  NoLeida,      // the first line is blank: the import reads no line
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

struct TSimulacionLista {
  bool importable = false;               // false: no lines, or a blank first line
  std::optional<std::size_t> detenida;   // the line the import stops at
  bool sellada = false;                  // the package date is stamped on every record
  std::vector<TLineaLista> lineas;
  // The records the merge leaves, in key order, before the stamp.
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
