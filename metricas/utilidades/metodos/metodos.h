#pragma once
// Host helpers: the routines through which the other modules reach the operating system,
// plus the text rules they share (trimming, the ANSI boundary, fixed fields). They hold no
// state, never show anything and report through their results.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace Metricas::Utilidades::Metodos {

// --- Portable -------------------------------------------------------------------------

// Removes leading and trailing characters at or below U+0020.
std::wstring Recortar(const std::wstring& texto);
// The same, as a view into texto (no copy).
std::wstring_view RecortarVista(std::wstring_view texto);

// Wide text to the system's ANSI code page and back (Windows-1252 in the native build).
std::string AAnsi(const std::wstring& texto);
std::wstring DesdeAnsi(const char* bytes, std::size_t longitud);
inline std::wstring DesdeAnsi(const std::string& bytes) { return DesdeAnsi(bytes.data(), bytes.size()); }

// The most units one conversion call is handed. The platform's calls take and give lengths as
// ints, and a character may grow to three bytes (the UTF-8 code page) or more on the way: a
// quarter of the int's range keeps both sides in it. A longer text goes in pieces.
inline constexpr std::size_t MaximoPorConversion = 0x7FFFFFFF / 4;
static_assert(MaximoPorConversion * 4 <= static_cast<std::size_t>(std::numeric_limits<int>::max()));

// The lengths of the pieces, in order, that a text of `longitud` units goes through conversion
// calls in, none longer than `maximo` (at least 1); together they make `longitud`. A piece ends
// only before a unit i where `puedeCortar(i)` allows (so that no character is split), looked
// for back from the longest end; where it allows none, the piece takes `maximo` units.
std::vector<std::size_t> TrozosConversion(std::size_t longitud, std::size_t maximo,
                                          const std::function<bool(std::size_t)>& puedeCortar);

// True when the single-byte text is empty after trimming.
bool EsVacio(const std::string& texto);

// Blanks the whole field, then copies the text in from the left, cut at the width.
void LlenarCampo(char* campo, const std::string& texto, std::size_t ancho);

// The folder rules of ObtenerRutaPadre. crearCarpeta makes a folder with every missing
// level and says whether it exists afterwards.
std::wstring ResolverRutaPadre(const std::wstring& ruta, const std::wstring& subcarpeta,
                               const std::wstring& carpetaPrograma,
                               const std::function<bool(const std::wstring&)>& crearCarpeta);

// Length of the root at the head of a Windows path, separators '\' or '/': "C:\" 3,
// "\\server\share\" through the separator after the share, the long and device forms
// "\\?\C:\", "\\?\UNC\server\share\", "\\.\X\" likewise, "\" 1, "C:" 2; 0 for a
// relative path. A root is never created: it is there or it is out of reach.
std::size_t LongitudRaiz(std::wstring_view ruta);

// The folders to make for `ruta`, outermost first, ending with `ruta` itself (without a
// trailing separator), as the walk up finds them missing through `esCarpeta`. The walk stops
// at the first level that exists and at the path's root; it never goes on past a root that
// does not exist (a missing drive, an unreachable share): then there is nothing to make and
// the list is empty.
std::vector<std::wstring> CarpetasPorCrear(const std::wstring& ruta,
                                           const std::function<bool(const std::wstring&)>& esCarpeta);

// The command line EjecutarPrograma starts: a double quote, the folder, the program, a double
// quote, one blank, then the argument text unchanged and unquoted.
std::wstring LineaComando(const std::wstring& carpeta, const std::wstring& programa,
                          const std::wstring& argumentos);

// --- Windows ----------------------------------------------------------------------------
#ifdef _WIN32

// The conversions of AAnsi and DesdeAnsi to and from the code page `pagina`, in pieces of at
// most `maximo` units (AAnsi and DesdeAnsi: CP_ACP, MaximoPorConversion). A piece of bytes ends
// after a byte below 0x40, which is never part of a longer character in an ANSI code page,
// unless the code page is single-byte; a piece of text never parts a surrogate pair.
std::string AAnsiEnTrozos(unsigned pagina, const std::wstring& texto, std::size_t maximo);
std::wstring DesdeAnsiEnTrozos(unsigned pagina, const char* bytes, std::size_t longitud, std::size_t maximo);

// Folder of the program file, ending in a backslash.
std::wstring CarpetaPrograma();

// Parent folder of a path; with a subfolder, that folder inside the parent, created.
std::wstring ObtenerRutaPadre(const std::wstring& ruta, const std::wstring& subcarpeta);

// Starts carpeta+programa hidden in a new console, with the default error mode; with esperar,
// waits for its end.
bool EjecutarPrograma(const std::wstring& carpeta, const std::wstring& programa,
                      const std::wstring& argumentos, bool esperar);

// True when .NET Framework 4.5 or later is installed. Throws when "Release" exists but is
// not an integer value.
bool ExisteNetFramework45();

// The file's last-write date (UTC) rendered through the picture; empty when the file
// cannot be read, which never makes a list newer.
std::wstring ObtenerFechaArchivo(const std::wstring& ruta, const std::wstring& formato);

std::wstring ObtenerNombreMaquina();

// True when the file exists and cannot be opened for exclusive reading and writing.
bool ArchivoEnUso(const std::wstring& ruta);

// File-exists test that is false for folders.
bool ExisteArchivo(const std::wstring& ruta);

// Makes a folder with every missing level; true when it exists afterwards.
bool CrearCarpeta(const std::wstring& ruta);

#endif

}  // namespace Metricas::Utilidades::Metodos
