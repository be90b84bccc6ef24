/*
 * Turns control records into the dump's JSON lines and back. Writing walks the field table over
 * the record's bytes, giving each field as hexadecimal and as readable text. Reading parses a
 * whole line into a tree of values, then checks that tree against the same table and copies the
 * hexadecimal bytes into the record, so both directions share one field order and one set of
 * widths. The record reader does not look at the file's settings: the first line has to pass
 * LeerAjustes before the following ones mean anything. Nothing is kept from one line to the next.
 */
#include "tools/tarvik_estado/volcado.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "metricas/utilidades/metodos/metodos.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace Registro = Metricas::Types::RegistroControlMetrica;
using R = TRegistroControlMetrica;

// The member's own name becomes the JSON name, so renaming a member of the record changes the dump
// and makes lines written under the old name fail in LeerRegistro.
#define TARVIK_CAMPO(nombre) {#nombre, offsetof(R, nombre), sizeof(R::nombre)}
// The order here is the order of "fields" in a line. LeerRegistro matches by position as well as
// by name, so moving a row makes earlier dumps unreadable.
const TCampo CamposRegistro[19] = {
    TARVIK_CAMPO(ProgramaMetrica),   TARVIK_CAMPO(NombreMaquina),     TARVIK_CAMPO(TipoPeriodicidad),
    TARVIK_CAMPO(Periodicidad),      TARVIK_CAMPO(Localizacion),      TARVIK_CAMPO(FechaActPaqteAnio),
    TARVIK_CAMPO(FechaActPaqteMes),  TARVIK_CAMPO(FechaActPaqteDia),  TARVIK_CAMPO(FechaUltEnvioAnio),
    TARVIK_CAMPO(FechaUltEnvioMes),  TARVIK_CAMPO(FechaUltEnvioDia),  TARVIK_CAMPO(FechaFinEnvioAnio),
    TARVIK_CAMPO(FechaFinEnvioMes),  TARVIK_CAMPO(FechaFinEnvioDia),  TARVIK_CAMPO(EjecucionMet),
    TARVIK_CAMPO(Filler1),           TARVIK_CAMPO(Filler2),           TARVIK_CAMPO(Filler3),
    TARVIK_CAMPO(Filler4),
};
#undef TARVIK_CAMPO

namespace {

// The settings the control file is created with; a dump of any other file is not restored.
constexpr unsigned PaginaControl = 4096;
constexpr unsigned BanderasClave = 2;
constexpr unsigned BanderasArchivo = 8;

// Gives 0 to 15, or -1 for any other character. Capitals are accepted although AnadirHex writes
// small letters.
int DigitoHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Just enough JSON for a dump line: objects, arrays, strings, numbers, true, false, null.
struct TValor {
  // Starting as Nulo matters: Valor leaves the type untouched when it reads null.
  enum Tipo { Nulo, Logico, Numero, Texto, Lista, Objeto } tipo = Nulo;
  std::string texto;  // a string's bytes (UTF-8), a number's digits
  std::vector<TValor> lista;
  // Kept in reading order, repeats included; Campo returns the first of a repeated name.
  std::vector<std::pair<std::string, TValor>> campos;
  // Null when the name is absent, and also for a value that is not an object, whose list is empty;
  // callers can therefore ask before checking the type. The pointer is into this value and lasts
  // only as long as it does.
  const TValor* Campo(const std::string& nombre) const {
    for (const auto& [n, v] : campos)
      if (n == nombre) return &v;
    return nullptr;
  }
};

// Recursive reader over one line, with i_ at the next unread byte. After a false the value may be
// half filled and is to be discarded.
class TLector {
 public:
  explicit TLector(const std::string& texto) : t_(texto) {}
  bool Todo(TValor& valor) {
    if (!Valor(valor, 0)) return false;
    Blancos();
    // Blanks may follow the value, such as the line's own end, but anything else makes the line
    // invalid.
    return i_ == t_.size();
  }

 private:
  void Blancos() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) ++i_;
  }
  // Does not look at what follows the word: "truex" passes here and fails in the caller, which
  // finds an x where a comma, a close or the end must be.
  bool Literal(const char* palabra) {
    const std::string p(palabra);
    if (t_.compare(i_, p.size(), p) != 0) return false;
    i_ += p.size();
    return true;
  }
  bool Cadena(std::string& salida) {
    if (i_ >= t_.size() || t_[i_] != '"') return false;
    ++i_;
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control
      // characters, where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        salida += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      c = t_[i_++];
      switch (c) {
        case '"': case '\\': case '/': salida += c; break;
        case 'b': salida += '\b'; break;
        case 'f': salida += '\f'; break;
        case 'n': salida += '\n'; break;
        case 'r': salida += '\r'; break;
        case 't': salida += '\t'; break;
        case 'u': {
          if (i_ + 4 > t_.size()) return false;
          unsigned codigo = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = DigitoHex(t_[i_++]);
            if (d < 0) return false;
            // Example: the digits 0041 give 0, 0, 4 and then 4 * 16 + 1 = 65, the letter A.
            codigo = codigo * 16 + static_cast<unsigned>(d);
          }
          // Only "text" carries escapes, and restore ignores it: the code point's value is kept
          // loosely (surrogates as they come).
          salida += Utf8(std::wstring(1, static_cast<wchar_t>(codigo)));
          break;
        }
        default: return false;
      }
    }
    if (i_ >= t_.size()) return false;
    ++i_;
    return true;
  }
  bool Valor(TValor& v, int profundidad) {
    // Bounds the recursion on a hostile or broken line. A dump line needs depth 3: the object, its
    // "fields" list, a field, that field's string.
    if (profundidad > 8) return false;
    Blancos();
    if (i_ >= t_.size()) return false;
    const char c = t_[i_];
    if (c == '"') {
      v.tipo = TValor::Texto;
      return Cadena(v.texto);
    }
    if (c == '{' || c == '[') {
      const bool objeto = c == '{';
      v.tipo = objeto ? TValor::Objeto : TValor::Lista;
      ++i_;
      Blancos();
      // An empty object or list is settled here because the loop below demands an element each
      // time round; that is also why a comma before the close is refused.
      if (i_ < t_.size() && t_[i_] == (objeto ? '}' : ']')) {
        ++i_;
        return true;
      }
      for (;;) {
        Blancos();
        if (objeto) {
          std::string nombre;
          if (!Cadena(nombre)) return false;
          Blancos();
          if (i_ >= t_.size() || t_[i_++] != ':') return false;
          // The value is placed first and read in place. The reference stays good because the
          // nested call grows only that value's own lists.
          v.campos.emplace_back(std::move(nombre), TValor());
          if (!Valor(v.campos.back().second, profundidad + 1)) return false;
        } else {
          v.lista.emplace_back();
          if (!Valor(v.lista.back(), profundidad + 1)) return false;
        }
        Blancos();
        if (i_ >= t_.size()) return false;
        const char s = t_[i_++];
        if (s == (objeto ? '}' : ']')) return true;
        if (s != ',') return false;
      }
    }
    if (Literal("true") || Literal("false")) {
      v.tipo = TValor::Logico;
      return true;
    }
    if (Literal("null")) return true;
    const std::size_t desde = i_;
    // Whole numbers only: for 1.5 this takes the 1, and the point then fails in the caller.
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    if (i_ == desde) return false;
    v.tipo = TValor::Numero;
    v.texto = t_.substr(desde, i_ - desde);
    return true;
  }

  // A reference, not a copy: the line must outlive the reader.
  const std::string& t_;
  std::size_t i_ = 0;
};

// Nine digits at most, so 999999999 is the largest value and stoul cannot overflow a 32-bit
// unsigned long. An absent key arrives as null and gives no value, which compares unequal to every
// expected number.
std::optional<unsigned long> Entero(const TValor* v) {
  if (v == nullptr || v->tipo != TValor::Numero || v->texto.empty() || v->texto[0] == '-' || v->texto.size() > 9)
    return std::nullopt;
  return std::stoul(v->texto);
}

}  // namespace

// The layout counts the key's offset from 0 and the dump from 1: offset 0 is written as
// key_position 1, the value LeerAjustes requires.
std::string LineaAjustes(const std::wstring& archivo, const store::format::Layout& layout) {
  TObjetoJson o;
  o.Numero("tarvik_dump", VersionVolcado)
      .Texto("file", archivo)
      .Numero("page_size", layout.page_size)
      .Numero("record_length", layout.record_length)
      .Numero("key_position", layout.key_offset + 1)
      .Numero("key_length", layout.key_length)
      .Numero("key_flags", layout.key_flags)
      .Numero("file_flags", layout.file_flags);
  return o.Linea();
}

namespace {

// Two digits a byte, high half first: 77 is 4 * 16 + 13, written "4d".
void AnadirHex(std::string& linea, const char* bytes, std::size_t n) {
  static const char digitos[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    linea += digitos[b >> 4];
    linea += digitos[b & 15];
  }
}

// A field's text as Tarvik reads it (trimmed of every byte at or below the blank at both
// ends), as a JSON string. Plain ASCII, the usual case, goes straight in; anything else is
// read from the ANSI code page.
void AnadirTexto(std::string& linea, const char* bytes, std::size_t n) {
  // In a field that is all blanks, desde reaches n and the second loop does not run, leaving an
  // empty string.
  std::size_t desde = 0, hasta = n;
  while (desde < hasta && static_cast<unsigned char>(bytes[desde]) <= 0x20) ++desde;
  while (hasta > desde && static_cast<unsigned char>(bytes[hasta - 1]) <= 0x20) --hasta;
  bool ascii = true;
  for (std::size_t i = desde; i < hasta && ascii; ++i)
    ascii = static_cast<unsigned char>(bytes[i]) >= 0x20 && static_cast<unsigned char>(bytes[i]) < 0x7f;
  const std::string texto =
      ascii ? std::string(bytes + desde, hasta - desde)
            : Utf8(Metricas::Utilidades::Metodos::DesdeAnsi(bytes + desde, hasta - desde));
  linea += '"';
  for (const char c : texto) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      linea += '\\';
      linea += c;
    } else if (b < 0x20 || b == 0x7f) {
      static const char digitos[] = "0123456789abcdef";
      linea += "\\u00";
      linea += digitos[b >> 4];
      linea += digitos[b & 15];
    } else {
      linea += c;
    }
  }
  linea += '"';
}

}  // namespace

// Built by hand, not through TObjetoJson: a dump writes 19 fields for each of many records.
std::string LineaRegistro(std::size_t numero, const TRegistroControlMetrica& registro) {
  const char* bytes = reinterpret_cast<const char*>(&registro);
  std::string linea = "{\"record\":" + std::to_string(numero) + ",\"fields\":[";
  linea.reserve(2 * sizeof registro + 1024);
  for (std::size_t i = 0; i < std::size(CamposRegistro); ++i) {
    const TCampo& c = CamposRegistro[i];
    linea += i == 0 ? "{\"name\":\"" : ",{\"name\":\"";
    // Needs no escaping: the names are C++ identifiers.
    linea += c.nombre;
    linea += "\",\"raw\":\"";
    AnadirHex(linea, bytes + c.desde, c.ancho);
    linea += "\",\"text\":";
    AnadirTexto(linea, bytes + c.desde, c.ancho);
    linea += '}';
  }
  linea += "]}\n";
  return linea;
}

bool LeerAjustes(const std::string& linea, TIdioma idioma, std::wstring& error) {
  TValor v;
  if (!TLector(linea).Todo(v) || v.tipo != TValor::Objeto || Entero(v.Campo("tarvik_dump")) != VersionVolcado) {
    error = Texto(idioma, TClave::VolcadoSinAjustes);
    return false;
  }
  // A missing setting fails just as a different one does. The "file" name is not compared.
  const bool control = Entero(v.Campo("page_size")) == PaginaControl &&
                       Entero(v.Campo("record_length")) == Registro::LongitudRegistro &&
                       Entero(v.Campo("key_position")) == 1u && Entero(v.Campo("key_length")) == Registro::LongitudClave &&
                       Entero(v.Campo("key_flags")) == BanderasClave && Entero(v.Campo("file_flags")) == BanderasArchivo;
  if (!control) {
    error = Texto(idioma, TClave::VolcadoOtroArchivo);
    return false;
  }
  return true;
}

// Fields are copied as they are checked, so after a false the record may hold some of the line's
// fields and must not be used.
bool LeerRegistro(const std::string& linea, TIdioma idioma, TRegistroControlMetrica& registro, std::wstring& error) {
  TValor v;
  // The record number has to be there, but its value is not used.
  if (!TLector(linea).Todo(v) || v.tipo != TValor::Objeto || !Entero(v.Campo("record"))) {
    error = Texto(idioma, TClave::VolcadoNoEsRegistro);
    return false;
  }
  const TValor* campos = v.Campo("fields");
  // The exact count also keeps the indexing in the loop below within the list.
  if (campos == nullptr || campos->tipo != TValor::Lista || campos->lista.size() != std::size(CamposRegistro)) {
    error = Texto(idioma, TClave::VolcadoCampos, {std::to_wstring(std::size(CamposRegistro))});
    return false;
  }
  char* bytes = reinterpret_cast<char*>(&registro);
  for (std::size_t i = 0; i < std::size(CamposRegistro); ++i) {
    const TCampo& c = CamposRegistro[i];
    const std::wstring nombre(c.nombre, c.nombre + std::char_traits<char>::length(c.nombre));
    const TValor& campo = campos->lista[i];
    const TValor* n = campo.Campo("name");
    const TValor* crudo = campo.Campo("raw");
    if (campo.tipo != TValor::Objeto || n == nullptr || n->tipo != TValor::Texto || n->texto != c.nombre) {
      error = Texto(idioma, TClave::VolcadoCampoFuera, {std::to_wstring(i + 1), nombre});
      return false;
    }
    // A field 4 bytes wide needs exactly 8 digits; this keeps 2 * k + 1 inside the text.
    if (crudo == nullptr || crudo->tipo != TValor::Texto || crudo->texto.size() != c.ancho * 2) {
      error = Texto(idioma, TClave::VolcadoCrudo, {nombre, std::to_wstring(c.ancho)});
      return false;
    }
    for (std::size_t k = 0; k < c.ancho; ++k) {
      const int alto = DigitoHex(crudo->texto[2 * k]), bajo = DigitoHex(crudo->texto[2 * k + 1]);
      if (alto < 0 || bajo < 0) {
        error = Texto(idioma, TClave::VolcadoCrudo, {nombre, std::to_wstring(c.ancho)});
        return false;
      }
      bytes[c.desde + k] = static_cast<char>(alto * 16 + bajo);
    }
  }
  // Can only be asked once the fields are in place, so this refusal leaves the record fully
  // written.
  if (Registro::ProgramaEnBlanco(registro)) {
    error = Texto(idioma, TClave::VolcadoClaveEnBlanco);
    return false;
  }
  return true;
}

}  // namespace Tarvik::Estado
