#include "maintenance/lista_control_manager.h"

#include <algorithm>
#include <cstdint>

#include "metricas/utilidades/metodos/metodos.h"

namespace Maintenance {

namespace Metodos = Metricas::Utilidades::Metodos;

namespace {

constexpr wchar_t Sustituto = 0xFFFD;

void AgregarPuntoCodigo(std::wstring& texto, std::uint32_t punto) {
  if (punto < 0x10000) {
    texto.push_back(static_cast<wchar_t>(punto));
    return;
  }
  punto -= 0x10000;
  texto.push_back(static_cast<wchar_t>(0xD800 + (punto >> 10)));
  texto.push_back(static_cast<wchar_t>(0xDC00 + (punto & 0x3FF)));
}

bool EsContinuacion(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Well-formed UTF-8 as the Unicode standard's table gives it. Ill-formed bytes read as the
// platform's decoder reads them (checked against MultiByteToWideChar under Wine): a byte that
// begins no sequence is one U+FFFD, and so is a sequence cut short; a lead byte whose first
// continuation lies outside its range (an overlong form, a surrogate, a value above U+10FFFF)
// is one U+FFFD together with that continuation.
std::wstring DesdeUtf8(std::string_view bytes) {
  std::wstring texto;
  texto.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      texto.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    std::size_t longitud = 0;
    unsigned char bajo = 0x80, alto = 0xBF;  // the range of the first continuation
    if (b >= 0xC2 && b <= 0xDF) {
      longitud = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      longitud = 3;
      if (b == 0xE0) bajo = 0xA0;  // no overlong forms
      if (b == 0xED) alto = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      longitud = 4;
      if (b == 0xF0) bajo = 0x90;  // no overlong forms
      if (b == 0xF4) alto = 0x8F;  // nothing above U+10FFFF
    } else {
      texto.push_back(Sustituto);  // a continuation byte, or a lead byte never used
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const auto siguiente = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (j < bytes.size() && EsContinuacion(siguiente(j)) && (siguiente(j) < bajo || siguiente(j) > alto)) {
      texto.push_back(Sustituto);
      i = j + 1;
      continue;
    }
    std::uint32_t punto = b & (0xFF >> (longitud + 1));
    for (; j < i + longitud && j < bytes.size() && EsContinuacion(siguiente(j)); ++j) {
      punto = (punto << 6) | (siguiente(j) & 0x3F);
    }
    if (j == i + longitud) {
      AgregarPuntoCodigo(texto, punto);
    } else {
      texto.push_back(Sustituto);
    }
    i = j;
  }
  return texto;
}

std::wstring DesdeUtf16(std::string_view bytes, bool grandeAlFinal) {
  std::wstring texto;
  texto.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto primero = static_cast<unsigned char>(bytes[i]);
    const auto segundo = static_cast<unsigned char>(bytes[i + 1]);
    texto.push_back(static_cast<wchar_t>(grandeAlFinal ? (primero << 8) | segundo
                                                       : (segundo << 8) | primero));
  }
  return texto;
}

bool Empieza(std::string_view bytes, std::string_view marca) {
  return bytes.substr(0, marca.size()) == marca;
}

std::string Ansi(const std::wstring& campo) { return Metodos::AAnsi(campo); }

}  // namespace

TCodificacion CodificacionLista(std::string_view bytes) {
  if (Empieza(bytes, "\xEF\xBB\xBF")) return TCodificacion::Utf8;
  if (Empieza(bytes, "\xFF\xFE")) return TCodificacion::Utf16Le;
  if (Empieza(bytes, "\xFE\xFF")) return TCodificacion::Utf16Be;
  return TCodificacion::Ansi;
}

std::wstring DecodificarLista(std::string_view bytes) {
  switch (CodificacionLista(bytes)) {
    case TCodificacion::Utf8: return DesdeUtf8(bytes.substr(3));
    case TCodificacion::Utf16Le: return DesdeUtf16(bytes.substr(2), false);
    case TCodificacion::Utf16Be: return DesdeUtf16(bytes.substr(2), true);
    case TCodificacion::Ansi: break;
  }
  return Metodos::DesdeAnsi(bytes.data(), bytes.size());
}

std::vector<std::wstring> DividirLineas(std::wstring_view texto) {
  std::vector<std::wstring> lineas;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fin = texto.find_first_of(L"\r\n", inicio);
    if (fin == std::wstring_view::npos) {
      lineas.emplace_back(texto.substr(inicio));
      break;
    }
    lineas.emplace_back(texto.substr(inicio, fin - inicio));
    inicio = fin + 1;
    if (texto[fin] == L'\r' && inicio < texto.size() && texto[inicio] == L'\n') ++inicio;
  }
  return lineas;
}

TLectorLista::TFuente FuenteEnMemoria(std::string_view bytes) {
  return [bytes, leidos = std::size_t{0}](char* destino, std::size_t maximo) mutable {
    const std::size_t n = std::min(maximo, bytes.size() - leidos);
    std::copy_n(bytes.data() + leidos, n, destino);
    leidos += n;
    return n;
  };
}

std::vector<std::wstring> LeerLineasLista(std::string_view bytes) {
  TLectorLista lector(FuenteEnMemoria(bytes),
                      std::clamp<std::size_t>(bytes.size(), 4, std::size_t{1} << 16));  // no bigger room than the bytes
  std::vector<std::wstring> lineas;
  for (std::wstring linea; lector.Siguiente(linea);) lineas.push_back(std::move(linea));
  return lineas;
}

TLectorLista::TLectorLista(TFuente fuente, std::size_t bloque)
    : fuente_(std::move(fuente)), bloque_(std::max<std::size_t>(bloque, 4)) {}

bool TLectorLista::Llenar() {
  if (terminado_) return false;
  const std::size_t antes = bytes_.size();
  bytes_.resize(antes + bloque_);
  std::size_t n = 0;
  try {
    n = std::min(fuente_(bytes_.data() + antes, bloque_), bloque_);
  } catch (...) {
    bytes_.resize(antes);
    throw;
  }
  bytes_.resize(antes + n);
  terminado_ = n == 0;
  return !terminado_;
}

bool TLectorLista::EsUnidad(std::size_t i, char c) const {
  if (codificacion_ == TCodificacion::Utf16Le) return bytes_[i] == c && bytes_[i + 1] == '\0';
  if (codificacion_ == TCodificacion::Utf16Be) return bytes_[i] == '\0' && bytes_[i + 1] == c;
  return bytes_[i] == c;
}

// The first CR or LF at or after `desde`, in whole units of the encoding; npos when none.
std::size_t TLectorLista::FinDeLinea(std::size_t desde) const {
  if (Unidad() == 1) return bytes_.find_first_of("\r\n", desde);
  for (std::size_t i = desde; i + 1 < bytes_.size(); i += 2)
    if (EsUnidad(i, '\r') || EsUnidad(i, '\n')) return i;
  return std::string::npos;
}

// The bytes from inicio_ up to `hasta` as the next line's text.
void TLectorLista::Tomar(std::wstring& linea, std::size_t hasta) {
  const std::string_view crudo(bytes_.data() + inicio_, hasta - inicio_);
  switch (codificacion_) {
    case TCodificacion::Utf8: linea = DesdeUtf8(crudo); break;
    case TCodificacion::Utf16Le: linea = DesdeUtf16(crudo, false); break;
    case TCodificacion::Utf16Be: linea = DesdeUtf16(crudo, true); break;
    case TCodificacion::Ansi: linea = Metodos::DesdeAnsi(crudo.data(), crudo.size()); break;
  }
}

bool TLectorLista::Siguiente(std::wstring& linea) {
  if (!empezado_) {
    while (bytes_.size() < 3 && Llenar()) {
    }
    codificacion_ = CodificacionLista(bytes_);
    inicio_ = codificacion_ == TCodificacion::Utf8 ? 3 : codificacion_ == TCodificacion::Ansi ? 0 : 2;
    empezado_ = true;
  }
  const std::size_t unidad = Unidad();
  // What lies before a line's bytes is dropped once it outgrows a block, so the buffer holds
  // about one block and the line being read.
  const auto soltar = [this] {
    if (inicio_ < bloque_) return;
    bytes_.erase(0, inicio_);
    inicio_ = 0;
    if (bytes_.capacity() > 4 * bloque_ && bytes_.size() < bloque_) bytes_.shrink_to_fit();
  };
  std::size_t desde = inicio_;  // no line end lies before it
  for (;;) {
    const std::size_t fin = FinDeLinea(desde);
    if (fin != std::string::npos) {
      std::size_t tras = fin + unidad;
      if (EsUnidad(fin, '\r')) {
        // CR LF is one line end: the LF may still be in the file.
        while (bytes_.size() < tras + unidad && Llenar()) {
        }
        if (bytes_.size() >= tras + unidad && EsUnidad(tras, '\n')) tras += unidad;
      }
      Tomar(linea, fin);
      inicio_ = tras;
      soltar();
      return true;
    }
    desde = inicio_ + (bytes_.size() - inicio_) / unidad * unidad;
    if (!Llenar()) break;
  }
  // The last line needs no end; a last odd byte of UTF-16 is no unit and is dropped.
  const std::size_t resto = (bytes_.size() - inicio_) / unidad * unidad;
  if (resto == 0) {
    bytes_.clear();
    inicio_ = 0;
    return false;
  }
  Tomar(linea, inicio_ + resto);
  bytes_.clear();
  bytes_.shrink_to_fit();
  inicio_ = 0;
  return true;
}

std::vector<std::wstring> DividirCampos(std::wstring_view linea, std::size_t maximo) {
  std::vector<std::wstring> campos;
  std::size_t i = 0;
  while (i < linea.size() && campos.size() < maximo) {
    std::wstring campo;
    if (linea[i] == L'"') {
      ++i;
      while (i < linea.size()) {
        if (linea[i] != L'"') {
          campo.push_back(linea[i++]);
        } else if (i + 1 < linea.size() && linea[i + 1] == L'"') {
          campo.push_back(L'"');
          i += 2;
        } else {
          ++i;  // the closing quote
          break;
        }
      }
    } else {
      const std::size_t fin = std::min(linea.find(L'|', i), linea.size());
      campo.assign(linea.substr(i, fin - i));
      i = fin;
    }
    campos.push_back(std::move(campo));
    if (i < linea.size() && linea[i] == L'|') {
      ++i;
      // A "|" at the end: an empty last field.
      if (i == linea.size() && campos.size() < maximo) campos.emplace_back();
    }
  }
  return campos;
}

bool LineaEnBlanco(const std::wstring& linea) {
  // Plain printable text is itself in every code page: such a character decides at once, and
  // a long line is not converted whole to learn that it is not blank.
  for (const wchar_t c : linea)
    if (c > L' ' && c < 0x80) return false;
  return Metodos::EsVacio(Ansi(linea));
}

bool ListaImportable(const std::vector<std::wstring>& lineas) {
  return !lineas.empty() && !LineaEnBlanco(lineas.front());
}

TEntradaLista LeerEntrada(const std::wstring& linea) {
  TEntradaLista entrada;
  if (LineaEnBlanco(linea)) return entrada;
  entrada.campos = DividirCampos(linea, CamposEscritura);
  // Field 5 is read right after field 0: without it nothing is known of the entry.
  if (entrada.campos.size() < CamposEliminacion) {
    entrada.accion = TAccionEntrada::Detener;
  } else if (entrada.campos[5] == L"-") {
    entrada.accion = TAccionEntrada::Eliminar;
  } else {
    entrada.accion = entrada.campos.size() < CamposEscritura ? TAccionEntrada::Detener
                                                             : TAccionEntrada::Escribir;
  }
  return entrada;
}

TRegistroControlMetrica RegistroInicial(const TEntradaLista& entrada) {
  TRegistroControlMetrica registro{};
  const std::wstring programa = entrada.campos.empty() ? std::wstring() : entrada.campos[0];
  Metodos::LlenarCampo(registro.ProgramaMetrica, Ansi(programa), sizeof registro.ProgramaMetrica);
  return registro;
}

TRegistroControlMetrica RegistroEscrito(const TRegistroControlMetrica& base,
                                        const TEntradaLista& entrada,
                                        const std::wstring& nombreMaquina) {
  TRegistroControlMetrica registro = base;
  const auto campo = [&entrada](std::size_t n) {
    return n < entrada.campos.size() ? entrada.campos[n] : std::wstring();
  };
  const auto parte = [](const std::wstring& texto, std::size_t desde, std::size_t cuantos) {
    return desde < texto.size() ? texto.substr(desde, cuantos) : std::wstring();
  };
  using Metodos::LlenarCampo;
  LlenarCampo(registro.NombreMaquina, Ansi(nombreMaquina), sizeof registro.NombreMaquina);
  LlenarCampo(registro.TipoPeriodicidad, Ansi(campo(1)), sizeof registro.TipoPeriodicidad);
  LlenarCampo(registro.Periodicidad, Ansi(campo(2)), sizeof registro.Periodicidad);
  const std::wstring fin = campo(3);
  LlenarCampo(registro.FechaFinEnvioAnio, Ansi(parte(fin, 0, 4)), sizeof registro.FechaFinEnvioAnio);
  LlenarCampo(registro.FechaFinEnvioMes, Ansi(parte(fin, 4, 2)), sizeof registro.FechaFinEnvioMes);
  LlenarCampo(registro.FechaFinEnvioDia, Ansi(parte(fin, 6, 2)), sizeof registro.FechaFinEnvioDia);
  LlenarCampo(registro.Localizacion, Ansi(campo(4)), sizeof registro.Localizacion);
  LlenarCampo(&registro.EjecucionMet, Ansi(campo(6)), sizeof registro.EjecucionMet);
  return registro;
}

std::string ClaveCruda(const TRegistroControlMetrica& registro) {
  return std::string(registro.ProgramaMetrica, sizeof registro.ProgramaMetrica);
}

std::wstring ClavePrograma(const TRegistroControlMetrica& registro) {
  return Metodos::DesdeAnsi(registro.ProgramaMetrica, sizeof registro.ProgramaMetrica);
}

std::wstring NombreArchivoPrograma(const TRegistroControlMetrica& registro) {
  return Metodos::Recortar(ClavePrograma(registro));
}

}  // namespace Maintenance
