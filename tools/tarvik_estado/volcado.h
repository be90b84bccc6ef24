#pragma once
// The dump's text form, written by dump and read back by restore: one JSON object a line.
//
//   {"tarvik_dump":1,"file":"...","page_size":4096,"record_length":1119,"key_position":1,
//    "key_length":20,"key_flags":2,"file_flags":8}
//   {"record":1,"fields":[{"name":"ProgramaMetrica","raw":"4d4554...","text":"METAV01.EXE"},...]}
//
// Every field of the record in order: "raw" its exact bytes in hexadecimal (what restore
// reads), "text" the field as Tarvik reads it, trimmed, from the ANSI code page (for people;
// restore ignores it).

#include <cstddef>
#include <string>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "store/engine/format.h"
#include "tools/tarvik_estado/textos.h"

namespace Tarvik::Estado {

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

struct TCampo {
  const char* nombre;
  std::size_t desde, ancho;
};
// The record's 19 fields, from the record type itself.
extern const TCampo CamposRegistro[19];

inline constexpr int VersionVolcado = 1;

std::string LineaAjustes(const std::wstring& archivo, const store::format::Layout& layout);
std::string LineaRegistro(std::size_t numero, const TRegistroControlMetrica& registro);

// False, with the reason in `error`, for a line that is not the first line of a dump of a
// control file.
bool LeerAjustes(const std::string& linea, TIdioma idioma, std::wstring& error);
// False, with the reason, for a line that does not make a valid control record.
bool LeerRegistro(const std::string& linea, TIdioma idioma, TRegistroControlMetrica& registro, std::wstring& error);

}  // namespace Tarvik::Estado
