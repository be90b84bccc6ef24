#pragma once
// What TarvikEstado prints: aligned tables for people and one JSON object a line for
// programs that gather results from many computers. Every command renders through these two.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarvik::Estado {

// Columns as wide as their widest cell, two blanks apart; no blanks at the end of a line.
// A short table keeps its rows (Fila, Texto); a long one is measured in a first pass (Medir)
// and written a row at a time in a second (Linea), so that no row need be kept.
class TTabla {
 public:
  explicit TTabla(std::vector<std::wstring> titulos);
  void Fila(std::vector<std::wstring> celdas);
  std::wstring Texto() const;

  void Medir(const std::vector<std::wstring>& celdas);
  std::wstring Titulos() const;
  std::wstring Linea(const std::vector<std::wstring>& celdas) const;

 private:
  std::vector<std::vector<std::wstring>> filas_;
  std::vector<std::size_t> anchos_;
};

// Where a command's output goes, written as it is made (in blocks). A failed write is
// remembered with its reason and what follows is dropped; Ejecutar then ends with exit
// status 2 and one line naming the fault.
class TEscritor {
 public:
  virtual ~TEscritor() = default;
  TEscritor& operator+=(const std::string& utf8);
  TEscritor& operator+=(const std::wstring& texto) { return *this += Utf8Texto(texto); }
  // Writes what is held; false when a write failed, now or before.
  bool Vaciar();
  bool Fallo() const { return fallo_; }
  const std::wstring& Error() const { return error_; }

 protected:
  // Writes all of `bytes`; false with the reason in `error` when it cannot.
  virtual bool Poner(const std::string& bytes, std::wstring& error) = 0;

 private:
  static std::string Utf8Texto(const std::wstring& texto);
  std::string bloque_;
  bool fallo_ = false;
  std::wstring error_;
};

// Output gathered into a string: the tests, and callers that want it whole.
class TEscritorTexto : public TEscritor {
 public:
  explicit TEscritorTexto(std::string& destino) : destino_(destino) {}

 protected:
  bool Poner(const std::string& bytes, std::wstring&) override {
    destino_ += bytes;
    return true;
  }

 private:
  std::string& destino_;
};

// One JSON object, fields in the order they were added, written on one line.
class TObjetoJson {
 public:
  TObjetoJson& Texto(const char* nombre, const std::wstring& valor);
  TObjetoJson& TextoONulo(const char* nombre, const std::optional<std::wstring>& valor);
  TObjetoJson& Numero(const char* nombre, long long valor);
  TObjetoJson& Logico(const char* nombre, bool valor);
  TObjetoJson& Textos(const char* nombre, const std::vector<std::wstring>& valores);
  TObjetoJson& Objetos(const char* nombre, const std::vector<TObjetoJson>& valores);
  // UTF-8, ending in a line break.
  std::string Linea() const;

 private:
  std::string Objeto() const;
  std::vector<std::pair<std::string, std::string>> campos_;  // name, value as JSON
};

// Wide text to UTF-8 and back, on every platform (wchar_t is UTF-16 on Windows and UTF-32
// elsewhere). Malformed input becomes U+FFFD.
std::string Utf8(const std::wstring& texto);
std::wstring DesdeUtf8(const std::string& bytes);
// A native path's bytes and back, losing none: UTF-8 is decoded, and each byte that is not
// part of valid UTF-8 becomes U+DC80 to U+DCFF (shown as U+FFFD) and turns back into itself.
std::wstring DesdeBytes(const std::string& bytes);
std::string ABytes(const std::wstring& texto);

}  // namespace Tarvik::Estado
