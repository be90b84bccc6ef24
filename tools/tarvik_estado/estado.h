#pragma once
// What a run would do with each record of a control file, and why: the scheduling pass's
// own decision asked for today and, day by day, for the days ahead. Nothing here touches a
// file except through the file-exists test the caller hands in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "scheduling/decision.h"
#include "tools/tarvik_estado/textos.h"

namespace Tarvik::Estado {

using Metricas::Fecha::TFecha;
using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

inline constexpr int DiasRejilla = 14;
// How far ahead the next due day is looked for, one day at a time.
inline constexpr int DiasBusqueda = 3660;

struct TContexto {
  TFecha hoy;
  // Tarvik's first argument or a --line text; empty: each record in the line its name names.
  std::wstring rutaParametro;
  // The folders the programs start from (RutaPadre for location "02", RutaPrograma for the
  // others), ending in a separator; empty when not known, and then no file is looked for.
  std::wstring rutaPadre;
  std::wstring rutaPrograma;
  std::function<bool(const std::wstring&)> existeArchivo;
  // The language of the reasons and warnings (English for JSON).
  TIdioma idioma = TIdioma::Ingles;
  // Whether to work out the grid of days ahead (most of the cost of a record).
  bool conRejilla = true;
};

struct TEstado {
  TRegistroControlMetrica registro;
  std::wstring linea;  // the line the program's name belongs to; empty: none
  Scheduling::TDecision decision = Scheduling::TDecision::OtraLinea;
  bool iniciaHoy = false;
  std::wstring motivo;  // why a run today does not start it; empty when it does
  int mensaje = 0;      // the diagnostic message that run shows (1 to 5, 7), or 0
  std::wstring carpeta;                // where it would start from; empty when not known
  std::optional<bool> archivoExiste;   // empty when not looked for
  std::optional<TFecha> proxima;       // the first day from today on which a run starts it
  std::wstring nunca;                  // without one: why
  std::vector<std::wstring> avisos;    // what usually explains a silent program
  // One mark a day from today, the last send moved on each start as the pass stamps it:
  // 'x' a run starts it, '!' due but it cannot start, '.' not due.
  std::wstring rejilla;
};

TEstado Evaluar(const TRegistroControlMetrica& registro, const TContexto& contexto);

// The days the grid shows from `hoy`: DiasRejilla, fewer near the last date Tarvik reads.
int DiasEnRejilla(const TFecha& hoy);

// "yyyy-mm-dd".
std::wstring TextoFecha(const TFecha& fecha);
// Reads "yyyy-mm-dd" (digits only) into a valid date.
std::optional<TFecha> LeerFechaIso(const std::wstring& texto);

// How a date triplet of the record shows: yyyy-mm-dd when valid, "-" when blank, else the
// stored characters (invisible ones escaped, as MostrarCampo does) after a '!'.
std::wstring MostrarFecha(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]);
// A field as stored, trimmed; "-" when blank. Control and other invisible characters show
// escaped ("\x7f", "\u200b"), so that they can be told apart and keep a table's columns.
std::wstring MostrarCampo(const char* campo, std::size_t ancho);
// A text as MostrarCampo shows a field.
std::wstring MostrarTexto(const std::wstring& texto);
// The text whole, untrimmed, with invisible characters escaped as MostrarCampo does.
std::wstring Escapado(const std::wstring& texto);
// A field exactly as stored, fill included.
std::wstring Crudo(const char* campo, std::size_t ancho);

}  // namespace Tarvik::Estado
