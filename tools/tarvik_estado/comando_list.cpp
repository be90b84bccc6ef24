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

std::wstring TextoCodificacion(Maintenance::TCodificacion codificacion, TIdioma idioma) {
  switch (codificacion) {
    case Maintenance::TCodificacion::Utf8: return Texto(idioma, TClave::CodificacionUtf8);
    case Maintenance::TCodificacion::Utf16Le: return Texto(idioma, TClave::CodificacionUtf16Le);
    case Maintenance::TCodificacion::Utf16Be: return Texto(idioma, TClave::CodificacionUtf16Be);
    case Maintenance::TCodificacion::Ansi: break;
  }
  return Texto(idioma, TClave::CodificacionAnsi);
}

std::wstring TextoCambios(const TLineaLista& linea, TIdioma idioma) {
  std::wstring texto;
  for (const TCambio& c : linea.cambios)
    texto += (texto.empty() ? L"" : L", ") +
             (c.antes ? Texto(idioma, TClave::CambioDe, {Texto(idioma, c.etiqueta), c.antesVisible, c.despuesVisible})
                      : Texto(idioma, TClave::CambioNuevo, {Texto(idioma, c.etiqueta), c.despuesVisible}));
  if (texto.empty() && linea.resultado == TResultadoLinea::Reescrita) texto = Texto(idioma, TClave::SinCambios);
  return texto;
}

std::wstring TextoBorrado(const TLineaLista& linea, TIdioma idioma) {
  if (!linea.borraArchivo) return L"";
  if (*linea.borraArchivo) return Texto(idioma, TClave::BorraArchivo, {linea.archivo});
  if (linea.archivo.empty()) return Texto(idioma, TClave::NoBorraFuera);
  return Texto(idioma, TClave::NoHayArchivo, {linea.archivo});
}

// What the table says of one line.
std::wstring TextoLinea(const TLineaLista& linea, const TSimulacionLista& s, TIdioma idioma) {
  std::wstring texto;
  switch (linea.resultado) {
    case TResultadoLinea::Saltada: texto = Texto(idioma, TClave::LineaEnBlanco); break;
    case TResultadoLinea::Eliminada: texto = Texto(idioma, TClave::RegistroSeVa); break;
    case TResultadoLinea::Detenida: return Texto(idioma, TClave::ImportacionSeDetiene, {linea.nota});
    case TResultadoLinea::NoAlcanzada: return Texto(idioma, TClave::LineaNoAlcanzada, {std::to_wstring(*s.detenida)});
    case TResultadoLinea::NoLeida: return Texto(idioma, TClave::LineaNoLeida);
    default: texto = TextoCambios(linea, idioma); break;
  }
  for (const std::wstring& parte : {linea.nota, TextoBorrado(linea, idioma)})
    if (!parte.empty()) texto += (texto.empty() ? L"" : L"; ") + parte;
  return texto;
}

std::wstring TextoResultadoLista(const TSimulacionLista& s, const TFecha& hoy, TIdioma idioma) {
  if (s.lineas.empty()) return Texto(idioma, TClave::ListaSinLineas);
  if (!s.importable) return Texto(idioma, TClave::ListaPrimeraEnBlanco);
  const auto n = [&s](TResultadoLinea r) {
    return static_cast<std::size_t>(
        std::count_if(s.lineas.begin(), s.lineas.end(), [r](const TLineaLista& l) { return l.resultado == r; }));
  };
  std::wstring texto = Texto(idioma, TClave::ListaCuentas,
                             {std::to_wstring(n(TResultadoLinea::Agregada)), std::to_wstring(n(TResultadoLinea::Reescrita)),
                              std::to_wstring(n(TResultadoLinea::Eliminada))});
  if (const std::size_t otras = n(TResultadoLinea::Ausente) + n(TResultadoLinea::Rechazada))
    texto += L", " + TextoCuenta(idioma, otras, TClave::EntradaSinCambioUno, TClave::EntradaSinCambioVarios);
  if (const std::size_t saltadas = n(TResultadoLinea::Saltada))
    texto += L", " + TextoCuenta(idioma, saltadas, TClave::BlancaSaltadaUno, TClave::BlancaSaltadaVarios);
  if (s.detenida) {
    const std::size_t aplicadas = *s.detenida - 1;
    return Texto(idioma, TClave::ListaDetenida,
                 {std::to_wstring(*s.detenida),
                  aplicadas == 0   ? Texto(idioma, TClave::NadaAplicado)
                  : aplicadas == 1 ? Texto(idioma, TClave::LineaUnoAplicada)
                                   : Texto(idioma, TClave::LineasAplicadas, {std::to_wstring(aplicadas)})});
  }
  if (s.registros.empty()) return Texto(idioma, TClave::NadaQueSellar, {texto});
  if (s.registros.size() == 1) return Texto(idioma, TClave::SelladoUno, {texto, TextoFecha(hoy)});
  return Texto(idioma, TClave::SelladoTodos, {texto, TextoFecha(hoy), std::to_wstring(s.registros.size())});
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

int ComandoList(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  TContextoLista contexto;
  contexto.estado.hoy = Hoy(orden, entorno);
  contexto.estado.rutaPrograma = CarpetaDada(orden, entorno);
  contexto.estado.existeArchivo = entorno.existeArchivo;
  contexto.estado.idioma = idioma;
  contexto.nombreMaquina = entorno.nombreMaquina;
  contexto.archivoABorrar = entorno.archivoABorrar;

  const std::wstring& rutaLista = orden.posiciones[0];
  ExigirArchivo(rutaLista, entorno, orden.idioma);
  if (!entorno.existeArchivo(rutaLista)) throw TFallo(rutaLista + L": " + Texto(orden.idioma, TClave::EstadoNoExiste));
  const std::optional<std::string> bytes = entorno.leerArchivo(rutaLista);
  if (!bytes) throw TFallo(rutaLista + L": " + Texto(orden.idioma, TClave::ListaIlegible));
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
    return SalidaAviso;
  }
  const std::vector<std::wstring> lineas = Maintenance::LeerLineasLista(*bytes);

  std::wstring archivoTexto = Texto(idioma, TClave::ArchivoNoDado), archivo, lineaTexto;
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
      archivoTexto = Texto(idioma, TClave::ArchivoAunNo, {archivo});
    } else {
      control = LeerControl(objetivo.archivo, entorno, orden.idioma);
      archivoTexto = archivo + L", " + TextoCuenta(idioma, control.registros.size(), TClave::RegistroUno, TClave::RegistroVarios);
      if (control.recuperacion) archivoTexto = Texto(idioma, TClave::ArchivoRecuperacion, {archivoTexto});
    }
  }
  if (lineaTexto.empty()) lineaTexto = Texto(idioma, TClave::LineaDeCadaNombreLista);

  const TSimulacionLista s = SimularLista(lineas, control.registros, contexto);
  control.registros = {};  // the simulation holds its own copy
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

  const auto T = [idioma](TClave clave, std::initializer_list<std::wstring> valores = {}) {
    return Texto(idioma, clave, valores);
  };
  TTabla cabecera({T(TClave::EtiquetaLista), rutaLista});
  cabecera.Fila({T(TClave::EtiquetaCodificacion), TextoCodificacion(Maintenance::CodificacionLista(*bytes), idioma) + L"; " +
                                                      TextoCuenta(idioma, lineas.size(), TClave::LineaUno, TClave::LineaVarios)});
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
  std::wstring texto = cabecera.Texto();

  salida += texto;
  // Each table measured, then written a row at a time: no second copy of the lines.
  if (!s.lineas.empty()) {
    TTabla tabla({T(TClave::ColNumeroLinea), T(TClave::ColAccion), T(TClave::ColPrograma), T(TClave::ColQue)});
    const auto fila = [&](const TLineaLista& l) -> std::vector<std::wstring> {
      return {std::to_wstring(l.numero), TextoAccion(l.resultado, idioma), MostrarTexto(l.programa), TextoLinea(l, s, idioma)};
    };
    for (const TLineaLista& l : s.lineas) tabla.Medir(fila(l));
    salida += L"\n" + tabla.Titulos();
    for (const TLineaLista& l : s.lineas) salida += tabla.Linea(fila(l));
  }
  if (avisos > 0) {
    TTabla lista({T(TClave::EtiquetaAvisos), L"", L""});
    const auto cada = [&](auto&& hacer) {
      for (const TLineaLista& l : s.lineas)
        for (const std::wstring& aviso : l.avisos)
          hacer(std::vector<std::wstring>{L"  " + T(TClave::AvisoEnLinea, {std::to_wstring(l.numero)}), MostrarTexto(l.programa), aviso});
    };
    cada([&](const std::vector<std::wstring>& f) { lista.Medir(f); });
    salida += L"\n" + lista.Titulos();
    cada([&](const std::vector<std::wstring>& f) { salida += lista.Linea(f); });
  }
  return codigo;
}

}  // namespace Tarvik::Estado
