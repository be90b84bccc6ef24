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

std::wstring TextoHoy(const TEstado& e) {
  if (e.iniciaHoy) return L"start";
  if (e.mensaje == 0) return L"no: " + e.motivo;
  return L"no: " + e.motivo + L" (" + std::to_wstring(e.mensaje) + L")";
}

std::wstring TextoProxima(const TEstado& e, const TFecha& hoy) {
  if (e.decision == Scheduling::TDecision::OtraLinea) return L"-";
  if (!e.proxima) return L"never: " + e.nunca;
  if (e.proxima->Valor() == hoy.Valor()) return L"today";
  return TextoFecha(*e.proxima);
}

std::optional<std::wstring> FechaONulo(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]) {
  const auto fecha = Scheduling::LeerFecha(anio, mes, dia);
  if (!fecha) return std::nullopt;
  return TextoFecha(*fecha);
}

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
  if (e.mensaje != 0)
    o.Numero("message", e.mensaje);
  else
    o.TextoONulo("message", std::nullopt);
  if (e.archivoExiste)
    o.Logico("program_file_found", *e.archivoExiste);
  else
    o.TextoONulo("program_file_found", std::nullopt);
  o.TextoONulo("next_due", e.proxima ? std::optional<std::wstring>(TextoFecha(*e.proxima)) : std::nullopt)
      .TextoONulo("never", e.proxima || e.decision == Scheduling::TDecision::OtraLinea
                               ? std::nullopt
                               : std::optional<std::wstring>(e.nunca))
      .Textos("warnings", e.avisos);
  if (rejilla) o.Texto("grid", e.decision == Scheduling::TDecision::OtraLinea ? L"" : e.rejilla);
  return o;
}

}  // namespace

int ComandoStatus(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  TContexto contexto;
  contexto.hoy = Hoy(orden, entorno);
  contexto.rutaPrograma = CarpetaDada(orden);
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, contexto.rutaPrograma, orden.idioma);
  if (objetivo.primerArgumento && contexto.rutaPrograma.empty()) contexto.rutaPrograma = entorno.carpetaHerramienta;
  contexto.rutaPadre = objetivo.rutaPadre;
  contexto.existeArchivo = entorno.existeArchivo;

  std::wstring lineaTexto;
  if (auto l = orden.valores.find(L"--line"); l != orden.valores.end()) {
    if (objetivo.primerArgumento) throw TFallo(L"--line: the first argument already names the product line");
    if (Scheduling::LineasNombradas(l->second).empty())
      throw TFallo(L"--line " + l->second + L": names no product line (VKJ, PQJ, WOMBEL)");
    contexto.rutaParametro = l->second;
    lineaTexto = TextoLineas(l->second) + L" (--line)";
  } else if (objetivo.primerArgumento) {
    contexto.rutaParametro = objetivo.rutaParametro;
    lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro, idioma);
  } else {
    lineaTexto = L"each program in the line its name names (no --line)";
  }

  const TControlLeido control = LeerControl(objetivo.archivo, entorno, orden.idioma);
  std::vector<TEstado> estados;
  for (const TRegistroControlMetrica& registro : control.registros) estados.push_back(Evaluar(registro, contexto));
  bool avisos = false;
  for (const TEstado& e : estados) avisos = avisos || !e.avisos.empty();

  if (orden.json) {
    for (const TEstado& e : estados) salida += JsonRegistro(e, objetivo.archivo, contexto.hoy, orden.rejilla, control.recuperacion).Linea();
    return avisos ? SalidaAviso : SalidaBien;
  }

  int inician = 0;
  for (const TEstado& e : estados) inician += e.iniciaHoy;
  std::wstring texto;
  TTabla cabecera({L"Control file", objetivo.archivo});
  cabecera.Fila(FilaLectura(objetivo.archivo, entorno, idioma));
  cabecera.Fila({L"Today", TextoDia(contexto.hoy, idioma)});
  cabecera.Fila({L"Product line", lineaTexto});
  cabecera.Fila({L"Program folder", contexto.rutaPrograma.empty()
                                        ? L"not given: program files not looked for (--program-folder)"
                                        : contexto.rutaPrograma});
  cabecera.Fila({L"Parent folder", contexto.rutaPadre.empty()
                                       ? L"not known: files of location 02 not looked for (give the first argument)"
                                       : contexto.rutaPadre});
  const std::wstring cuando = contexto.hoy.Valor() == entorno.hoy.Valor() ? L"today" : L"on " + TextoFecha(contexto.hoy);
  cabecera.Fila({L"Records", std::to_wstring(estados.size()) + L"; a run " + cuando + L" starts " + std::to_wstring(inician)});
  if (control.recuperacion)
    cabecera.Fila({L"Recovery", L"pending: the records as Tarvik's next open will leave them"});
  texto += cabecera.Texto() + L"\n";

  TTabla tabla({L"PROGRAM", L"LINE", L"KIND", L"PERIOD", L"END", L"LOCATION", L"LAST SEND", L"TODAY", L"NEXT",
                L"PACKAGE", L"COMPUTER"});
  for (const TEstado& e : estados) {
    const TRegistroControlMetrica& r = e.registro;
    tabla.Fila({MostrarCampo(r.ProgramaMetrica, 20), e.linea.empty() ? L"-" : e.linea,
                MostrarCampo(r.TipoPeriodicidad, 2), MostrarCampo(r.Periodicidad, 20),
                MostrarFecha(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia),
                Scheduling::EnCarpetaPadre(r) ? L"parent" : L"program",
                MostrarFecha(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia), TextoHoy(e),
                TextoProxima(e, contexto.hoy), MostrarFecha(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia),
                MostrarCampo(r.NombreMaquina, 50)});
  }
  texto += estados.empty() ? L"No records: a run starts nothing.\n" : tabla.Texto();

  if (avisos) {
    TTabla lista({L"Warnings", L""});
    for (const TEstado& e : estados)
      for (const std::wstring& aviso : e.avisos) lista.Fila({L"  " + MostrarCampo(e.registro.ProgramaMetrica, 20), aviso});
    texto += L"\n" + lista.Texto();
  }

  if (orden.rejilla && !estados.empty()) {
    std::vector<std::wstring> letras = {L"Next 14 days"}, dias = {L""};
    for (int i = 0; i < DiasRejilla; ++i) {
      TFecha dia = contexto.hoy;
      dia.fValor += i;
      letras.push_back(Scheduling::LetraDiaSemana(dia));
      dias.push_back(dia.DiaTexto());
    }
    TTabla rejilla(letras);
    rejilla.Fila(dias);
    for (const TEstado& e : estados) {
      if (e.decision == Scheduling::TDecision::OtraLinea) continue;
      std::vector<std::wstring> fila = {MostrarCampo(e.registro.ProgramaMetrica, 20)};
      for (wchar_t marca : e.rejilla) fila.push_back(std::wstring(1, marca));
      rejilla.Fila(fila);
    }
    texto += L"\n" + rejilla.Texto() + L"x: a run starts it (and stamps it); !: due, but it cannot start\n";
  }
  texto += L"\nKinds: 01 once, 02 every PERIOD days, 03 on the weekdays PERIOD names (D L M X J V S,\n"
           L"Sunday first), any other every run. Numbers in TODAY are Tarvik's diagnostic messages.\n";
  salida += Utf8(texto);
  return avisos ? SalidaAviso : SalidaBien;
}

}  // namespace Tarvik::Estado
