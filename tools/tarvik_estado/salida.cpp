/*
 * Turns results into the bytes a command prints. A table widens its columns with each row it
 * measures and pads when a row is rendered; a JSON object keeps its values already encoded, so
 * joining the fields is plain concatenation. One encoder makes UTF-8 of wide text, and one decoder
 * serves both ways back, strict or byte-preserving. The writer gathers bytes into a block and
 * passes it on once it is large enough, so Vaciar has to be called after the last piece.
 */
#include "tools/tarvik_estado/salida.h"

#include <algorithm>
#include <cstdio>

namespace Tarvik::Estado {

TTabla::TTabla(std::vector<std::wstring> titulos) {
  // Measured before the move below empties the vector. The titles become row 0, where Titulos
  // looks for them.
  Medir(titulos);
  filas_.push_back(std::move(titulos));
}

void TTabla::Fila(std::vector<std::wstring> celdas) {
  Medir(celdas);
  filas_.push_back(std::move(celdas));
}

void TTabla::Medir(const std::vector<std::wstring>& celdas) {
  if (anchos_.size() < celdas.size()) anchos_.resize(celdas.size(), 0);
  for (std::size_t i = 0; i < celdas.size(); ++i) anchos_[i] = std::max(anchos_[i], celdas[i].size());
}

std::wstring TTabla::Linea(const std::vector<std::wstring>& celdas) const {
  std::wstring linea;
  for (std::size_t i = 0; i < celdas.size(); ++i) {
    linea += celdas[i];
    const std::size_t ancho = i < anchos_.size() ? anchos_[i] : 0;
    // A column 7 wide and a cell of 4 give 5 blanks, so the next column starts at 9. A cell wider
    // than its column, or in a column never measured, still gets two.
    if (i + 1 < celdas.size()) linea.append(ancho > celdas[i].size() ? ancho - celdas[i].size() + 2 : 2, L' ');
  }
  while (!linea.empty() && linea.back() == L' ') linea.pop_back();
  return linea + L'\n';
}

std::wstring TTabla::Titulos() const { return filas_.empty() ? L"" : Linea(filas_[0]); }

std::wstring TTabla::Texto() const {
  std::wstring texto;
  for (const auto& fila : filas_) texto += Linea(fila);
  return texto;
}

TEscritor& TEscritor::operator+=(const std::string& utf8) {
  if (fallo_) return *this;
  bloque_ += utf8;
  if (bloque_.size() >= (1u << 16)) Vaciar();
  return *this;
}

bool TEscritor::Vaciar() {
  // After a failure Poner is not called again, so error_ keeps the first reason. The block is
  // cleared either way, which keeps memory flat.
  if (!fallo_ && !bloque_.empty()) fallo_ = !Poner(bloque_, error_);
  bloque_.clear();
  return !fallo_;
}

std::string TEscritor::Utf8Texto(const std::wstring& texto) { return Utf8(texto); }

namespace {

std::string Cadena(const std::wstring& texto) {
  std::string json = "\"";
  for (const char c : Utf8(texto)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (b < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      json += "\\u00";
      json += hex[b >> 4];
      json += hex[b & 0xF];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace

TObjetoJson& TObjetoJson::Texto(const char* nombre, const std::wstring& valor) {
  campos_.emplace_back(nombre, Cadena(valor));
  return *this;
}

TObjetoJson& TObjetoJson::TextoONulo(const char* nombre, const std::optional<std::wstring>& valor) {
  campos_.emplace_back(nombre, valor ? Cadena(*valor) : "null");
  return *this;
}

TObjetoJson& TObjetoJson::Numero(const char* nombre, long long valor) {
  campos_.emplace_back(nombre, std::to_string(valor));
  return *this;
}

TObjetoJson& TObjetoJson::Logico(const char* nombre, bool valor) {
  campos_.emplace_back(nombre, valor ? "true" : "false");
  return *this;
}

TObjetoJson& TObjetoJson::Textos(const char* nombre, const std::vector<std::wstring>& valores) {
  std::string lista = "[";
  for (std::size_t i = 0; i < valores.size(); ++i) lista += (i ? "," : "") + Cadena(valores[i]);
  campos_.emplace_back(nombre, lista + "]");
  return *this;
}

TObjetoJson& TObjetoJson::Objetos(const char* nombre, const std::vector<TObjetoJson>& valores) {
  std::string lista = "[";
  for (std::size_t i = 0; i < valores.size(); ++i) lista += (i ? "," : "") + valores[i].Objeto();
  campos_.emplace_back(nombre, lista + "]");
  return *this;
}

std::string TObjetoJson::Objeto() const {
  std::string json = "{";
  // Names are widened char by char, which suits ASCII names only; values are already JSON and go
  // in untouched.
  for (std::size_t i = 0; i < campos_.size(); ++i)
    json += (i ? "," : "") + Cadena(std::wstring(campos_[i].first.begin(), campos_[i].first.end())) + ":" +
            campos_[i].second;
  return json + "}";
}

std::string TObjetoJson::Linea() const { return Objeto() + "\n"; }

namespace {

constexpr char32_t Reemplazo = 0xFFFD;

void PonerUtf8(std::string& bytes, char32_t c) {
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (c >> 18));
    bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void PonerAncho(std::wstring& texto, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      c -= 0x10000;
      texto += static_cast<wchar_t>(0xD800 + (c >> 10));
      texto += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      return;
    }
  }
  texto += static_cast<wchar_t>(c);
}

std::wstring Decodificar(const std::string& bytes, bool conservar);

}  // namespace

std::string Utf8(const std::wstring& texto) {
  std::string bytes;
  bytes.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char32_t c = static_cast<char32_t>(texto[i]);
    if (sizeof(wchar_t) == 2) c &= 0xFFFF;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < texto.size()) {
      const char32_t bajo = static_cast<char32_t>(texto[i + 1]) & 0xFFFF;
      if (bajo >= 0xDC00 && bajo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (bajo - 0xDC00);
        ++i;
      }
    }
    // A surrogate still here had no partner; encoding it would make invalid UTF-8.
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = Reemplazo;
    PonerUtf8(bytes, c);
  }
  return bytes;
}

std::wstring DesdeUtf8(const std::string& bytes) { return Decodificar(bytes, false); }

std::wstring DesdeBytes(const std::string& bytes) { return Decodificar(bytes, sizeof(wchar_t) > 2); }

std::string ABytes(const std::wstring& texto) {
  if constexpr (sizeof(wchar_t) == 2) return Utf8(texto);
  std::string bytes;
  std::size_t desde = 0;
  // The loop runs one step past the end so that the last stretch of ordinary text is written too.
  // Each raw byte closes the stretch before it: 0xDCFF turns back into byte 0xFF.
  for (std::size_t i = 0; i <= texto.size(); ++i) {
    const bool crudo = i < texto.size() && texto[i] >= 0xDC80 && texto[i] <= 0xDCFF;
    if (!crudo && i < texto.size()) continue;
    bytes += Utf8(texto.substr(desde, i - desde));
    if (crudo) bytes += static_cast<char>(texto[i] - 0xDC00);
    desde = i + 1;
  }
  return bytes;
}

namespace {

std::wstring Decodificar(const std::string& bytes, bool conservar) {
  std::wstring texto;
  texto.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3. A continuation byte such
    // as 0x80 leads nothing and gives 0.
    const int largo = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = largo == 1 ? b : largo == 2 ? (b & 0x1F) : largo == 3 ? (b & 0x0F) : (b & 0x07);
    bool bien = largo > 0 && i + largo <= bytes.size();
    for (int j = 1; bien && j < largo; ++j) {
      const auto s = static_cast<unsigned char>(bytes[i + j]);
      bien = (s & 0xC0) == 0x80;
      c = (c << 6) | (s & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    static constexpr char32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
    // Bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, so they are refused.
    // Only one byte is skipped, so that a valid character starting at the next byte is not lost.
    if (!bien || c < minimo[largo] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      PonerAncho(texto, conservar ? 0xDC00 + b : Reemplazo);
      ++i;
      continue;
    }
    PonerAncho(texto, c);
    i += static_cast<std::size_t>(largo);
  }
  return texto;
}

}  // namespace

}  // namespace Tarvik::Estado
