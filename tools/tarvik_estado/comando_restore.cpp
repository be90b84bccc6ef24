// restore: a new control file from a dump, through the store, created as Tarvik creates the
// control file. The whole dump is read and checked first, so that a bad line leaves nothing
// behind; an existing file is never replaced.
#include "tools/tarvik_estado/orden.h"

#include <map>
#include <memory>

#include "metricas/utilidades/metodos/metodos.h"
#include "store/engine/table.h"
#include "tools/tarvik_estado/salida.h"
#include "tools/tarvik_estado/volcado.h"

namespace Tarvik::Estado {

namespace {

namespace Registro = Metricas::Types::RegistroControlMetrica;

// The dump's lines one at a time, read in blocks: a dump of many records is never held whole.
class TLineas {
 public:
  explicit TLineas(std::unique_ptr<store::File> archivo) : archivo_(std::move(archivo)) {}
  // False at the end; a read error ends it too and shows in `estado`.
  bool Siguiente(std::string& linea) {
    linea.clear();
    for (;;) {
      const std::size_t fin = bloque_.find('\n', desde_);
      if (fin != std::string::npos) {
        linea.append(bloque_, desde_, fin - desde_);
        desde_ = fin + 1;
        break;
      }
      linea.append(bloque_, desde_, std::string::npos);
      bloque_.assign(1 << 20, '\0');
      desde_ = 0;
      std::size_t leidos = 0;
      estado = archivo_->Read(posicion_, bloque_.data(), bloque_.size(), &leidos);
      bloque_.resize(estado == store::kOk ? leidos : 0);
      posicion_ += leidos;
      if (bloque_.empty()) {
        if (linea.empty()) return false;
        break;
      }
    }
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    ++numero;
    return true;
  }
  std::size_t numero = 0;
  store::Status estado = store::kOk;

 private:
  std::unique_ptr<store::File> archivo_;
  std::string bloque_;
  std::size_t desde_ = 0;
  std::uint64_t posicion_ = 0;
};

TLineas AbrirVolcado(const std::wstring& volcado, const TEntorno& entorno, TIdioma idioma) {
  std::unique_ptr<store::File> archivo;
  const store::Status estado =
      store::DefaultFileSystem().Open(entorno.rutaAlmacen(volcado), store::OpenMode::kReadOnly, &archivo);
  if (estado != store::kOk) throw TFallo(volcado + L": " + TextoEstado(estado, idioma));
  return TLineas(std::move(archivo));
}

// Reads the whole dump, calling `registro` with each record and its line; TFallo naming the
// first line that does not make a valid record.
template <typename Cada>
void Recorrer(const std::wstring& volcado, const TEntorno& entorno, TIdioma idioma, Cada registro) {
  TLineas lineas = AbrirVolcado(volcado, entorno, idioma);
  const auto falla = [&](std::size_t numero, const std::wstring& por) {
    throw TFallo(Texto(idioma, TClave::VolcadoLinea, {volcado, std::to_wstring(numero), por}));
  };
  std::string linea;
  std::wstring error;
  if (!lineas.Siguiente(linea) || !LeerAjustes(linea, idioma, error)) {
    if (lineas.estado != store::kOk) throw TFallo(volcado + L": " + TextoEstado(lineas.estado, idioma));
    falla(1, error.empty() ? Texto(idioma, TClave::VolcadoSinAjustes) : error);
  }
  TRegistroControlMetrica r;
  while (lineas.Siguiente(linea)) {
    if (Metricas::Utilidades::Metodos::EsVacio(linea)) continue;
    if (!LeerRegistro(linea, idioma, r, error)) falla(lineas.numero, error);
    if (const std::wstring por = registro(r, lineas.numero); !por.empty()) falla(lineas.numero, por);
  }
  if (lineas.estado != store::kOk) throw TFallo(volcado + L": " + TextoEstado(lineas.estado, idioma));
}

}  // namespace

int ComandoRestore(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  const TIdioma idioma = orden.idioma;
  const std::wstring& volcado = orden.posiciones[0];
  const std::wstring& nuevo = orden.posiciones[1];
  store::FileSystem& sistema = store::DefaultFileSystem();
  const std::string rutaNueva = entorno.rutaAlmacen(nuevo);
  if (sistema.Exists(rutaNueva)) throw TFallo(Texto(idioma, TClave::NuevoExiste, {nuevo, L"restore"}));

  // First the whole dump, checked: a bad line or a key given twice leaves nothing written.
  std::map<std::string, std::size_t> claves;
  Recorrer(volcado, entorno, idioma, [&](const TRegistroControlMetrica& r, std::size_t numero) -> std::wstring {
    const auto [donde, nueva] = claves.emplace(std::string(r.ProgramaMetrica, Registro::LongitudClave), numero);
    if (nueva) return L"";
    return Texto(idioma, TClave::VolcadoClaveRepetida,
                 {MostrarCampo(r.ProgramaMetrica, Registro::LongitudClave), std::to_wstring(donde->second)});
  });

  CrearControlNuevo(sistema, rutaNueva, nuevo, L"restore", idioma);
  std::unique_ptr<store::Table> tabla;
  store::Status estado = store::Table::Open(sistema, rutaNueva, false, false, &tabla);
  std::size_t escritos = 0;
  try {
    if (estado != store::kOk) throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(estado, idioma)}));
    Recorrer(volcado, entorno, idioma, [&](const TRegistroControlMetrica& r, std::size_t) -> std::wstring {
      store::Table::Cursor cursor;
      const store::Status s = tabla->Insert(cursor, reinterpret_cast<const std::uint8_t*>(&r));
      if (s != store::kOk) throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(s, idioma)}));
      ++escritos;
      return L"";
    });
    if ((estado = tabla->Close()) != store::kOk)
      throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(estado, idioma)}));
  } catch (const TFallo&) {
    // Nothing half-made stays behind under the new name.
    tabla.reset();
    sistema.Delete(rutaNueva);
    throw;
  }
  TTabla tablaSalida({Texto(idioma, TClave::EtiquetaVolcado), volcado});
  tablaSalida.Fila({Texto(idioma, TClave::EtiquetaNuevo), nuevo});
  tablaSalida.Fila({Texto(idioma, TClave::EtiquetaRegistros),
                    Texto(idioma, TClave::Restaurados,
                          {TextoCuenta(idioma, escritos, TClave::RegistroUno, TClave::RegistroVarios)})});
  salida += Utf8(tablaSalida.Texto());
  return SalidaBien;
}

}  // namespace Tarvik::Estado
