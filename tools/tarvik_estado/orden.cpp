#include "tools/tarvik_estado/orden.h"

#include <cstddef>
#include <memory>
#include <optional>

#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "store/engine/table.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;

// Options that take a value; --json and --grid take none.
const std::vector<std::wstring> OpcionesConValor = {L"--today", L"--line", L"--program-folder"};

bool NombraArchivoControl(const std::wstring& ruta) {
  const std::wstring extension = Registro::ExtensionArchivoControl;
  if (ruta.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const wchar_t c = ruta[ruta.size() - extension.size() + i];
    if ((c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c) != extension[i]) return false;
  }
  return true;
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

std::wstring NombreDia(const TFecha& fecha) {
  static const wchar_t* const nombres[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday",
                                           L"Thursday", L"Friday", L"Saturday"};
  return nombres[Metricas::Fecha::DiaSemana(fecha.Valor())];
}

}  // namespace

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

store::CheckReport Comprobacion(const std::wstring& archivo, const TEntorno& entorno) {
  store::CheckReport informe;
  const store::Status estado = store::CheckFile(store::DefaultFileSystem(), entorno.rutaAlmacen(archivo), &informe);
  if (estado != store::kOk) throw TFallo(archivo + L": " + TextoEstado(estado));
  return informe;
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

// "2024-01-17, Wednesday (letter X)".
std::wstring TextoDia(const TFecha& fecha) {
  return TextoFecha(fecha) + L", " + NombreDia(fecha) + L" (letter " + Scheduling::LetraDiaSemana(fecha) + L")";
}

// The options given, as the command's table names them.
std::vector<std::wstring> OpcionesDadas(const TOrden& orden) {
  std::vector<std::wstring> dadas;
  for (const auto& [nombre, valor] : orden.valores) dadas.push_back(nombre);
  if (orden.json) dadas.push_back(L"--json");
  if (orden.rejilla) dadas.push_back(L"--grid");
  return dadas;
}

}  // namespace Tarvik::Estado
