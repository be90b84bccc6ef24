// list: what importing a list would do, line by line, as a table or JSON.
#include "tools/tarvik_estado/orden.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/lista_control_manager.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "tools/tarvik_estado/lista.h"
#include "tools/tarvik_estado/salida.h"
#include "tools/tarvik_estado/textos.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;

// Shows what importing a list would do to a control file, line by line. ComandoList loads the
// list's bytes once, reads the control file if one is given, and hands TRecorridoLista a way to
// open the lines, a lookup by key and the number of stored records. Constructing that object makes
// the first pass, which decides each line and yields the totals; Recorrer then goes over the lines
// again for output. JSON takes one such pass, the table up to two, rows and then warnings. The
// helpers only put decided lines into words.
std::wstring TextoCodificacion(Maintenance::TCodificacion codificacion, TIdioma idioma) {
  switch (codificacion) {
    case Maintenance::TCodificacion::Utf8: return Texto(idioma, TClave::CodificacionUtf8);
    case Maintenance::TCodificacion::Utf16Le: return Texto(idioma, TClave::CodificacionUtf16Le);
    case Maintenance::TCodificacion::Utf16Be: return Texto(idioma, TClave::CodificacionUtf16Be);
    // Leaves the switch for the return below, so the function has a result for a value outside the
    // enum too.
    case Maintenance::TCodificacion::Ansi: break;
  }
  return Texto(idioma, TClave::CodificacionAnsi);
}

std::wstring TextoCambios(const TLineaLista& linea, TIdioma idioma) {
  std::wstring texto;
  // A change with c.antes set reads as old value to new value; without it, only the new value is
  // given.
  for (const TCambio& c : linea.cambios)
    texto += (texto.empty() ? L"" : L", ") +
             (c.antes ? Texto(idioma, TClave::CambioDe, {Texto(idioma, c.etiqueta), c.antesVisible, c.despuesVisible})
                      : Texto(idioma, TClave::CambioNuevo, {Texto(idioma, c.etiqueta), c.despuesVisible}));
  // Only a rewritten line says that nothing changed. Other results stay empty here, which lets
  // TextoLinea join the note without a stray separator.
  if (texto.empty() && linea.resultado == TResultadoLinea::Reescrita) texto = Texto(idioma, TClave::SinCambios);
  return texto;
}

std::wstring TextoBorrado(const TLineaLista& linea, TIdioma idioma) {
  // borraArchivo has three states. No value means that deletion does not arise for this line and
  // nothing is said; true names the file that goes; false is split below by whether there is a
  // file name to show.
  if (!linea.borraArchivo) return L"";
  if (*linea.borraArchivo) return Texto(idioma, TClave::BorraArchivo, {linea.archivo});
  if (linea.archivo.empty()) return Texto(idioma, TClave::NoBorraFuera);
  return Texto(idioma, TClave::NoHayArchivo, {linea.archivo});
}

// What the table says of one line.
std::wstring TextoLinea(const TLineaLista& linea, const TRecorridoLista& s, TIdioma idioma) {
  std::wstring texto;
  // The cases that return give the whole text, with no deletion added and the note used only by
  // the stopped line. The cases that break go on to have both appended.
  switch (linea.resultado) {
    case TResultadoLinea::Saltada: texto = Texto(idioma, TClave::LineaEnBlanco); break;
    case TResultadoLinea::Eliminada: texto = Texto(idioma, TClave::RegistroSeVa); break;
    case TResultadoLinea::Detenida: return Texto(idioma, TClave::ImportacionSeDetiene, {linea.nota});
    // Relies on Detenida() holding a line number whenever a line has this result.
    case TResultadoLinea::NoAlcanzada: return Texto(idioma, TClave::LineaNoAlcanzada, {std::to_wstring(*s.Detenida())});
    case TResultadoLinea::NoLeida: return Texto(idioma, TClave::LineaNoLeida);
    default: texto = TextoCambios(linea, idioma); break;
  }
  // Empty parts are skipped and "; " goes in only after existing text: changes "A", no note and
  // deletion "B" give "A; B".
  for (const std::wstring& parte : {linea.nota, TextoBorrado(linea, idioma)})
    if (!parte.empty()) texto += (texto.empty() ? L"" : L"; ") + parte;
  return texto;
}

std::wstring TextoResultadoLista(const TRecorridoLista& s, const TFecha& hoy, TIdioma idioma) {
  // The order of the tests matters: an empty list and one that cannot be imported get their own
  // sentence before any counts are built.
  if (s.Lineas() == 0) return Texto(idioma, TClave::ListaSinLineas);
  if (!s.Importable()) return Texto(idioma, TClave::ListaPrimeraEnBlanco);
  const auto n = [&s](TResultadoLinea r) { return s.Cuenta(r); };
  std::wstring texto = TextoCuenta(idioma, n(TResultadoLinea::Agregada), TClave::AgregadoUno, TClave::AgregadoVarios) +
                       L", " +
                       TextoCuenta(idioma, n(TResultadoLinea::Reescrita), TClave::ReescritoUno, TClave::ReescritoVarios) +
                       L", " +
                       TextoCuenta(idioma, n(TResultadoLinea::Eliminada), TClave::EliminadoUno, TClave::EliminadoVarios);
  // Absent and rejected entries are added together, as both leave the records as they were: 2 and
  // 1 read as 3. A zero total is left out, unlike the three counts above.
  if (const std::size_t otras = n(TResultadoLinea::Ausente) + n(TResultadoLinea::Rechazada))
    texto += L", " + TextoCuenta(idioma, otras, TClave::EntradaSinCambioUno, TClave::EntradaSinCambioVarios);
  if (const std::size_t saltadas = n(TResultadoLinea::Saltada))
    texto += L", " + TextoCuenta(idioma, saltadas, TClave::BlancaSaltadaUno, TClave::BlancaSaltadaVarios);
  if (s.Detenida()) {
    const std::size_t aplicadas = *s.Detenida() - 1;
    return Texto(idioma, TClave::ListaDetenida,
                 {std::to_wstring(*s.Detenida()),
                  aplicadas == 0   ? Texto(idioma, TClave::NadaAplicado)
                  : aplicadas == 1 ? Texto(idioma, TClave::LineaUnoAplicada)
                                   : Texto(idioma, TClave::LineasAplicadas, {std::to_wstring(aplicadas)})});
  }
  // Reached only when the list runs to its end, so a stopped list never reports a stamp. With no
  // records left there is nothing to put the date on.
  if (s.RegistrosDespues() == 0) return Texto(idioma, TClave::NadaQueSellar, {texto});
  if (s.RegistrosDespues() == 1) return Texto(idioma, TClave::SelladoUno, {texto, TextoFecha(hoy)});
  return Texto(idioma, TClave::SelladoTodos, {texto, TextoFecha(hoy), std::to_wstring(s.RegistrosDespues())});
}

std::optional<std::wstring> Opcional(const std::wstring& texto) {
  // Lets an empty text go out as JSON null instead of "".
  return texto.empty() ? std::nullopt : std::optional<std::wstring>(texto);
}

TObjetoJson JsonLinea(const TLineaLista& l, const std::wstring& lista) {
  TObjetoJson o;
  o.Texto("list", lista).Numero("line", static_cast<long long>(l.numero)).Texto("text", l.texto);
  o.Texto("action", NombreResultado(l.resultado));
  // Added and rewritten lines are the ones whose record would be written; the raw fields below are
  // shown for these alone.
  const bool escrita = l.resultado == TResultadoLinea::Agregada || l.resultado == TResultadoLinea::Reescrita;
  // May be null for a line without a record, so each use below is guarded by r or by escrita.
  const TRegistroControlMetrica* r = l.registro ? &*l.registro : nullptr;
  o.TextoONulo("program", Opcional(l.programa))
      .TextoONulo("key", r ? std::optional<std::wstring>(Scheduling::CampoPrograma(*r)) : std::nullopt);
  // True for removed and rewritten lines, false for added and absent ones, and null for the other
  // results, where no answer is given.
  if (l.resultado == TResultadoLinea::Eliminada || l.resultado == TResultadoLinea::Ausente || escrita)
    o.Logico("record_found", l.resultado == TResultadoLinea::Eliminada || l.resultado == TResultadoLinea::Reescrita);
  else
    o.TextoONulo("record_found", std::nullopt);
  std::vector<TObjetoJson> cambios;
  for (const TCambio& c : l.cambios) {
    TObjetoJson cambio;
    cambio.Texto("field", c.campo).TextoONulo("from", c.antes).Texto("to", c.despues);
    cambios.push_back(cambio);
  }
  o.Objetos("changes", cambios);
  // Raw slices of the record, by offset and width in bytes. The widths are written by hand and
  // must follow the record's layout; end_stored takes 8 bytes starting at FechaFinEnvioAnio.
  const struct {
    const char* nombre;
    std::size_t desde, ancho;
  } campos[] = {{"kind", offsetof(TRegistroControlMetrica, TipoPeriodicidad), 2},
                {"period", offsetof(TRegistroControlMetrica, Periodicidad), 20},
                {"end_stored", offsetof(TRegistroControlMetrica, FechaFinEnvioAnio), 8},
                {"location", offsetof(TRegistroControlMetrica, Localizacion), 2},
                {"flag", offsetof(TRegistroControlMetrica, EjecucionMet), 1},
                {"computer", offsetof(TRegistroControlMetrica, NombreMaquina), 50}};
  // The conditional keeps r from being dereferenced unless escrita holds, which in turn needs
  // l.registro to be set for added and rewritten lines.
  for (const auto& c : campos)
    o.TextoONulo(c.nombre, escrita ? std::optional<std::wstring>(Crudo(reinterpret_cast<const char*>(r) + c.desde, c.ancho))
                                   : std::nullopt);
  o.TextoONulo("program_file", Opcional(l.archivo));
  // Keeps the three states apart: true, false, and null when deletion does not arise.
  if (l.borraArchivo)
    o.Logico("deletes_file", *l.borraArchivo);
  else
    o.TextoONulo("deletes_file", std::nullopt);
  return o.TextoONulo("note", Opcional(l.nota)).Textos("warnings", l.avisos);
}

}  // namespace

int ComandoList(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  // Affects the report only: errors thrown below use orden.idioma even with JSON.
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  TContextoLista contexto;
  contexto.estado.hoy = Hoy(orden, entorno);
  // May be empty at this point; a control file given as the second argument can still fill it in
  // below.
  contexto.estado.rutaPrograma = CarpetaDada(orden, entorno);
  contexto.estado.existeArchivo = entorno.existeArchivo;
  contexto.estado.idioma = idioma;
  contexto.estado.conRejilla = false;  // the warnings need no grid, and it is most of a record's cost
  contexto.nombreMaquina = entorno.nombreMaquina;
  contexto.archivoABorrar = entorno.archivoABorrar;

  const std::wstring& rutaLista = orden.posiciones[0];
  ExigirArchivo(rutaLista, entorno, orden.idioma);
  // Tested before the read so that a missing list and an unreadable one give different messages.
  if (!entorno.existeArchivo(rutaLista)) throw TFallo(rutaLista + L": " + Texto(orden.idioma, TClave::EstadoNoExiste));
  const std::optional<std::string> bytes = entorno.leerArchivo(rutaLista);
  if (!bytes) throw TFallo(rutaLista + L": " + Texto(orden.idioma, TClave::ListaIlegible));
  // Decided on the size in bytes, before any line is decoded.
  if (Maintenance::ListaDemasiadoGrande(bytes->size())) {
    // Tarvik leaves such a list unread: there are no lines to show.
    const std::wstring resultado = Texto(idioma, TClave::ListaDemasiadoGrande,
                                         {std::to_wstring(bytes->size()), std::to_wstring(Maintenance::LimiteLista)});
    if (orden.json) {
      salida += TObjetoJson()
                    .Texto("list", rutaLista)
                    .Texto("result", L"too_large")
                    .Numero("bytes", static_cast<long long>(bytes->size()))
                    .Numero("limit", static_cast<long long>(Maintenance::LimiteLista))
                    .Linea();
    } else {
      TTabla cabecera({Texto(idioma, TClave::EtiquetaLista), rutaLista});
      cabecera.Fila({Texto(idioma, TClave::EtiquetaResultado), resultado});
      salida += Utf8(cabecera.Texto());
    }
    // A list that is too large is a result with the warning code, not a thrown error.
    return SalidaAviso;
  }
  // The list is read once: every pass goes over the same bytes, whatever happens to the file.
  const std::string_view texto = *bytes;
  // Each call starts a new reader at the first line, which is what makes repeated passes possible.
  // The reader is shared, so copies of the returned function advance the same position.
  const TRecorridoLista::TAbrirLineas abrir = [texto] {
    auto lector = std::make_shared<Maintenance::TLectorLista>(Maintenance::FuenteEnMemoria(texto));
    return Maintenance::TSiguienteLinea([lector](std::wstring& linea) { return lector->Siguiente(linea); });
  };

  std::wstring archivoTexto = Texto(idioma, TClave::ArchivoNoDado), archivo, lineaTexto;
  std::unique_ptr<TControlAbierto> control;
  std::size_t guardados = 0;
  if (orden.posiciones.size() > 1) {
    const TObjetivo objetivo = Resolver(orden.posiciones[1], entorno, contexto.estado.rutaPrograma, orden.idioma);
    archivo = objetivo.archivo;
    if (objetivo.primerArgumento) {
      // A folder given by the user wins; the tool's own folder is only the fallback. This has to
      // happen before s is constructed, since the first pass uses contexto.
      if (contexto.estado.rutaPrograma.empty()) contexto.estado.rutaPrograma = entorno.carpetaHerramienta;
      contexto.estado.rutaParametro = objetivo.rutaParametro;
      contexto.estado.rutaPadre = objetivo.rutaPadre;
      lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro, idioma);
    }
    // Before the first import there is no control file: the import creates it.
    if (objetivo.primerArgumento && !entorno.existeArchivo(objetivo.archivo)) {
      // control stays null and guardados 0, so the list is judged against an empty control file.
      archivoTexto = Texto(idioma, TClave::ArchivoAunNo, {archivo});
    } else {
      control = std::make_unique<TControlAbierto>(objetivo.archivo, entorno, orden.idioma);
      // Walks the whole file just to count its records; the total is the starting figure handed to
      // TRecorridoLista.
      control->Recorrer([&guardados](const TRegistroControlMetrica&) { ++guardados; });
      archivoTexto = archivo + L", " + TextoCuenta(idioma, guardados, TClave::RegistroUno, TClave::RegistroVarios);
      if (control->Recuperacion()) archivoTexto = Texto(idioma, TClave::ArchivoRecuperacion, {archivoTexto});
    }
  }
  // Still empty when no control file was given or when it was not resolved as a first argument.
  if (lineaTexto.empty()) lineaTexto = Texto(idioma, TClave::LineaDeCadaNombreLista);

  const auto T = [idioma](TClave clave, std::initializer_list<std::wstring> valores = {}) {
    return Texto(idioma, clave, valores);
  };
  // Without an open control file every key is reported as not found. control is captured by
  // reference, so it must stay alive as long as s makes passes.
  const auto buscar = [&control](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
    return control ? control->Buscar(clave) : std::nullopt;
  };
  // The table's first three columns are known once the first pass decides each line; the
  // last is never padded.
  TTabla tabla({T(TClave::ColNumeroLinea), T(TClave::ColAccion), T(TClave::ColPrograma), T(TClave::ColQue)});
  // Must produce the same three cells as the rows written later, or the columns would not line up.
  const auto medir = [&](const TLineaLista& l) {
    tabla.Medir({std::to_wstring(l.numero), TextoAccion(l.resultado, idioma), MostrarTexto(l.programa)});
  };
  // JSON has no columns to measure, so it passes an empty callback.
  const TRecorridoLista s(abrir, buscar, guardados, contexto, orden.json ? TRecorridoLista::TCadaLinea() : medir);
  std::size_t avisos = 0;
  // Captures avisos by reference, so call it only after a pass has added up the warnings; earlier
  // it would see 0 and could return SalidaBien for a list that has some.
  const auto codigo = [&] { return !s.Importable() || s.Detenida() || avisos > 0 ? SalidaAviso : SalidaBien; };

  if (orden.json) {
    // The only pass JSON makes here: it writes each line and counts its warnings, so the summary
    // with the total has to follow it.
    s.Recorrer([&](const TLineaLista& l) {
      avisos += l.avisos.size();
      salida += JsonLinea(l, rutaLista).Linea();
    });
    TObjetoJson resumen;
    resumen.Texto("list", rutaLista)
        .TextoONulo("control_file", Opcional(archivo))
        .Texto("today", TextoFecha(contexto.estado.hoy))
        .Texto("result", !s.Importable() ? L"nothing" : s.Detenida() ? L"stops" : L"imports")
        .Numero("lines", static_cast<long long>(s.Lineas()));
    if (s.Detenida())
      resumen.Numero("stop_line", static_cast<long long>(*s.Detenida()));
    else
      resumen.TextoONulo("stop_line", std::nullopt);
    salida += resumen.Logico("stamped", s.Sellada())
                  .Numero("records_after", static_cast<long long>(s.RegistrosDespues()))
                  .Numero("warnings", static_cast<long long>(avisos))
                  .Linea();
    return codigo();
  }

  TTabla cabecera({T(TClave::EtiquetaLista), rutaLista});
  // The number of lines is already known from the first pass, which lets the header come before
  // the rows.
  cabecera.Fila({T(TClave::EtiquetaCodificacion), TextoCodificacion(Maintenance::CodificacionLista(*bytes), idioma) + L"; " +
                                                      TextoCuenta(idioma, s.Lineas(), TClave::LineaUno, TClave::LineaVarios)});
  cabecera.Fila({T(TClave::EtiquetaArchivoControl), archivoTexto});
  cabecera.Fila({T(TClave::EtiquetaHoy), TextoDia(contexto.estado.hoy, idioma)});
  cabecera.Fila({T(TClave::EtiquetaLinea), lineaTexto});
  cabecera.Fila({T(TClave::EtiquetaCarpetaProgramas), contexto.estado.rutaPrograma.empty()
                                                          ? T(TClave::CarpetaProgramasNoDadaLista)
                                                          : contexto.estado.rutaPrograma});
  cabecera.Fila({T(TClave::EtiquetaMaquina), entorno.nombreMaquina
                                                 ? T(TClave::MaquinaEscrita, {Metodos::Recortar(*entorno.nombreMaquina)})
                                                 : T(TClave::MaquinaNoSabida)});
  cabecera.Fila({T(TClave::EtiquetaResultado), TextoResultadoLista(s, contexto.estado.hoy, idioma)});
  salida += cabecera.Texto();

  // The rows as each line is made again; the warnings measured on the way and written by a
  // last pass, so that no line is kept.
  TTabla lista({T(TClave::EtiquetaAvisos), L"", L""});
  // Builds the cells of each warning in one place, so that the measuring pass and the writing pass
  // handle identical text.
  const auto avisosDe = [&](const TLineaLista& l, auto&& hacer) {
    for (const std::wstring& aviso : l.avisos)
      hacer(std::vector<std::wstring>{L"  " + T(TClave::AvisoEnLinea, {std::to_wstring(l.numero)}), MostrarTexto(l.programa), aviso});
  };
  // A list without lines gets the header alone, with no column titles.
  if (s.Lineas() > 0) {
    salida += L"\n" + tabla.Titulos();
    s.Recorrer([&](const TLineaLista& l) {
      salida += tabla.Linea({std::to_wstring(l.numero), TextoAccion(l.resultado, idioma), MostrarTexto(l.programa),
                             TextoLinea(l, s, idioma)});
      avisos += l.avisos.size();
      // Only measures: the warnings' titles and rows can be padded once every one of them has been
      // seen.
      avisosDe(l, [&](const std::vector<std::wstring>& f) { lista.Medir(f); });
    });
  }
  if (avisos > 0) {
    salida += L"\n" + lista.Titulos();
    // Goes over the lines again to write the warnings, without adding to avisos, which would count
    // them twice.
    s.Recorrer([&](const TLineaLista& l) { avisosDe(l, [&](const std::vector<std::wstring>& f) { salida += lista.Linea(f); }); });
  }
  return codigo();
}

}  // namespace Tarvik::Estado
