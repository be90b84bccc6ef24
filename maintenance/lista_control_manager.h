#pragma once
// The list "ControlManager.CFG" as data: its bytes read as text, the text cut into lines,
// each line cut into fields, and what each entry asks of the control file. Everything here is
// a pure function of its arguments (TLectorLista: of the bytes its source gives): no file, no
// store, no platform call. The one outside rule it uses is the ANSI code page of
// Metricas.Utilidades.Metodos (the system's on Windows, Windows-1252 in the native build). No
// input makes it throw or fail: every byte sequence reads as some text and every line as some
// entry. Safe from any thread; a TLectorLista belongs to one.
//
// Text. A byte-order mark picks the encoding and is not part of the text: EF BB BF UTF-8,
// FF FE UTF-16 little-endian, FE FF UTF-16 big-endian; without one the bytes are in the ANSI
// code page. Malformed bytes read as the platform's decoder reads them: in UTF-8 a byte that
// begins no sequence, a sequence cut short, and a lead byte with a first continuation outside
// its range (an overlong form, a surrogate, a value above U+10FFFF) each become one U+FFFD; a
// last odd byte of UTF-16 is dropped; unpaired UTF-16 surrogates stay as they are. Wide text holds UTF-16 code units in
// every build (a character above U+FFFF is a surrogate pair even where wchar_t is 32 bits).
//
// Lines end at CR LF, at LF or at CR; a last line without an end counts; an empty text has no
// lines. A line is blank when nothing is left of it after trimming, taken in the ANSI code
// page (EsVacio of its ANSI form).
//
// The list is read a piece at a time (TLectorLista): what is held at once is about the longest
// line, never the whole file. Lines end at the same bytes or units whichever way the text is
// read, so a line reads as the whole text would, but for one case the platform's decoder leaves
// open: in a double-byte ANSI code page, a lead byte right before a line end reads alone.
//
// Fields are separated by "|" and nothing else; blanks belong to the fields. A "|" at the end
// of a line adds an empty last field. A field that begins with a double quote is quoted: it
// runs to the closing quote, may hold "|", reads a doubled quote inside as one quote, runs to
// the end of the line when no quote closes it, and whatever follows its closing quote (other
// than a "|") begins the next field.
//
// Entries. Field 0 is the program name, 1 the schedule type, 2 the period, 3 the end date
// (yyyymmdd), 4 the location, 5 the action ("-" exactly: remove), 6 the execution flag;
// further fields are ignored and never split. A removal needs six fields, anything else seven.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"

namespace Maintenance {

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

inline constexpr wchar_t NombreLista[] = L"ControlManager.CFG";

// The encoding the byte-order mark at the head of the file picks.
enum class TCodificacion { Ansi, Utf8, Utf16Le, Utf16Be };
TCodificacion CodificacionLista(std::string_view bytes);

// The file's bytes as wide text (UTF-16 code units), byte-order mark dropped.
std::wstring DecodificarLista(std::string_view bytes);

// The lines of a text, without their line ends.
std::vector<std::wstring> DividirLineas(std::wstring_view texto);

// Both of the above, through TLectorLista: the lines of the file's bytes.
std::vector<std::wstring> LeerLineasLista(std::string_view bytes);

// The biggest list the import reads. No real list comes near it (a few hundred lines of a
// few dozen bytes); a bigger file is a broken download or worse, and is left unimported.
inline constexpr std::uint64_t LimiteLista = std::uint64_t{64} << 20;
inline bool ListaDemasiadoGrande(std::uint64_t bytes) { return bytes > LimiteLista; }

// The lines of a list read from a source of bytes a block at a time, decoded line by line.
// It holds the bytes of the line being read, one block and that line's text: never the file.
class TLectorLista {
 public:
  // Puts up to `maximo` bytes at `destino` and gives how many; 0 at the end. Whatever it
  // throws passes through Siguiente.
  using TFuente = std::function<std::size_t(char* destino, std::size_t maximo)>;

  explicit TLectorLista(TFuente fuente, std::size_t bloque = std::size_t{1} << 16);

  // The next line, without its end, into `linea`; false after the last one.
  bool Siguiente(std::wstring& linea);
  // What the byte-order mark picked; known once Siguiente has been called.
  TCodificacion Codificacion() const { return codificacion_; }
  // The bytes it holds now, room included.
  std::size_t BytesRetenidos() const { return bytes_.capacity(); }

 private:
  bool Llenar();
  std::size_t Unidad() const {
    return codificacion_ == TCodificacion::Utf16Le || codificacion_ == TCodificacion::Utf16Be ? 2 : 1;
  }
  bool EsUnidad(std::size_t i, char c) const;
  std::size_t FinDeLinea(std::size_t desde) const;
  void Tomar(std::wstring& linea, std::size_t hasta);

  TFuente fuente_;
  std::size_t bloque_;
  std::string bytes_;       // read and not yet taken from inicio_ on
  std::size_t inicio_ = 0;
  bool empezado_ = false;
  bool terminado_ = false;  // the source gave its last byte
  TCodificacion codificacion_ = TCodificacion::Ansi;
};

// A source over bytes already in memory, from the first; they must outlive it.
TLectorLista::TFuente FuenteEnMemoria(std::string_view bytes);

// The "|" fields of one line, split no further than `maximo` fields: the rest of the line is
// left as it is, in no field.
std::vector<std::wstring> DividirCampos(std::wstring_view linea,
                                        std::size_t maximo = std::numeric_limits<std::size_t>::max());

// True when nothing is left of the line after trimming, in the ANSI code page.
bool LineaEnBlanco(const std::wstring& linea);

// The first line gates the whole import: a list with no lines or a blank first line imports
// nothing, whatever its later lines hold.
bool ListaImportable(const std::vector<std::wstring>& lineas);

// Fields an entry needs: a removal is read up to field 5, anything else up to field 6.
inline constexpr std::size_t CamposEliminacion = 6;
inline constexpr std::size_t CamposEscritura = 7;

inline constexpr char MotivoPocosCampos[] = "too few fields";

enum class TAccionEntrada {
  Saltar,    // a blank line: nothing happens, and the import does not count it as a change
  Escribir,  // add the program, or rewrite its record when the control file holds it
  Eliminar,  // field 5 is exactly "-": delete the program file and its record
  Detener,   // fewer fields than the entry is read for (MotivoPocosCampos): the import stops
             // here with an error, before anything of this entry is written
};

struct TEntradaLista {
  TAccionEntrada accion = TAccionEntrada::Saltar;
  std::vector<std::wstring> campos;  // the fields an entry reads: at most the first seven
};

// What one line of the list asks for.
TEntradaLista LeerEntrada(const std::wstring& linea);

// 1119 zero bytes with field 0 in ProgramaMetrica: the record an entry starts from, and the
// key of a removal.
TRegistroControlMetrica RegistroInicial(const TEntradaLista& entrada);

// The record an add or a rewrite writes: `base` (the stored record for a rewrite, keeping its
// last send, package date and fillers; RegistroInicial for a new program) with the computer's
// name in NombreMaquina, then fields 1, 2, 3 (year, month, day), 4 and 6, each converted to the
// ANSI code page, cut at its width and filled with blanks, neither trimmed nor checked.
TRegistroControlMetrica RegistroEscrito(const TRegistroControlMetrica& base,
                                        const TEntradaLista& entrada,
                                        const std::wstring& nombreMaquina);

// ProgramaMetrica as its 20 bytes, exactly as stored: the key every look-up of the import
// uses. A name cut inside a double-byte character does not convert to text and back.
std::string ClaveCruda(const TRegistroControlMetrica& registro);

// ProgramaMetrica as its 20 characters and trimmed (the file name).
std::wstring ClavePrograma(const TRegistroControlMetrica& registro);
std::wstring NombreArchivoPrograma(const TRegistroControlMetrica& registro);

}  // namespace Maintenance
