// status: what a run would do with each record, as a table (with a grid of days) or JSON.
#include "tools/tarvik_estado/orden.h"

#include <optional>
#include <string>
#include <vector>

#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;

// The message number is added only when there is one; 0 means that the reason stands alone.
std::wstring TextoHoy(const TEstado& e, TIdioma idioma) {
  if (e.iniciaHoy) return Texto(idioma, TClave::HoyInicia);
  if (e.mensaje == 0) return Texto(idioma, TClave::HoyNo, {e.motivo});
  return Texto(idioma, TClave::HoyNoMensaje, {e.motivo, std::to_wstring(e.mensaje)});
}

// The order of the tests matters: a record of another line gets a dash before its dates are looked
// at, and proxima must be known to hold a date before it is compared with today.
std::wstring TextoProxima(const TEstado& e, const TFecha& hoy, TIdioma idioma) {
  if (e.decision == Scheduling::TDecision::OtraLinea) return L"-";
  if (!e.proxima) return Texto(idioma, TClave::ProximaNunca, {e.nunca});
  if (e.proxima->Valor() == hoy.Valor()) return Texto(idioma, TClave::ProximaHoy);
  return TextoFecha(*e.proxima);
}

// The array references fix the lengths at 4, 2 and 2, so a field of another size does not compile.
// A date that LeerFecha does not accept becomes null in the JSON; its raw characters still go out
// under the matching "_stored" name.
std::optional<std::wstring> FechaONulo(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]) {
  const auto fecha = Scheduling::LeerFecha(anio, mes, dia);
  if (!fecha) return std::nullopt;
  return TextoFecha(*fecha);
}

// One record as one JSON object. Values that may be absent are written as null and not left out,
// so each record has the same names; "grid" is the exception, present only when asked for. The 8
// characters read from each year field run on through the month and day that follow it (4 + 2 +
// 2), so the three must stay together in the record.
TObjetoJson JsonRegistro(const TEstado& e, const std::wstring& archivo, const TFecha& hoy, bool rejilla,
                         bool recuperacion) {
  const TRegistroControlMetrica& r = e.registro;
  TObjetoJson o;
  o.Texto("file", archivo)
      .Logico("recovery_pending", recuperacion)
      .Texto("today", TextoFecha(hoy))
      .Texto("program", Scheduling::NombrePrograma(r))
      .Texto("program_field", Scheduling::CampoPrograma(r))
      .TextoONulo("line", e.linea.empty() ? std::nullopt : std::optional<std::wstring>(e.linea))
      .Texto("kind", Crudo(r.TipoPeriodicidad, 2))
      .Texto("period", Crudo(r.Periodicidad, 20))
      .TextoONulo("end", FechaONulo(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia))
      .Texto("end_stored", Crudo(r.FechaFinEnvioAnio, 8))
      .Texto("location", Crudo(r.Localizacion, 2))
      .TextoONulo("folder", e.carpeta.empty() ? std::nullopt : std::optional<std::wstring>(e.carpeta))
      .TextoONulo("last_send", FechaONulo(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia))
      .Texto("last_send_stored", Crudo(r.FechaUltEnvioAnio, 8))
      .TextoONulo("package", FechaONulo(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia))
      .Texto("package_stored", Crudo(r.FechaActPaqteAnio, 8))
      .Texto("computer", Metodos::Recortar(Crudo(r.NombreMaquina, 50)))
      .Logico("starts_today", e.iniciaHoy)
      .TextoONulo("reason", e.iniciaHoy ? std::nullopt : std::optional<std::wstring>(e.motivo));
  // Numero has no null form here, so a missing message goes through TextoONulo under the same
  // name.
  if (e.mensaje != 0)
    o.Numero("message", e.mensaje);
  else
    o.TextoONulo("message", std::nullopt);
  // Three answers: true, false, or null when the decision did not look for the file. The test is
  // on the optional itself, not on the value in it.
  if (e.archivoExiste)
    o.Logico("program_file_found", *e.archivoExiste);
  else
    o.TextoONulo("program_file_found", std::nullopt);
  // At most one of "next_due" and "never" has a value. Both are null for a record of another line
  // that has no next date.
  o.TextoONulo("next_due", e.proxima ? std::optional<std::wstring>(TextoFecha(*e.proxima)) : std::nullopt)
      .TextoONulo("never", e.proxima || e.decision == Scheduling::TDecision::OtraLinea
                               ? std::nullopt
                               : std::optional<std::wstring>(e.nunca))
      .Textos("warnings", e.avisos);
  // A record of another line keeps the name "grid" with an empty text, so a reader can count on it
  // whenever the grid was asked for.
  if (rejilla) o.Texto("grid", e.decision == Scheduling::TDecision::OtraLinea ? L"" : e.rejilla);
  return o;
}

}  // namespace

int ComandoStatus(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  // JSON is in English whatever the user's language, so that programs can read its texts. Failures
  // go to a person, so the throws below use orden.idioma and not this one.
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  TContexto contexto;
  contexto.hoy = Hoy(orden, entorno);
  contexto.rutaPrograma = CarpetaDada(orden, entorno);
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, contexto.rutaPrograma, orden.idioma);
  // This comes after Resolver, which must get the folder as it was given. Only a first argument
  // falls back to the tool's own folder; for a plain control file the folder stays empty and the
  // heading says that it was not given.
  if (objetivo.primerArgumento && contexto.rutaPrograma.empty()) contexto.rutaPrograma = entorno.carpetaHerramienta;
  contexto.rutaPadre = objetivo.rutaPadre;
  contexto.existeArchivo = entorno.existeArchivo;
  contexto.idioma = idioma;

  std::wstring lineaTexto;
  if (auto l = orden.valores.find(L"--line"); l != orden.valores.end()) {
    // A first argument already names its lines, so a second source is refused instead of one
    // silently winning.
    if (objetivo.primerArgumento) throw TFallo(Texto(orden.idioma, TClave::LineaYaNombrada));
    // A value that names no line is refused here, before the control file is opened.
    if (Scheduling::LineasNombradas(l->second).empty())
      throw TFallo(Texto(orden.idioma, TClave::LineaNoNombra, {l->second}));
    contexto.rutaParametro = l->second;
    lineaTexto = Texto(idioma, TClave::LineaDada, {TextoLineas(l->second)});
  } else if (objetivo.primerArgumento) {
    contexto.rutaParametro = objetivo.rutaParametro;
    lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro, idioma);
  } else {
    // rutaParametro stays empty in this case, and the heading explains that the line is taken from
    // each name.
    lineaTexto = Texto(idioma, TClave::LineaDeCadaNombre);
  }

  const TControlAbierto control(objetivo.archivo, entorno, orden.idioma);
  const auto T = [idioma](TClave clave, std::initializer_list<std::wstring> valores = {}) {
    return Texto(idioma, clave, valores);
  };
  // The cells of one row, in the order of the headings given to tabla below. Both the measuring
  // pass and the printing pass use it, so the widths measured are those of the text printed.
  const auto celdas = [&](const TEstado& e) -> std::vector<std::wstring> {
    const TRegistroControlMetrica& r = e.registro;
    return {MostrarCampo(r.ProgramaMetrica, 20), e.linea.empty() ? L"-" : e.linea,
            MostrarCampo(r.TipoPeriodicidad, 2), MostrarCampo(r.Periodicidad, 20),
            MostrarFecha(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia),
            T(Scheduling::EnCarpetaPadre(r) ? TClave::UbicacionPadre : TClave::UbicacionPrograma),
            MostrarFecha(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia), TextoHoy(e, idioma),
            TextoProxima(e, contexto.hoy, idioma), MostrarFecha(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia),
            MostrarCampo(r.NombreMaquina, 50)};
  };
  // No record is kept: each pass reads the file again and asks the decision again, so that
  // memory stays flat however many records the file holds.
  const auto cadaEstado = [&](auto&& hacer, bool conRejilla = false) {
    TContexto paso = contexto;
    paso.conRejilla = conRejilla;
    control.Recorrer([&](const TRegistroControlMetrica& registro) { hacer(Evaluar(registro, paso)); });
  };

  std::size_t registros = 0, conAvisos = 0;
  int inician = 0;
  if (orden.json) {
    // A single pass is enough, as there are no widths to measure. Each line goes out as its record
    // is read, so the counts can only come in the closing line.
    cadaEstado([&](const TEstado& e) {
      ++registros;
      inician += e.iniciaHoy;
      conAvisos += !e.avisos.empty();
      salida += JsonRegistro(e, objetivo.archivo, contexto.hoy, orden.rejilla, control.Recuperacion()).Linea();
    }, orden.rejilla);
    // A last line, as the list's: an empty file still answers.
    salida += TObjetoJson()
                  .Texto("file", objetivo.archivo)
                  .Logico("recovery_pending", control.Recuperacion())
                  .Texto("today", TextoFecha(contexto.hoy))
                  .Numero("records", static_cast<long long>(registros))
                  .Numero("starting_today", inician)
                  .Numero("with_warnings", static_cast<long long>(conAvisos))
                  .Linea();
    // A pending recovery is enough for SalidaAviso, even with no warnings and no records.
    return conAvisos > 0 || control.Recuperacion() ? SalidaAviso : SalidaBien;
  }

  // The first pass only measures and counts.
  TTabla tabla({T(TClave::ColPrograma), T(TClave::ColLinea), T(TClave::ColTipo), T(TClave::ColPeriodo),
                T(TClave::ColFin), T(TClave::ColUbicacion), T(TClave::ColUltimoEnvio), T(TClave::ColHoy),
                T(TClave::ColProxima), T(TClave::ColPaquete), T(TClave::ColMaquina)});
  TTabla lista({T(TClave::EtiquetaAvisos), L""});
  const int cuantos = DiasEnRejilla(contexto.hoy);
  // The grid has two heading rows: a label and the weekday letters, then an empty cell and the day
  // numbers. Each has 1 + cuantos cells, so with 7 days both have 8.
  std::vector<std::wstring> letras = {TextoCuenta(idioma, cuantos, TClave::ProximoDia, TClave::ProximosDias)},
                            dias = {L""};
  for (int i = 0; i < cuantos; ++i) {
    TFecha dia = contexto.hoy;
    // The date is moved by adding whole days to its value, which carries it over the end of a
    // month; i = 0 is today.
    dia.fValor += i;
    letras.push_back(Scheduling::LetraDiaSemana(dia));
    dias.push_back(dia.DiaTexto());
  }
  TTabla rejilla(letras);
  rejilla.Fila(dias);
  // The widths must be known before the first row is printed, and the heading needs the counts, so
  // nothing is written to salida until this pass ends. A file that fails during it leaves no half
  // table.
  cadaEstado([&](const TEstado& e) {
    ++registros;
    inician += e.iniciaHoy;
    conAvisos += !e.avisos.empty();
    tabla.Medir(celdas(e));
    const std::wstring programa = MostrarCampo(e.registro.ProgramaMetrica, 20);
    for (const std::wstring& aviso : e.avisos) lista.Medir({L"  " + programa, aviso});
    // Only the name is measured: each day takes a single mark, and its column already has the
    // heading cells. Records of another line are left out here and again when the grid is printed.
    if (e.decision != Scheduling::TDecision::OtraLinea) rejilla.Medir({programa});
  });

  TTabla cabecera({T(TClave::EtiquetaArchivoControl), objetivo.archivo});
  cabecera.Fila(FilaLectura(objetivo.archivo, entorno, idioma));
  cabecera.Fila({T(TClave::EtiquetaHoy), TextoDia(contexto.hoy, idioma)});
  cabecera.Fila({T(TClave::EtiquetaLinea), lineaTexto});
  cabecera.Fila({T(TClave::EtiquetaCarpetaProgramas),
                 contexto.rutaPrograma.empty() ? T(TClave::CarpetaProgramasNoDada) : contexto.rutaPrograma});
  cabecera.Fila({T(TClave::EtiquetaCarpetaPadre),
                 contexto.rutaPadre.empty() ? T(TClave::CarpetaPadreNoSabida) : contexto.rutaPadre});
  // The wording depends on whether the day is the real today or one chosen with --today.
  cabecera.Fila({T(TClave::EtiquetaRegistros),
                 contexto.hoy.Valor() == entorno.hoy.Valor()
                     ? T(TClave::RegistrosHoy, {std::to_wstring(registros), std::to_wstring(inician)})
                     : T(TClave::RegistrosEnDia,
                         {std::to_wstring(registros), TextoFecha(contexto.hoy), std::to_wstring(inician)})});
  if (control.Recuperacion()) cabecera.Fila({T(TClave::EtiquetaRecuperacion), T(TClave::RecuperacionLectura)});
  salida += cabecera.Texto() + L"\n";

  if (registros == 0) {
    salida += T(TClave::SinRegistros) + L"\n";
  } else {
    salida += tabla.Titulos();
    cadaEstado([&](const TEstado& e) { salida += tabla.Linea(celdas(e)); });
  }
  // The warnings are read again in a pass of their own because they go below the whole table. A
  // record with three warnings gives three rows, each with its name.
  if (conAvisos > 0) {
    salida += L"\n" + lista.Titulos();
    cadaEstado([&](const TEstado& e) {
      for (const std::wstring& aviso : e.avisos)
        salida += lista.Linea({L"  " + MostrarCampo(e.registro.ProgramaMetrica, 20), aviso});
    });
  }
  if (orden.rejilla && registros > 0) {
    // Texto prints the headings with the row of day numbers held in the table; the records' rows
    // are then made one by one with Linea and are not held.
    salida += L"\n" + rejilla.Texto();
    cadaEstado([&](const TEstado& e) {
      if (e.decision == Scheduling::TDecision::OtraLinea) return;
      std::vector<std::wstring> fila = {MostrarCampo(e.registro.ProgramaMetrica, 20)};
      // One mark per day becomes one cell, so the marks line up under the cells built in letras
      // and dias.
      for (wchar_t marca : e.rejilla) fila.push_back(std::wstring(1, marca));
      salida += rejilla.Linea(fila);
    }, true);
    salida += T(TClave::LeyendaRejilla) + L"\n";
  }
  salida += L"\n" + T(TClave::LeyendaTipos) + L"\n";
  return conAvisos > 0 || control.Recuperacion() ? SalidaAviso : SalidaBien;
}

}  // namespace Tarvik::Estado
