#pragma once
// What every command shares: the command line read into a command, its positional arguments
// and options; the target resolved as Tarvik resolves it; the control file read through the
// store's read-only open; and the commands themselves, one file each (comando_*.cpp).
// A command reports a fault by throwing TFallo: Ejecutar prints it as the one error line.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "store/engine/check.h"
#include "store/engine/salvage.h"
#include "store/engine/table.h"
#include "tools/tarvik_estado/comandos.h"
#include "tools/tarvik_estado/estado.h"
#include "tools/tarvik_estado/salida.h"
#include "tools/tarvik_estado/textos.h"

namespace Tarvik::Estado {

inline constexpr wchar_t Programa[] = L"TarvikEstado";
// How long a command waits for another program's lock (Tarvik's, while it writes) before it
// says so and ends.
inline constexpr int EsperaBloqueoMs = 3000;

// The command line, read: a command, its positional arguments, options.
struct TOrden {
  std::wstring comando;
  std::vector<std::wstring> posiciones;
  std::map<std::wstring, std::wstring> valores;  // --today, --line, --program-folder
  bool json = false;
  bool rejilla = false;
  bool ayuda = false;    // --help, -h, /?
  bool version = false;  // --version
  // The language people read: the user's, or --lang's. JSON is written in English whatever
  // it is, so that programs gathering results see the same texts from every computer.
  TIdioma idioma = TIdioma::Ingles;
};

// Where the control file is, and what Tarvik's first argument says, when one was given.
struct TObjetivo {
  std::wstring archivo;
  bool primerArgumento = false;
  std::wstring rutaParametro;
  std::wstring rutaPadre;
};

class TFallo {
 public:
  explicit TFallo(std::wstring texto) : texto(std::move(texto)) {}
  std::wstring texto;
};

// False, with the reason in `error`, for an unknown option or one missing its value. Reads
// --lang first, so that the reason is in the language asked for.
bool LeerOrden(const std::vector<std::wstring>& argumentos, TOrden& orden, std::wstring& error);
// The options given, as the command table names them.
std::vector<std::wstring> OpcionesDadas(const TOrden& orden);

// Where Tarvik would look for the control file `destino` names.
TObjetivo Resolver(const std::wstring& destino, const TEntorno& entorno, const std::wstring& rutaPrograma,
                   TIdioma idioma);

// TFallo naming why, when the platform says `ruta` is no file (a folder, a device, a missing
// folder on the way, a path too long).
void ExigirArchivo(const std::wstring& ruta, const TEntorno& entorno, TIdioma idioma);

// Makes NUEVO an empty control file for `comando` (restore, recover); a file already there is
// refused, never overwritten.
void CrearControlNuevo(store::FileSystem& sistema, const std::string& rutaNueva, const std::wstring& nuevo,
                       const wchar_t* comando, TIdioma idioma);

// The store's integrity check of `archivo`; TFallo when it cannot be read.
store::CheckReport Comprobacion(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma);

// Whether the store takes `archivo` for a file on another computer (a network share) and
// reads it through the file rather than a map; false when it cannot be opened.
bool ArchivoRemoto(const std::wstring& archivo, const TEntorno& entorno);
// The line that says so, label and text.
std::vector<std::wstring> FilaLectura(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma);

// The check of a control file that is sound or only awaits a recovery; TFallo for damage or
// another kind of file.
store::CheckReport ComprobarControl(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma);
// A problem the store's check found, in `idioma`, from its code and numbers (the engine's own
// words, CheckProblem::what, are English; the JSON keeps them).
std::wstring TextoProblema(const store::CheckProblem& problema, TIdioma idioma);
// Why recover could not read a range of keys, in `idioma` (the engine's LostRange::why is
// English).
std::wstring TextoPerdida(store::LostReason razon, TIdioma idioma);
// A store status as the line that names it.
std::wstring TextoEstado(store::Status estado, TIdioma idioma);

// A sound control file held open through the store's read-only open, for commands that go
// over its records more than once without keeping them (memory flat in their number).
class TControlAbierto {
 public:
  TControlAbierto(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma);
  ~TControlAbierto();
  bool Recuperacion() const { return recuperacion_; }
  // The record stored under `clave` (ProgramaMetrica's 20 bytes), or none; TFallo when a
  // read fails.
  std::optional<TRegistroControlMetrica> Buscar(const std::string& clave) const;
  // Every record in key order; TFallo when a read fails.
  template <typename F>
  void Recorrer(F&& cada) const {
    TRegistroControlMetrica registro;
    for (bool hay = Primero(registro); hay; hay = Siguiente(registro)) cada(registro);
  }

 private:
  bool Primero(TRegistroControlMetrica& registro) const;
  bool Siguiente(TRegistroControlMetrica& registro) const;
  std::wstring archivo_;
  TIdioma idioma_;
  bool recuperacion_ = false;
  std::unique_ptr<store::Table> tabla_;
  std::unique_ptr<store::Table::Cursor> cursor_;
};

// --today, or the machine's today.
TFecha Hoy(const TOrden& orden, const TEntorno& entorno);
// --program-folder, ending in a separator; empty when not given; TFallo when the platform
// says it names no folder.
std::wstring CarpetaDada(const TOrden& orden, const TEntorno& entorno);
// "VKJ, PQJ": the product lines a first argument or --line names.
std::wstring TextoLineas(const std::wstring& rutaParametro);
std::wstring TextoPrimerArgumento(const std::wstring& rutaParametro, TIdioma idioma);
// "2024-01-17, Wednesday (letter X)".
std::wstring TextoDia(const TFecha& fecha, TIdioma idioma);

// The commands, each in its own file: the text it prints goes to `salida` as it is made.
int ComandoStatus(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
int ComandoList(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
int ComandoCheck(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
int ComandoDump(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
int ComandoRestore(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
int ComandoRecover(const TOrden& orden, const TEntorno& entorno, TEscritor& salida);
// --help and --version.
std::string TextoAyuda(TIdioma idioma);
std::string TextoVersion();

}  // namespace Tarvik::Estado
