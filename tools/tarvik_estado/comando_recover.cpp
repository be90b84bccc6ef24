// recover: a new control file with every record a damaged one still holds. First the records
// the tree reaches through sound pages; then records on sound leaf pages the tree no longer
// reaches, only where no saved record holds the key, and listed apart: such a page may be
// older than the record it held (removed or rewritten since), so a person decides. What
// could not be read is given as key ranges. The damaged file is only read.
#include "tools/tarvik_estado/orden.h"

#include <memory>
#include <vector>

#include "store/engine/salvage.h"
#include "store/engine/table.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

namespace Registro = Metricas::Types::RegistroControlMetrica;

// The shape handed to store::Salvage for reading the pages. The key is the first LongitudClave
// bytes of each record, which is why guardar can show a key straight from the start of the record.
// The record length, key offset and key length are compared again with what a sound header
// reports, so a change here must go with that check.
store::format::Layout LayoutControl() {
  store::format::Layout layout;
  layout.page_size = 4096;
  layout.record_length = Registro::LongitudRegistro;
  layout.key_offset = 0;
  layout.key_length = Registro::LongitudClave;
  layout.key_flags = 2;
  layout.file_flags = 8;
  return layout;
}

// An empty key stands for an open end of a lost range, so the caller passes the words for it: from
// the beginning for the low bound, to the end for the high one.
std::wstring TextoClave(const std::vector<std::uint8_t>& clave, TClave abierta, TIdioma idioma) {
  if (clave.empty()) return Texto(idioma, abierta);
  return MostrarCampo(reinterpret_cast<const char*>(clave.data()), clave.size());
}

}  // namespace

// The switch has no default: a reason without its own text falls through to the store's
// description. That one is widened byte by byte, which is right for ASCII only, and is not
// translated.
std::wstring TextoPerdida(store::LostReason razon, TIdioma idioma) {
  switch (razon) {
    case store::LostReason::kNoHeight: return Texto(idioma, TClave::PerdidaSinAltura);
    case store::LostReason::kNoMeta: return Texto(idioma, TClave::PerdidaSinMeta);
    case store::LostReason::kOutsideOrTwice: return Texto(idioma, TClave::PerdidaFueraODosVeces);
    case store::LostReason::kDamaged: return Texto(idioma, TClave::PerdidaDanada);
    case store::LostReason::kNotLeaf: return Texto(idioma, TClave::PerdidaNoHoja);
    case store::LostReason::kNotInner: return Texto(idioma, TClave::PerdidaNoInterna);
  }
  const std::string otra = store::DescribeLoss(razon);
  return std::wstring(otra.begin(), otra.end());
}

int ComandoRecover(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  const TIdioma idioma = orden.idioma;
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, entorno.carpetaHerramienta, idioma);
  const std::wstring& nuevo = orden.posiciones[1];
  store::FileSystem& sistema = store::DefaultFileSystem();
  const std::string rutaNueva = entorno.rutaAlmacen(nuevo);
  // This must come before anything is created: the catch below deletes rutaNueva, and without this
  // test it could delete a file that was there before the run.
  if (sistema.Exists(rutaNueva)) throw TFallo(Texto(idioma, TClave::NuevoExiste, {nuevo, L"recover"}));

  CrearControlNuevo(sistema, rutaNueva, nuevo, L"recover", idioma);
  std::unique_ptr<store::Table> tabla;
  // The result is looked at inside the try, so that a table that does not open also has its new
  // file deleted.
  store::Status estado = store::Table::Open(sistema, rutaNueva, false, false, &tabla);

  store::SalvageReport informe;
  std::uint64_t salvados = 0, noTomados = 0;
  std::vector<std::wstring> apartados;
  // Salvage hands over each record here, and the new table's unique key decides what is kept. With
  // key A already saved from the tree, a set-apart record with key A gives kDuplicateKey:
  // noTomados becomes 1 and kOk goes back, since this is expected. The same status for a record
  // from the tree is returned as an error, as is any other failure.
  const auto guardar = [&](const std::uint8_t* registro, bool apartado) -> store::Status {
    store::Table::Cursor cursor;
    const store::Status s = tabla->Insert(cursor, registro);
    if (s == store::kDuplicateKey && apartado) {
      ++noTomados;
      return store::kOk;
    }
    if (s != store::kOk) return s;
    if (apartado)
      apartados.push_back(MostrarCampo(reinterpret_cast<const char*>(registro), Registro::LongitudClave));
    else
      ++salvados;
    return store::kOk;
  };
  try {
    if (estado != store::kOk) throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(estado, idioma)}));
    estado = store::Salvage(sistema, entorno.rutaAlmacen(objetivo.archivo), LayoutControl(), guardar, &informe);
    // The lengths count only when the header is sound; with a damaged one there is nothing to
    // compare, and the layout given above stands. The test comes after the salvage because the
    // report is what carries the file's own layout.
    if (estado == store::kOk && informe.header_sound &&
        (informe.layout.record_length != Registro::LongitudRegistro || informe.layout.key_offset != 0 ||
         informe.layout.key_length != Registro::LongitudClave))
      throw TFallo(Texto(idioma, TClave::NoEsControl, {objetivo.archivo, std::to_wstring(informe.layout.record_length)}));
    if (estado != store::kOk) throw TFallo(objetivo.archivo + L": " + TextoEstado(estado, idioma));
    // Closing can fail too, so it is checked before a single row of the report is made: a success
    // is not announced for a file that was not finished.
    if ((estado = tabla->Close()) != store::kOk)
      throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(estado, idioma)}));
  } catch (const TFallo&) {
    // The table goes first, so that the file is not still open when it is deleted; some platforms
    // refuse to delete an open file.
    tabla.reset();
    sistema.Delete(rutaNueva);
    throw;
  }

  const auto T = [&](TClave clave, std::initializer_list<std::wstring> valores = {}) {
    return Texto(idioma, clave, valores);
  };
  const auto cuenta = [&](std::uint64_t n) {
    return TextoCuenta(idioma, static_cast<std::size_t>(n), TClave::RegistroUno, TClave::RegistroVarios);
  };
  TTabla tablaSalida({T(TClave::EtiquetaDanado), objetivo.archivo});
  if (!informe.header_sound) tablaSalida.Fila({L"", T(TClave::CabezaDanada)});
  tablaSalida.Fila({T(TClave::EtiquetaNuevo), nuevo});
  tablaSalida.Fila({T(TClave::EtiquetaSalvados), T(TClave::SalvadosArbol, {cuenta(salvados)})});
  // Both counts must be zero: with every set-apart record refused as a duplicate, apartados is
  // empty but there is still something to tell.
  if (apartados.empty() && noTomados == 0) {
    tablaSalida.Fila({T(TClave::EtiquetaApartados), T(TClave::ApartadosNinguno)});
  } else {
    bool primera = true;
    const auto fila = [&](const std::wstring& texto) {
      // A text of several lines takes one row each, under the same label.
      std::size_t desde = 0;
      // For "a\nb" the first turn finds the break at 1, gives "a" and moves desde to 2; the second
      // finds none, gives "b" and stops. The label goes on the first row only, and primera is
      // shared by both calls of fila below.
      for (;;) {
        const std::size_t fin = texto.find(L'\n', desde);
        tablaSalida.Fila({primera ? T(TClave::EtiquetaApartados) : L"", texto.substr(desde, fin - desde)});
        primera = false;
        if (fin == std::wstring::npos) break;
        desde = fin + 1;
      }
    };
    fila(T(TClave::Apartados, {cuenta(apartados.size())}));
    if (noTomados != 0) fila(T(TClave::ApartadosNoTomados, {cuenta(noTomados)}));
  }
  if (informe.lost.empty()) tablaSalida.Fila({T(TClave::EtiquetaPerdidos), T(TClave::PerdidosNinguno)});
  for (std::size_t i = 0; i < informe.lost.size(); ++i) {
    const store::LostRange& r = informe.lost[i];
    tablaSalida.Fila({i == 0 ? T(TClave::EtiquetaPerdidos) : L"",
                      T(TClave::PerdidoRango, {TextoClave(r.low, TClave::ClaveDesdeElPrincipio, idioma),
                                               TextoClave(r.high, TClave::ClaveHastaElFinal, idioma),
                                               std::to_wstring(r.page), TextoPerdida(r.reason, idioma)})});
  }
  // Complete means no lost range and no record outside the tree, taken or not. A damaged header
  // has its own row but does not change this result or the exit status.
  const bool todo = informe.lost.empty() && apartados.empty() && noTomados == 0;
  tablaSalida.Fila({T(TClave::EtiquetaResultado), T(todo ? TClave::ResultadoTodo : TClave::ResultadoParte)});
  std::wstring texto = tablaSalida.Texto();
  if (!apartados.empty()) {
    TTabla lista({T(TClave::EtiquetaApartados), L""});
    for (const std::wstring& programa : apartados) lista.Fila({L"  " + programa, T(TClave::ApartadoFila)});
    texto += L"\n" + lista.Texto();
  }
  salida += Utf8(texto);
  return todo ? SalidaBien : SalidaAviso;
}

}  // namespace Tarvik::Estado
