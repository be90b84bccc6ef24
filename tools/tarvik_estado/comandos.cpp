#include "tools/tarvik_estado/comandos.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>

#include "maintenance/lista_control_manager.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "store/engine/check.h"
#include "store/engine/table.h"
#include "tools/tarvik_estado/estado.h"
#include "tools/tarvik_estado/lista.h"
#include "tools/tarvik_estado/salida.h"
#include "tarvik_version.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;

constexpr wchar_t Programa[] = L"TarvikEstado";

constexpr char Ayuda[] =
    "TarvikEstado " TARVIK_VERSION ": what Tarvik will do with a control file, and whether the file is sound.\n"
    "It only reads: it creates, writes and starts nothing, and works while Tarvik runs.\n"
    "\n"
    "Usage:\n"
    "  TarvikEstado status TARGET [--today yyyy-mm-dd] [--line CODE] [--program-folder DIR]\n"
    "                             [--grid] [--json]\n"
    "  TarvikEstado list LIST [TARGET] [--today yyyy-mm-dd] [--program-folder DIR] [--json]\n"
    "  TarvikEstado check TARGET [--json]\n"
    "  TarvikEstado --help | --version\n"
    "\n"
    "TARGET is a control file (CTLPRG07.BTV), or on Windows the first argument Tarvik is\n"
    "started with: the control file is then found the way Tarvik finds it.\n"
    "\n"
    "status  per program: what a run today does and why, the next day it is due, warnings.\n"
    "        --line gives the product line (VKJ, PQJ, WOMBEL) for a bare file; else each\n"
    "        program is judged in its own line. --program-folder is where program files are\n"
    "        looked for (Tarvik.exe's; with a first argument, this program's). --grid: 14 days.\n"
    "list    what importing LIST (a ControlManager.CFG) into TARGET would do, line by line,\n"
    "        and what it writes that will not run as meant; without TARGET, into no records.\n"
    "check   every page's checksum, the key order and links, the record count, the free\n"
    "        pages and the journal; each damaged page is named.\n"
    "--today asks about another day; --json prints one JSON object a line, not the table.\n"
    "\n"
    "Exit status: 0 all is well, 1 something to look at, 2 bad usage or unreadable input.\n";

// The command line, read: a command, one target, options.
struct TOrden {
  std::wstring comando;
  std::vector<std::wstring> posiciones;
  std::map<std::wstring, std::wstring> valores;  // --today, --line, --program-folder
  bool json = false;
  bool rejilla = false;
};

// Where the control file is, and what Tarvik's first argument says, when one was given.
struct TObjetivo {
  std::wstring archivo;
  bool primerArgumento = false;
  std::wstring rutaParametro;
  std::wstring rutaPadre;
};

class TFallo {
 public:
  explicit TFallo(std::wstring texto) : texto(std::move(texto)) {}
  std::wstring texto;
};

// Options that take a value; --json and --grid take none.
const std::vector<std::wstring> OpcionesConValor = {L"--today", L"--line", L"--program-folder"};

bool LeerOrden(const std::vector<std::wstring>& argumentos, TOrden& orden, std::wstring& error) {
  const std::vector<std::wstring>& conValor = OpcionesConValor;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    std::wstring a = argumentos[i];
    if (a.rfind(L"--", 0) != 0) {
      if (orden.comando.empty())
        orden.comando = a;
      else
        orden.posiciones.push_back(a);
      continue;
    }
    std::optional<std::wstring> valor;
    if (const std::size_t igual = a.find(L'='); igual != std::wstring::npos) {
      valor = a.substr(igual + 1);
      a.resize(igual);
    }
    if (a == L"--json" || a == L"--grid") {
      if (valor) {
        error = a + L" takes no value";
        return false;
      }
      (a == L"--json" ? orden.json : orden.rejilla) = true;
      continue;
    }
    bool conocida = false;
    for (const auto& nombre : conValor) conocida = conocida || a == nombre;
    if (!conocida) {
      error = L"unknown option " + a;
      return false;
    }
    if (!valor) {
      if (i + 1 >= argumentos.size()) {
        error = a + L" needs a value";
        return false;
      }
      valor = argumentos[++i];
    }
    orden.valores[a] = *valor;
  }
  return true;
}

bool NombraArchivoControl(const std::wstring& ruta) {
  const std::wstring extension = Registro::ExtensionArchivoControl;
  if (ruta.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const wchar_t c = ruta[ruta.size() - extension.size() + i];
    if ((c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c) != extension[i]) return false;
  }
  return true;
}

// Where Tarvik would look: a file that exists, or a path ending in ".BTV", is the control
// file; anything else, where the platform's paths allow, is Tarvik's first argument,
// resolved by Tarvik's own folder rule. Tarvik creates a missing "iconfig" folder: here it
// is only named.
TObjetivo Resolver(const std::wstring& destino, const TEntorno& entorno, const std::wstring& rutaPrograma) {
  TObjetivo objetivo;
  if (entorno.existeArchivo(destino) || NombraArchivoControl(destino) || !entorno.aceptaPrimerArgumento) {
    objetivo.archivo = destino;
    return objetivo;
  }
  objetivo.primerArgumento = true;
  objetivo.rutaParametro = Metodos::Recortar(destino);
  if (Metodos::EsVacio(Metodos::AAnsi(objetivo.rutaParametro)))
    throw TFallo(L"a blank first argument: Tarvik ends at once and reads no control file");
  const auto nombrar = [](const std::wstring&) { return true; };
  objetivo.rutaPadre = Metodos::ResolverRutaPadre(objetivo.rutaParametro, L"", rutaPrograma, nombrar);
  const std::wstring configuracion = Metodos::ResolverRutaPadre(objetivo.rutaPadre, L"iconfig", rutaPrograma, nombrar);
  objetivo.archivo = configuracion + Registro::NombreArchivoControl + Registro::ExtensionArchivoControl;
  return objetivo;
}

std::wstring TextoEstado(store::Status estado) {
  switch (estado) {
    case store::kFileNotFound: return L"no such file";
    case store::kInvalidFileName: return L"no such folder, or it names a folder";
    case store::kPermissionError: return L"access denied";
    case store::kNotAStoreFile: return L"not a control file";
    case store::kAccessDenied: return L"another program holds it and lets no one read it";
    case store::kIoError: return L"a read failed";
    default: return L"store status " + std::to_wstring(estado);
  }
}

store::CheckReport Comprobacion(const std::wstring& archivo, const TEntorno& entorno) {
  store::CheckReport informe;
  const store::Status estado = store::CheckFile(store::DefaultFileSystem(), entorno.rutaAlmacen(archivo), &informe);
  if (estado != store::kOk) throw TFallo(archivo + L": " + TextoEstado(estado));
  return informe;
}

// Every record in key order through the store's read-only open, which writes nothing and,
// where a recovery is pending, shows what it will leave.
std::vector<TRegistroControlMetrica> Registros(const std::wstring& archivo, const TEntorno& entorno) {
  std::unique_ptr<store::Table> tabla;
  store::Status estado = store::Table::Open(store::DefaultFileSystem(), entorno.rutaAlmacen(archivo), true, false, &tabla);
  if (estado != store::kOk) throw TFallo(archivo + L": " + TextoEstado(estado));
  std::vector<TRegistroControlMetrica> registros;
  TRegistroControlMetrica registro;
  store::Table::Cursor cursor;
  for (estado = tabla->GetFirst(cursor, reinterpret_cast<std::uint8_t*>(&registro)); estado == store::kOk;
       estado = tabla->GetNext(cursor, reinterpret_cast<std::uint8_t*>(&registro)))
    registros.push_back(registro);
  if (estado != store::kEndOfFile) throw TFallo(archivo + L": " + TextoEstado(estado));
  return registros;
}

std::wstring CarpetaConSeparador(std::wstring carpeta) {
  if (!carpeta.empty() && carpeta.back() != L'\\' && carpeta.back() != L'/')
    carpeta += carpeta.find(L'\\') != std::wstring::npos ? L'\\' : L'/';
  return carpeta;
}

// --today, or the machine's today.
TFecha Hoy(const TOrden& orden, const TEntorno& entorno) {
  const auto t = orden.valores.find(L"--today");
  if (t == orden.valores.end()) return entorno.hoy;
  const auto hoy = LeerFechaIso(t->second);
  if (!hoy) throw TFallo(L"--today " + t->second + L": not a date of the form yyyy-mm-dd");
  return *hoy;
}

// --program-folder, ending in a separator; empty when not given.
std::wstring CarpetaDada(const TOrden& orden) {
  const auto carpeta = orden.valores.find(L"--program-folder");
  return carpeta != orden.valores.end() ? CarpetaConSeparador(carpeta->second) : L"";
}

std::wstring TextoLineas(const std::wstring& rutaParametro) {
  std::wstring codigos;
  for (const auto& c : Scheduling::LineasNombradas(rutaParametro)) codigos += (codigos.empty() ? L"" : L", ") + c;
  return codigos;
}

std::wstring TextoPrimerArgumento(const std::wstring& rutaParametro) {
  const std::wstring codigos = TextoLineas(rutaParametro);
  return (codigos.empty() ? L"none" : codigos) + L", from the first argument " + rutaParametro;
}

struct TControlLeido {
  std::vector<TRegistroControlMetrica> registros;
  bool recuperacion = false;
};

// The records of a sound control file. Damage is refused, not guessed around. While a
// recovery is pending the pages in place may be half-written: what counts then is what the
// store's reader shows.
TControlLeido LeerControl(const std::wstring& archivo, const TEntorno& entorno) {
  const store::CheckReport informe = Comprobacion(archivo, entorno);
  if (!informe.header_sound || (!informe.problems.empty() && !informe.recovery_pending))
    throw TFallo(archivo + L": damaged (" + std::to_wstring(informe.problems.size()) +
                 L" problems); see TarvikEstado check");
  if (informe.layout.record_length != Registro::LongitudRegistro || informe.layout.key_offset != 0 ||
      informe.layout.key_length != Registro::LongitudClave)
    throw TFallo(archivo + L": a store file, but not a control file (records of " +
                 std::to_wstring(informe.layout.record_length) + L" bytes)");
  return {Registros(archivo, entorno), informe.recovery_pending};
}

// --- status ----------------------------------------------------------------------------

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

std::wstring NombreDia(const TFecha& fecha) {
  static const wchar_t* const nombres[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday",
                                           L"Thursday", L"Friday", L"Saturday"};
  return nombres[Metricas::Fecha::DiaSemana(fecha.Valor())];
}

// "2024-01-17, Wednesday (letter X)".
std::wstring TextoDia(const TFecha& fecha) {
  return TextoFecha(fecha) + L", " + NombreDia(fecha) + L" (letter " + Scheduling::LetraDiaSemana(fecha) + L")";
}

int Estado(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
  TContexto contexto;
  contexto.hoy = Hoy(orden, entorno);
  contexto.rutaPrograma = CarpetaDada(orden);
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, contexto.rutaPrograma);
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
    lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro);
  } else {
    lineaTexto = L"each program in the line its name names (no --line)";
  }

  const TControlLeido control = LeerControl(objetivo.archivo, entorno);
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
  cabecera.Fila({L"Today", TextoDia(contexto.hoy)});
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

// --- list ------------------------------------------------------------------------------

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

int Lista(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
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
  const std::vector<std::wstring> lineas = Maintenance::LeerLineasLista(*bytes);

  std::wstring archivoTexto = L"not given: every program counts as new", archivo, lineaTexto;
  TControlLeido control;
  if (orden.posiciones.size() > 1) {
    const TObjetivo objetivo = Resolver(orden.posiciones[1], entorno, contexto.estado.rutaPrograma);
    archivo = objetivo.archivo;
    if (objetivo.primerArgumento) {
      if (contexto.estado.rutaPrograma.empty()) contexto.estado.rutaPrograma = entorno.carpetaHerramienta;
      contexto.estado.rutaParametro = objetivo.rutaParametro;
      contexto.estado.rutaPadre = objetivo.rutaPadre;
      lineaTexto = TextoPrimerArgumento(objetivo.rutaParametro);
    }
    // Before the first import there is no control file: the import creates it.
    if (objetivo.primerArgumento && !entorno.existeArchivo(objetivo.archivo)) {
      archivoTexto = archivo + L" (not there yet: the import creates it)";
    } else {
      control = LeerControl(objetivo.archivo, entorno);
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
  cabecera.Fila({L"Today", TextoDia(contexto.estado.hoy)});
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

// --- check -----------------------------------------------------------------------------

std::wstring Ancho(const std::string& texto) { return std::wstring(texto.begin(), texto.end()); }

std::wstring TextoPagina(std::uint32_t pagina) {
  return pagina == store::kNoPage ? L"the file" : L"page " + std::to_wstring(pagina);
}

std::wstring TextoRanura(const store::SlotState& r, const store::CheckReport& informe) {
  if (!r.valid) return L"empty or torn";
  std::wstring texto = L"operation " + std::to_wstring(r.sequence) + L", " + std::to_wstring(r.images) + L" pages, ";
  if (r.past_meta) return texto + L"past the meta page (ignored)";
  // Later operations may have rewritten an older slot's pages since.
  if (informe.meta_sound && r.sequence < informe.meta.sequence) return texto + L"an older operation";
  return texto + (r.in_place ? L"in place" : L"not in place");
}

std::wstring TextoResultado(const store::CheckReport& informe) {
  if (!informe.problems.empty())
    return std::to_wstring(informe.problems.size()) + (informe.problems_cut ? L"+" : L"") + L" problems found";
  if (informe.recovery_pending) return L"recovery pending";
  return L"sound";
}

int Comprobar(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, entorno.carpetaHerramienta);
  const store::CheckReport r = Comprobacion(objetivo.archivo, entorno);
  const int codigo = r.Sound() ? SalidaBien : SalidaAviso;
  const std::uint64_t paginas = r.header_sound ? r.file_size / r.layout.page_size : 0;

  if (orden.json) {
    for (const store::CheckProblem& p : r.problems) {
      TObjetoJson o;
      o.Texto("file", objetivo.archivo);
      if (p.page == store::kNoPage)
        o.TextoONulo("page", std::nullopt);
      else
        o.Numero("page", p.page);
      salida += o.Texto("problem", Ancho(p.what)).Linea();
    }
    TObjetoJson resumen;
    resumen.Texto("file", objetivo.archivo)
        .Texto("result", TextoResultado(r))
        .Numero("problems", static_cast<long long>(r.problems.size()))
        .Logico("problems_cut", r.problems_cut)
        .Logico("header_sound", r.header_sound)
        .Numero("page_size", r.layout.page_size)
        .Numero("record_length", r.layout.record_length)
        .Numero("pages_in_file", static_cast<long long>(paginas))
        .Logico("meta_sound", r.meta_sound)
        .Numero("pages", r.meta.page_count)
        .Numero("height", r.meta.height)
        .Numero("inner_pages", r.inner_pages)
        .Numero("leaf_pages", r.leaf_pages)
        .Numero("free_pages", r.free_pages)
        .Numero("records", static_cast<long long>(r.records))
        .Numero("records_in_meta", static_cast<long long>(r.meta.record_count))
        .Numero("operations", static_cast<long long>(r.meta.sequence));
    std::vector<TObjetoJson> ranuras;
    for (std::uint32_t i = 0; i < 2; ++i) {
      TObjetoJson o;
      o.Numero("slot", i).Logico("valid", r.slots[i].valid);
      if (r.slots[i].valid)
        o.Numero("operation", static_cast<long long>(r.slots[i].sequence))
            .Numero("pages", r.slots[i].images)
            .Logico("in_place", r.slots[i].in_place)
            .Logico("past_meta", r.slots[i].past_meta);
      ranuras.push_back(o);
    }
    resumen.Objetos("journal", ranuras).Logico("writer_stopped", r.writer_stopped).Logico("recovery_pending", r.recovery_pending);
    salida += resumen.Linea();
    return codigo;
  }

  TTabla tabla({L"File", objetivo.archivo});
  if (r.header_sound) {
    tabla.Fila({L"Format", std::to_wstring(r.layout.page_size) + L"-byte pages, " + std::to_wstring(r.layout.record_length) +
                               L"-byte records, a key of " + std::to_wstring(r.layout.key_length) + L" bytes at byte " +
                               std::to_wstring(r.layout.key_offset + 1)});
  }
  if (r.meta_sound) {
    tabla.Fila({L"Pages", std::to_wstring(paginas) + L" in the file; the tree " + std::to_wstring(r.inner_pages) +
                              L" inner and " + std::to_wstring(r.leaf_pages) + L" leaves (height " +
                              std::to_wstring(r.meta.height) + L"), " + std::to_wstring(r.free_pages) + L" free"});
    tabla.Fila({L"Records", std::to_wstring(r.records) + L" in the leaves; the meta page counts " +
                                std::to_wstring(r.meta.record_count)});
    tabla.Fila({L"Operations", std::to_wstring(r.meta.sequence) + L" since the file was made"});
  }
  if (r.header_sound) {
    tabla.Fila({L"Journal", L"slot 0: " + TextoRanura(r.slots[0], r)});
    tabla.Fila({L"", L"slot 1: " + TextoRanura(r.slots[1], r)});
    tabla.Fila({L"Recovery", !r.recovery_pending ? L"none pending"
                             : r.writer_stopped  ? L"pending: a writer stopped half-way; Tarvik's next open finishes or undoes it"
                                                 : L"pending: Tarvik's next open repairs the file from the journal"});
  }
  for (std::size_t i = 0; i < r.problems.size(); ++i)
    tabla.Fila({i == 0 ? L"Damage" : L"", TextoPagina(r.problems[i].page) + L": " + Ancho(r.problems[i].what)});
  if (r.problems_cut) tabla.Fila({L"", L"(more not listed)"});
  if (r.problems.empty()) tabla.Fila({L"Damage", L"none"});
  tabla.Fila({L"Result", TextoResultado(r)});
  salida += Utf8(tabla.Texto());
  return codigo;
}

// The commands: the positional arguments and the options each takes, and its work. A new
// command is one more row and one more function printing through TTabla and TObjetoJson.
struct TComando {
  const wchar_t* nombre;
  std::size_t minimo, maximo;  // positional arguments
  std::vector<std::wstring> opciones;
  int (*ejecutar)(const TOrden&, const TEntorno&, std::string&);
};

const TComando Comandos[] = {
    {L"status", 1, 1, {L"--today", L"--line", L"--program-folder", L"--grid", L"--json"}, Estado},
    {L"list", 1, 2, {L"--today", L"--program-folder", L"--json"}, Lista},
    {L"check", 1, 1, {L"--json"}, Comprobar},
};

// The options given, as the command's table names them.
std::vector<std::wstring> OpcionesDadas(const TOrden& orden) {
  std::vector<std::wstring> dadas;
  for (const auto& [nombre, valor] : orden.valores) dadas.push_back(nombre);
  if (orden.json) dadas.push_back(L"--json");
  if (orden.rejilla) dadas.push_back(L"--grid");
  return dadas;
}

}  // namespace

int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, std::string& salida,
             std::string& errores) {
  const auto falla = [&](const std::wstring& texto) {
    errores += Utf8(std::wstring(Programa) + L": " + texto + L"\n");
    return SalidaError;
  };
  for (const std::wstring& a : argumentos) {
    if (a == L"--help" || a == L"-h" || a == L"/?") {
      salida += Ayuda;
      return SalidaBien;
    }
    if (a == L"--version") {
      salida += "TarvikEstado " TARVIK_VERSION "\n";
      return SalidaBien;
    }
  }
  TOrden orden;
  std::wstring error;
  if (!LeerOrden(argumentos, orden, error)) return falla(error + L" (see --help)");
  if (orden.comando.empty()) return falla(L"no command (see --help)");
  const TComando* comando = nullptr;
  for (const TComando& c : Comandos)
    if (orden.comando == c.nombre) comando = &c;
  if (comando == nullptr) return falla(L"unknown command " + orden.comando + L" (see --help)");
  if (orden.posiciones.size() < comando->minimo || orden.posiciones.size() > comando->maximo)
    return falla(orden.comando + (comando->maximo == 1 ? L" takes one control file or first argument"
                                                        : L" takes a list and at most one control file or first argument") +
                 L" (see --help)");
  for (const std::wstring& opcion : OpcionesDadas(orden))
    if (std::find(comando->opciones.begin(), comando->opciones.end(), opcion) == comando->opciones.end())
      return falla(orden.comando + L" does not take " + opcion + L" (see --help)");
  try {
    return comando->ejecutar(orden, entorno, salida);
  } catch (const TFallo& fallo) {
    return falla(fallo.texto);
  }
}

}  // namespace Tarvik::Estado
