// dump: every record of the control file as one JSON line, after a line of the file's own
// settings (volcado.h gives the form). Read-only, through the store's read-only open, as the
// other commands read.
#include "tools/tarvik_estado/orden.h"

#include <memory>

#include "store/engine/table.h"
#include "tools/tarvik_estado/volcado.h"

namespace Tarvik::Estado {

int ComandoDump(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, entorno.carpetaHerramienta, orden.idioma);
  // Damage is refused as status refuses it: recover is the command for a damaged file.
  const store::CheckReport informe = ComprobarControl(objetivo.archivo, entorno, orden.idioma);
  std::unique_ptr<store::Table> tabla;
  store::Status estado = store::Table::Open(store::DefaultFileSystem(), entorno.rutaAlmacen(objetivo.archivo), true,
                                            false, &tabla, EsperaBloqueoMs);
  if (estado != store::kOk) throw TFallo(objetivo.archivo + L": " + TextoEstado(estado, orden.idioma));
  salida += LineaAjustes(objetivo.archivo, informe.layout);
  TRegistroControlMetrica registro;
  store::Table::Cursor cursor;
  std::size_t numero = 0;
  for (estado = tabla->GetFirst(cursor, reinterpret_cast<std::uint8_t*>(&registro)); estado == store::kOk;
       estado = tabla->GetNext(cursor, reinterpret_cast<std::uint8_t*>(&registro)))
    salida += LineaRegistro(++numero, registro);
  if (estado != store::kEndOfFile) throw TFallo(objetivo.archivo + L": " + TextoEstado(estado, orden.idioma));
  return SalidaBien;
}

}  // namespace Tarvik::Estado
