#pragma once
// Support for the Windows tests that run under Wine (library tarvik_wine_soporte).
//
// Everything here either works or throws std::runtime_error with a message that says what
// failed, so a test never goes on from a half-prepared state (GoogleTest reports the
// exception as a failure of the test).
//
//   CarpetaBin()              folder of the running test program, ending in '\': Tarvik.exe,
//                             WBTRV32.DLL and the programs tests start are built there
//   CarpetaTemporal           a fresh folder tree under C:\ for one test, removed afterwards
//   Escribir*/Leer*           whole files, as bytes or as UTF-8 text
//   ValoresRegistro           HKLM values in this program's own registry view, put back as
//                             they were when the object goes
//   Proceso / Ejecutar        start a program with an exact command line, folder and extra
//                             environment variables; wait with a time limit; exit code;
//                             Ejecutar also fails when Wine reported a crash meanwhile;
//                             Proceso can kill it and, in a job, wait for what it started
//   VigiaErrores              what Wine wrote on the shared standard error while it watched:
//                             crash reports, trace lines a test asked for
//   EjecutarQueCae            runs a program meant to crash and gives its crash reports
//   UnidadDePrueba            the drive letters scripts/wine-run mapped for this program
//   CasosDeEsteRun            the cases a 32-bit run registers
//   TARVIK_SOLO_CON           skips a case in the Windows test kit when what it needs is not
//                             there (a test drive, write faults, crash reports, a time zone,
//                             an elevated prompt), with a one-line reason
//   FallosDisco               makes the writes of a program it starts to one file fail
//   LectorMensajes            runs LectorMensajes.exe for one run; the box texts afterwards
//   LeerRegistrosMetrica      the records that MetricaFalsa.exe appended to its log
//   LeerRegistroGrabadora     the loads and calls that BtrGrabadora.dll logged

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/programas/comun/texto_utf8.h"

namespace Tarvik::PruebasWine {

// --- Text --------------------------------------------------------------------------------

using Herramientas::DesdeUtf8;
using Herramientas::Utf8;

// --- Folders and files -------------------------------------------------------------------

// Folder of the running program, ending in a backslash.
std::wstring CarpetaBin();

// A unique folder C:\tarvik-prueba-<pid>-<n>\ (or under `raiz`), created empty; removed with
// everything inside (read-only files included) when the object goes.
class CarpetaTemporal {
 public:
  explicit CarpetaTemporal(const std::wstring& raiz = L"C:\\");
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  // The folder, ending in a backslash.
  const std::wstring& Ruta() const { return ruta_; }
  // Ruta() + relativa; a trailing backslash in relativa is kept.
  std::wstring operator/(const std::wstring& relativa) const { return ruta_ + relativa; }
  // Creates Ruta() + relativa with every missing level; gives it ending in a backslash.
  std::wstring CrearCarpeta(const std::wstring& relativa) const;

 private:
  std::wstring ruta_;
};

bool ExisteArchivo(const std::wstring& ruta);  // false for folders
bool ExisteCarpeta(const std::wstring& ruta);
// Creates the folder with every missing level.
void CrearCarpetas(const std::wstring& ruta);
// Removes a folder tree or a file; a missing path is not an error.
void BorrarArbol(const std::wstring& ruta);
// The folders and files below `carpeta`, as paths relative to it (folders end in '\'),
// sorted. Lets a test check that a run created nothing else.
std::vector<std::wstring> ListarArbol(const std::wstring& carpeta);

void EscribirBytes(const std::wstring& ruta, const std::string& bytes);
std::string LeerBytes(const std::wstring& ruta);
void EscribirUtf8(const std::wstring& ruta, const std::wstring& texto);
std::wstring LeerUtf8(const std::wstring& ruta);
// The lines of a log, without their line breaks.
std::vector<std::string> Lineas(const std::string& bytes);
void CopiarArchivo(const std::wstring& origen, const std::wstring& destino);

// Copies CarpetaBin()+nombre for each name into `carpeta` (which ends in a backslash).
void CopiarDesdeBin(const std::vector<std::wstring>& nombres, const std::wstring& carpeta);

// Every weekday letter of the control record ("DLMXJVS", Sunday first) but today's.
std::string LetrasMenosHoy();

// --- Registry (HKEY_LOCAL_MACHINE, this program's own view) -------------------------------

// Guards one key: notes its values when created and puts them back when it goes (deleting
// the key again when it did not exist). Subkeys are not guarded.
class ValoresRegistro {
 public:
  explicit ValoresRegistro(std::wstring clave);
  ~ValoresRegistro();
  ValoresRegistro(const ValoresRegistro&) = delete;
  ValoresRegistro& operator=(const ValoresRegistro&) = delete;

  void PonerDword(const std::wstring& nombre, DWORD valor);
  void PonerTexto(const std::wstring& nombre, const std::wstring& valor);
  void PonerBinario(const std::wstring& nombre, const std::string& bytes);
  void BorrarValor(const std::wstring& nombre);
  // Deletes the whole key (with its subkeys).
  void BorrarClave();

 private:
  struct Valor {
    DWORD tipo;
    std::string datos;
  };
  void Poner(const std::wstring& nombre, DWORD tipo, const void* datos, DWORD tamano);
  std::wstring clave_;
  bool existia_ = false;
  std::map<std::wstring, Valor> originales_;
};

// --- Processes ---------------------------------------------------------------------------

struct Arranque {
  std::wstring linea;                                  // exact command line
  std::wstring carpeta;                                // current directory; empty: inherit
  std::map<std::wstring, std::wstring> entorno;        // added to (or replacing in) the
                                                       // inherited environment
  DWORD banderas = 0;                                  // extra creation flags
  std::wstring salida;                                 // files that receive the standard
  std::wstring errores;                                // output and error; empty: none
  bool trabajo = false;                                // in a job object of its own, so that
                                                       // what it starts can be waited for
};

// A started process; ends it (TerminateProcess) if it is still running when the object goes,
// and, started with `trabajo`, every process it started that still runs, each by its own
// handle.
class Proceso {
 public:
  explicit Proceso(const Arranque& arranque);
  ~Proceso();
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;

  // The exit code, or nothing when the process is still running after `limite`.
  std::optional<DWORD> Esperar(std::chrono::milliseconds limite);
  DWORD Id() const { return info_.dwProcessId; }
  // Ends this process at once with `codigo` (as a power cut or a task manager would: no code
  // of its own runs), and waits until it has ended. The processes it started go on.
  void Terminar(DWORD codigo);
  // Started with `trabajo`: waits until every process it started, and their own, have ended;
  // false when some still runs after `limite`.
  bool EsperarDescendientes(std::chrono::milliseconds limite);
  // Started with `trabajo`: ends every process it started (and their own) that still runs,
  // each by its own handle; gives them as "id program".
  std::vector<std::string> TerminarDescendientes();

 private:
  std::vector<DWORD> IdsEnTrabajo() const;
  PROCESS_INFORMATION info_{};
  HANDLE trabajo_ = nullptr;
};

// Starts, waits up to `limite` and gives the exit code; throws when the process does not end
// in time (after ending it), or when Wine reported a crash while it ran (of it, of anything
// it started, or of anything else this test had running).
DWORD Ejecutar(const Arranque& arranque,
               std::chrono::milliseconds limite = std::chrono::minutes(3));

// --- Crash reports -------------------------------------------------------------------------
//
// Under Wine a process that dies of an exception can report exit status 0 to its waiter.
// scripts/wine-run runs each test program with Wine's crash channels on and its standard
// error, which every process it starts shares, in a file it names in TARVIK_WINE_ERRORES;
// Wine writes a "wine: Unhandled ...", "stack overflow" or "err:seh" line there for every
// crash. wine-run fails a test program whose run left such a line; these let a test tell
// which of its runs it was.

class VigiaErrores {
 public:
  // Watches from the current end of the file. Without TARVIK_WINE_ERRORES (the program was not
  // started by scripts/wine-run) it sees nothing.
  VigiaErrores();
  bool Activo() const { return !ruta_.empty(); }
  // The lines written since the watch began.
  std::vector<std::string> Lineas() const;
  // Those of them that report a crash.
  std::vector<std::string> Caidas() const;

 private:
  std::wstring ruta_;
  std::uint64_t desde_ = 0;
};

// Runs a program that is meant to crash and gives the crash reports it caused. Marker lines
// around it on this program's standard error tell wine-run that these reports were expected.
// Throws when there is no report file to read, or the program does not end in time.
std::vector<std::string> EjecutarQueCae(const Arranque& arranque,
                                        std::chrono::milliseconds limite = std::chrono::minutes(1));

// --- Test drives -------------------------------------------------------------------------

// The drive letter ("R:") that scripts/wine-run mapped as `clase` ("missing" or "tmpfs") for
// this program, from TARVIK_WINE_DRIVES (registered with the test: tarvik_wine_test DRIVES).
// Throws when there is none.
std::wstring UnidadDePrueba(const std::wstring& clase);

// The "missing" test drive; in the test kit, where there is none, nothing: the case checks
// the other paths, and says (on standard output and as the JUnit property
// "not_checked_here") that this one was not.
std::optional<std::wstring> UnidadAusenteDePrueba();

// A drive letter that names no drive at all (as an empty card reader's or an unplugged
// drive's letter does), from Q: down.
std::wstring UnidadInexistente();

// Fills the drive of `carpeta` with a file there until not one more byte fits (so every
// write that needs a new block fails with ERROR_DISK_FULL), then gives `libres` bytes back;
// gives the filler's path, whose removal frees the space again.
std::wstring LlenarDisco(const std::wstring& carpeta, std::uint64_t libres = 0);

// Waits until the file exists; false after `limite`.
bool EsperarArchivo(const std::wstring& ruta, std::chrono::milliseconds limite);

// --- Write faults ---------------------------------------------------------------------------

// Makes another program's writes to one file fail, as a full or failing disk does, from a
// chosen write on: scripts/wine-run preloads tests/programas/fallos_disco into every process
// of a 64-bit test program registered with FAULTS; each process reads the plan when it starts.
class FallosDisco {
 public:
  struct Escritura {
    std::int64_t desplazamiento = 0;  // -1: at the file position
    std::uint64_t longitud = 0;
    bool fallo = false;
  };
  // Throws when the program was not started that way (32-bit, or not registered with FAULTS).
  FallosDisco();
  // Quits the plan: processes started afterwards fault nothing.
  ~FallosDisco();
  FallosDisco(const FallosDisco&) = delete;
  FallosDisco& operator=(const FallosDisco&) = delete;

  // Processes started from now on fail their `desde`-th write to `archivo` and every later
  // one (0: none fails; the writes are only logged); error: "ENOSPC" or "EIO".
  void Planear(const std::wstring& archivo, unsigned desde, const char* error = "ENOSPC");
  // The writes to the planned file since the last Planear, in order.
  std::vector<Escritura> Escrituras() const;

 private:
  std::wstring plan_;
};

// --- The 32-bit run -------------------------------------------------------------------------

// A 32-bit Wine process runs under qemu emulation here, seconds per start, so a 32-bit test
// program registers only the cases marked for it (TARVIK_PRUEBAS_COMPLETAS=1 registers them
// all). Cases are left out by not registering them: a skipped test ends the 32-bit test
// program under Wine here.
bool OmitirEn32Bits(bool tambienEn32);

// The cases a run registers: all of them, or on 32-bit those whose `en32` is set.
template <typename TCaso>
std::vector<TCaso> CasosDeEsteRun(const std::vector<TCaso>& casos) {
  std::vector<TCaso> elegidos;
  for (const auto& caso : casos)
    if (!OmitirEn32Bits(caso.en32)) elegidos.push_back(caso);
  return elegidos;
}

// --- The Windows test kit ----------------------------------------------------------------
//
// run-tests.cmd (the test kit of scripts/package) runs these programs on a Windows PC with
// TARVIK_PRUEBAS_KIT=1 and without scripts/wine-run: there are no test drives, no write
// faults, no crash report file and no chosen time zone, and the prompt may not be elevated.
// A case that needs one of those starts with TARVIK_SOLO_CON(need): in the kit, when the
// need is not met, it is skipped with a one-line reason; anywhere else it runs (and fails
// as before when wine-run did not provide it, so nothing is skipped by accident).

enum class Necesita {
  UnidadAusente,  // a "missing" test drive (DRIVES)
  UnidadTmpfs,    // a small "tmpfs" test drive (DRIVES)
  UnidadRed,      // a "network" test drive and the \\tarvikserver\compartida share (DRIVES)
  CodigoAnsi932,  // the Japanese ANSI code page (TARVIK_WINE_LOCALE=ja_JP.UTF-8)
  FallosDisco,    // the write-fault preload (FAULTS)
  InformeCaidas,  // Wine's crash reports and traces (TARVIK_WINE_ERRORES)
  ZonaBogota,     // a zone 5 hours west of UTC with no daylight saving (TZ=America/Bogota)
  EscribirHklm,   // changing HKEY_LOCAL_MACHINE keys: asked for (run-tests.cmd /registry,
                  // TARVIK_PRUEBAS_REGISTRO=1) and an elevated prompt
};

// Run from the kit (TARVIK_PRUEBAS_KIT=1).
bool DesdeElKit();
// Under Wine (ntdll exports wine_get_version).
bool BajoWine();
// Why the case cannot run here: null when it can, or when not run from the kit.
const char* MotivoParaSaltar(Necesita necesita);

// Prints "[  NOT RUN ] Suite.Case: why" for the running case, and records the reason as its
// JUnit property "kit_not_run".
void AnunciarNoCorrido(const char* motivo);
// Skips the running case with a reason. GTEST_SKIP ends 32-bit test programs under Wine on
// qemu-i386 (after the skip is recorded); there a "[  NOT RUN ]" line says why, the case
// returns, and run-tests.cmd counts the line as a skip. That return cannot stop a test body
// from a fixture's SetUp: there the 32-bit kit under Wine needs what the fixture needs.
#define TARVIK_SALTAR(motivo)                                                   \
  do {                                                                          \
    if (sizeof(void*) == 4 && ::Tarvik::PruebasWine::BajoWine()) {              \
      ::Tarvik::PruebasWine::AnunciarNoCorrido(motivo);                           \
      return;                                                                   \
    }                                                                           \
    GTEST_SKIP() << (motivo);                                                   \
  } while (0)

#define TARVIK_SOLO_CON(necesita)                                                          \
  do {                                                                                     \
    if (const char* motivo_kit_ = ::Tarvik::PruebasWine::MotivoParaSaltar(necesita))       \
      TARVIK_SALTAR(motivo_kit_);                                                          \
  } while (0)

// --- Tools -------------------------------------------------------------------------------

// Starts LectorMensajes.exe (from CarpetaBin()) with a log and a stop file in `carpeta`.
// Textos() creates the stop file, waits for the reader to end and gives the box texts in
// the order the boxes appeared.
class LectorMensajes {
 public:
  explicit LectorMensajes(const std::wstring& carpeta, const std::wstring& titulo = L"Tarvik");
  std::vector<std::wstring> Textos();

 private:
  std::wstring log_;
  std::wstring parada_;
  std::optional<Proceso> proceso_;
  std::optional<std::vector<std::wstring>> textos_;
};

// One start of MetricaFalsa.exe, as it recorded itself.
struct RegistroMetrica {
  std::wstring modulo;   // its module path
  std::wstring linea;    // GetCommandLineW
  std::wstring carpeta;  // current directory (no trailing backslash unless a root)
  DWORD flags = 0;       // STARTUPINFO dwFlags
  WORD mostrar = 0;      // STARTUPINFO wShowWindow
  UINT modoErrores = 0;  // GetErrorMode() as it started
};

// The records of MetricaFalsa's log, in order; empty when the log does not exist.
std::vector<RegistroMetrica> LeerRegistrosMetrica(const std::wstring& log);

// What BtrGrabadora logged (TARVIK_GRABADORA_REGISTRO), in order; empty when the log does not
// exist.
struct RegistroGrabadora {
  struct Llamada {
    unsigned operacion = 0;
    std::string clave;  // the key buffer's first 64 bytes
  };
  std::vector<UINT> modosAlCargar;  // the loading process's GetErrorMode() at each load
  std::vector<Llamada> llamadas;
};
RegistroGrabadora LeerRegistroGrabadora(const std::wstring& log);

}  // namespace Tarvik::PruebasWine
