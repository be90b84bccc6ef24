#pragma once
// The due-today decision for one control record, as pure functions of the record, today and
// the run's first argument. The pass only walks, decides, shows and launches; a support tool
// can ask the same questions. Nothing here touches the system or keeps state, and a record
// with unreadable fields gets a decision like any other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"

namespace Scheduling {

using Metricas::Fecha::TFecha;
using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

// What the pass does with a record: skip it silently (another product line), show one of
// messages 1 to 5 and skip it, or launch it.
enum class TDecision {
  OtraLinea,
  Vencida,        // 1: today is on or after the end date, or the end date is unreadable
  YaEnviada,      // 2: kind "01" with a last send recorded
  NoMeToca,       // 3: kind "02", fewer than N days since the last send, or N not a number
  NoEsMiDia,      // 4: kind "03", today's letter not named
  YaEnviadaHoy,   // 5: kind "03", today's letter named but already sent today
  Toca,
};

// The message number of a not-due decision (1 to 5); 0 for OtraLinea and Toca.
int NumeroMensaje(TDecision decision);

// Decides one record. The record's own fields alone decide: nothing carries over from an
// earlier record. An unreadable end date counts as expired; a last send that is recorded but
// unreadable counts as long ago.
TDecision Decidir(const TRegistroControlMetrica& registro, const TFecha& hoy,
                  const std::wstring& rutaParametro);

// A product line: the code sought in the run's first argument, and the fifth character of
// its programs' names.
struct TLineaProducto {
  std::wstring_view codigo;
  wchar_t letra;
};
inline constexpr TLineaProducto LineasProducto[] = {{L"VKJ", L'V'}, {L"PQJ", L'P'}, {L"WOMBEL", L'W'}};

// True when a product-line code occurs in rutaParametro, in any case, and the trimmed
// program name's fifth character is that code's first letter.
bool EsProgramaDeLaLinea(std::wstring_view campoPrograma, const std::wstring& rutaParametro);

// The codes that occur in rutaParametro (any case), in the table's order.
std::vector<std::wstring> LineasNombradas(const std::wstring& rutaParametro);

// The code of the line a program belongs to by its fifth character; empty when none.
std::wstring LineaDelPrograma(const std::wstring& campoPrograma);

// "D", "L", "M", "X", "J", "V" or "S": Sunday to Saturday.
std::wstring LetraDiaSemana(const TFecha& fecha);

// A (year, month, day) triplet exactly as stored, rebuilt as month/day/year and read through
// "mm/dd/yyyy"; empty when it is no valid date.
std::optional<TFecha> LeerFecha(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]);

// True when the last-send fields are not all blanks or control characters.
bool UltimoEnvioAnotado(const TRegistroControlMetrica& registro);

// ProgramaMetrica as stored: all 20 characters, fill included.
std::wstring CampoPrograma(const TRegistroControlMetrica& registro);

// ProgramaMetrica trimmed: the file name to start.
std::wstring NombrePrograma(const TRegistroControlMetrica& registro);

// True when the two stored bytes of Localizacion are exactly "02" (no trimming).
bool EnCarpetaPadre(const TRegistroControlMetrica& registro);

// rutaPadre when Localizacion is "02", else rutaPrograma.
std::wstring CarpetaDelPrograma(const TRegistroControlMetrica& registro,
                                const std::wstring& rutaPadre, const std::wstring& rutaPrograma);

// The metric program's arguments: rutaParametro, one blank, argumentos.
std::wstring TextoArgumentos(const std::wstring& rutaParametro, const std::wstring& argumentos);

// N of a kind "02" record: trimmed Periodicidad read as a whole number (optional sign,
// decimal, or hexadecimal after "$", "x", "X" or "0x", 32-bit signed); empty when not one.
std::optional<std::int32_t> LeerPeriodicidad(const std::wstring& periodicidad);

// True when a program name names a file inside its folder: not empty, no "/" or "\", no
// drive colon, and not made only of dots ("." and ".." lead out of the folder, and Windows
// drops trailing dots). A name outside is never started (message 7).
bool NombreDentroDeCarpeta(const std::wstring& nombrePrograma);

// Messages 1 to 5: the program field followed by the reason.
std::wstring MensajeDecision(TDecision decision, const std::wstring& campoPrograma);
// Message 6: folder and program name, no separator, then " Ejecutando".
std::wstring MensajeEjecutando(const std::wstring& carpeta, const std::wstring& nombrePrograma);
// Message 7.
std::wstring MensajeErrorEjecutar(const std::wstring& nombrePrograma);

}  // namespace Scheduling
