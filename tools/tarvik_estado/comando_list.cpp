// list: what importing a list would do, line by line, as a table or JSON.
#include "tools/tarvik_estado/orden.h"

#include <algorithm>
#include <cstddef>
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

std::wstring TextoCodificacion(Maintenance::TCodificacion codificacion) {
  switch (codificacion) {
    case Maintenance::TCodificacion::Utf8: return L"UTF-8 (byte-order mark)";
    case Maintenance::TCodificacion::Utf16Le: return L"UTF-16 little-endian (byte-order mark)";
    case Maintenance::TCodificacion::Utf16Be: return L"UTF-16 big-endian (byte-order mark)";
    case Maintenance::TCodificacion::Ansi: break;
  }
  return L"the ANSI code page (no byte-order mark)";
}

std::wstring TextoCambios(const TLineaLista& linea) {
  std::wstring texto;
  for (const TCambio& c : linea.cambios)
    texto += (texto.empty() ? L"" : L", ") + c.campo + L" " +
             (c.antes ? c.antesVisible + L" -> " + c.despuesVisible : c.despuesVisible);
  if (texto.empty() && linea.resultado == TResultadoLinea::Reescrita) texto = L"no field changes";
  return texto;
}

std::wstring TextoBorrado(const TLineaLista& linea) {
  if (!linea.borraArchivo) return L"";
  if (*linea.borraArchivo) return L"deletes " + linea.archivo;
  if (linea.archivo.empty()) return L"no file deleted: the name leads outside the program folder";
  return L"no program file at " + linea.archivo;
}

// What the table says of one line.
std::wstring TextoLinea(const TLineaLista& linea, const TSimulacionLista& s) {
  std::wstring texto;
  switch (linea.resultado) {
    case TResultadoLinea::Saltada: texto = L"a blank line"; break;
    case TResultadoLinea::Eliminada: texto = L"the record goes"; break;
    case TResultadoLinea::Detenida: texto = linea.nota + L": the import stops here"; return texto;
    case TResultadoLinea::NoAlcanzada: return L"not reached (the import stops at line " + std::to_wstring(*s.detenida) + L")";
    case TResultadoLinea::NoLeida: return L"not read: the first line is blank";
    default: texto = TextoCambios(linea); break;
  }
  for (const std::wstring& parte : {linea.nota, TextoBorrado(linea)})
    if (!parte.empty()) texto += (texto.empty() ? L"" : L"; ") + parte;
  return texto;
}

std::wstring TextoResultadoLista(const TSimulacionLista& s, const TFecha& hoy) {
  if (s.lineas.empty()) return L"nothing is imported: the list has no lines";
  if (!s.importable) return L"nothing is imported: the first line is blank, and the import reads no further";
  const auto n = [&s](TResultadoLinea r) {
    return static_cast<std::size_t>(
        std::count_if(s.lineas.begin(), s.lineas.end(), [r](const TLineaLista& l) { return l.resultado == r; }));
  };
  std::wstring texto = std::to_wstring(n(TResultadoLinea::Agregada)) + L" added, " +
                       std::to_wstring(n(TResultadoLinea::Reescrita)) + L" rewritten, " +
                       std::to_wstring(n(TResultadoLinea::Eliminada)) + L" removed";
  if (const std::size_t otras = n(TResultadoLinea::Ausente) + n(TResultadoLinea::Rechazada))
    texto += L", " + Plural(otras, L"entry changing no record", L"entries changing no record");
  if (const std::size_t saltadas = n(TResultadoLinea::Saltada))
    texto += L", " + Plural(saltadas, L"blank line skipped", L"blank lines skipped");
  if (s.detenida) {
    const std::size_t aplicadas = *s.detenida - 1;
    return L"stops at line " + std::to_wstring(*s.detenida) + L" (too few fields): " +
           (aplicadas == 0   ? std::wstring(L"nothing is applied")
            : aplicadas == 1 ? std::wstring(L"line 1 stays applied")
                             : L"lines 1 to " + std::to_wstring(aplicadas) + L" stay applied") +
           L", nothing is stamped, no program is started; every run stops here until a corrected list arrives";
  }
  if (s.registros.empty()) return texto + L"; no record is left to stamp";
  return texto + L"; the package date " + TextoFecha(hoy) + L" is stamped on " +
         (s.registros.size() == 1 ? std::wstring(L"the one record")
                                   : L"all " + std::to_wstring(s.registros.size()) + L" records");
}

std::optional<std::wstring> Opcional(const std::wstring& texto) {
  return texto.empty() ? std::nullopt : std::optional<std::wstring>(texto);
}

TObjetoJson JsonLinea(const TLineaLista& l, const std::wstring& lista) {
  TObjetoJson o;
  o.Texto("list", lista).Numero("line", static_cast<long long>(l.numero)).Texto("text", l.texto);
  o.Texto("action", NombreResultado(l.resultado));
  const bool escrita = l.resultado == TResultadoLinea::Agregada || l.resultado == TResultadoLinea::Reescrita;
  const TRegistroControlMetrica* r = l.registro ? &*l.registro : nullptr;
  o.TextoONulo("program", Opcional(l.programa))
      .TextoONulo("key", r ? std::optional<std::wstring>(Scheduling::CampoPrograma(*r)) : std::nullopt);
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
  const struct {
    const char* nombre;
    std::size_t desde, ancho;
  } campos[] = {{"kind", offsetof(TRegistroControlMetrica, TipoPeriodicidad), 2},
                {"period", offsetof(TRegistroControlMetrica, Periodicidad), 20},
                {"end_stored", offsetof(TRegistroControlMetrica, FechaFinEnvioAnio), 8},
                {"location", offsetof(TRegistroControlMetrica, Localizacion), 2},
                {"flag", offsetof(TRegistroControlMetrica, EjecucionMet), 1},
                {"computer", offsetof(TRegistroControlMetrica, NombreMaquina), 50}};
  for (const auto& c : campos)
    o.TextoONulo(c.nombre, escrita ? std::optional<std::wstring>(Crudo(reinterpret_cast<const char*>(r) + c.desde, c.ancho))
                                   : std::nullopt);
  o.TextoONulo("program_file", Opcional(l.archivo));
  if (l.borraArchivo)
    o.Logico("deletes_file", *l.borraArchivo);
  else
    o.TextoONulo("deletes_file", std::nullopt);
  return o.TextoONulo("note", Opcional(l.nota)).Textos("warnings", l.avisos);
}

}  // namespace

int ComandoList(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  TContextoLista contexto;
  contexto.estado.hoy = Hoy(orden, entorno);
  contexto.estado.rutaPrograma = CarpetaDada(orden);
  contexto.estado.existeArchivo = entorno.existeArchivo;
  contexto.nombreMaquina = entorno.nombreMaquina;
  contexto.archivoABorrar = entorno.archivoABorrar;

  const std::wstring& rutaLista = orden.posiciones[0];
  if (!entorno.existeArchivo(rutaLista)) throw TFallo(rutaLista + L": no such file");
  const std::optional<std::string> bytes = entorno.leerArchivo(rutaLista);
  if (!bytes) throw TFallo(rutaLista + L": cannot be read");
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
      TTabla cabecera({L"List", rutaLista});
      cabecera.Fila({L"Result", resultado});
      salida += Utf8(cabecera.Texto());
    }
    return SalidaAviso;
  }
  const std::vector<std::wstring> lineas = Maintenance::LeerLineasLista(*bytes);

  std::wstring archivoTexto = L"not given: every program counts as new", archivo, lineaTexto;
  TControlLeido control;
  if (orden.posiciones.size() > 1) {
    const TObjetivo objetivo = Resolver(orden.posiciones[1], entorno, contexto.estado.rutaPrograma, orden.idioma);
    archivo = objetivo.archivo;
    if (objetivo.primerArgumento) {
      if (contexto.estado.rutaPrograma.empty()) contexto.estado.rutaPrograma = entorno.carpetaHerramienta;
      contexto.estado.rutaParametro = objetivo.rutaParametro;
      contexto.estado.rutaPadre = objetivo.rutaPadre;
      lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro, idioma);
    }
    // Before the first import there is no control file: the import creates it.
    if (objetivo.primerArgumento && !entorno.existeArchivo(objetivo.archivo)) {
      archivoTexto = archivo + L" (not there yet: the import creates it)";
    } else {
      control = LeerControl(objetivo.archivo, entorno, orden.idioma);
      archivoTexto = archivo + L", " + Plural(control.registros.size(), L"record", L"records");
      if (control.recuperacion) archivoTexto += L" (a recovery is pending: as Tarvik's next open leaves them)";
    }
  }
  if (lineaTexto.empty()) lineaTexto = L"each program in the line its name names (no first argument)";

  const TSimulacionLista s = SimularLista(lineas, control.registros, contexto);
  std::size_t avisos = 0;
  for (const TLineaLista& l : s.lineas) avisos += l.avisos.size();
  const int codigo = !s.importable || s.detenida || avisos > 0 ? SalidaAviso : SalidaBien;

  if (orden.json) {
    for (const TLineaLista& l : s.lineas) salida += JsonLinea(l, rutaLista).Linea();
    TObjetoJson resumen;
    resumen.Texto("list", rutaLista)
        .TextoONulo("control_file", Opcional(archivo))
        .Texto("today", TextoFecha(contexto.estado.hoy))
        .Texto("result", !s.importable ? L"nothing" : s.detenida ? L"stops" : L"imports")
        .Numero("lines", static_cast<long long>(s.lineas.size()));
    if (s.detenida)
      resumen.Numero("stop_line", static_cast<long long>(*s.detenida));
    else
      resumen.TextoONulo("stop_line", std::nullopt);
    salida += resumen.Logico("stamped", s.sellada)
                  .Numero("records_after", static_cast<long long>(s.registros.size()))
                  .Numero("warnings", static_cast<long long>(avisos))
                  .Linea();
    return codigo;
  }

  TTabla cabecera({L"List", rutaLista});
  cabecera.Fila({L"Encoding", TextoCodificacion(Maintenance::CodificacionLista(*bytes)) + L"; " +
                                  Plural(lineas.size(), L"line", L"lines")});
  cabecera.Fila({L"Control file", archivoTexto});
  cabecera.Fila({L"Today", TextoDia(contexto.estado.hoy, idioma)});
  cabecera.Fila({L"Product line", lineaTexto});
  cabecera.Fila({L"Program folder", contexto.estado.rutaPrograma.empty()
                                        ? L"not given: removals' files and program files not looked for"
                                        : contexto.estado.rutaPrograma});
  cabecera.Fila({L"Computer", entorno.nombreMaquina ? Metodos::Recortar(*entorno.nombreMaquina) + L" (written into every listed record)"
                                                    : L"not known on this machine: shown as kept from the stored record"});
  cabecera.Fila({L"Result", TextoResultadoLista(s, contexto.estado.hoy)});
  std::wstring texto = cabecera.Texto();

  if (!s.lineas.empty()) {
    TTabla tabla({L"LINE", L"ACTION", L"PROGRAM", L"WHAT"});
    for (const TLineaLista& l : s.lineas)
      tabla.Fila({std::to_wstring(l.numero), NombreResultado(l.resultado),
                  MostrarTexto(l.programa), TextoLinea(l, s)});
    texto += L"\n" + tabla.Texto();
  }
  if (avisos > 0) {
    TTabla lista({L"Warnings", L"", L""});
    for (const TLineaLista& l : s.lineas)
      for (const std::wstring& aviso : l.avisos)
        lista.Fila({L"  line " + std::to_wstring(l.numero), MostrarTexto(l.programa), aviso});
    texto += L"\n" + lista.Texto();
  }
  salida += Utf8(texto);
  return codigo;
}

}  // namespace Tarvik::Estado
