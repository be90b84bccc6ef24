/*
 * Builds the world a whole Tarvik.exe run needs and judges what the run left behind. The fixture
 * lays out temporary folders, seeds a control file through the client library, installs programs
 * and starts Tarvik with a log that the tests read back. The judging functions work on records
 * held in maps keyed by the raw 20-byte program field; they throw nothing for a bad record but
 * return one text per problem, so a test can report them all. Folders must be set up before
 * seeding or installing, and seeding before a run that is to find records.
 */
#include "pase_comun.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "metricas/utilidades/metodos/metodos.h"
#include "store/engine/check.h"

namespace Tarvik::PruebasWine {

using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

// Goes through month-first text because that is what DesdeTexto is given here: 5 March 2024 is
// passed as 03/05/2024. The date is local, so a test that runs across midnight can see two
// different values.
TFecha Hoy() {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  wchar_t texto[16];
  swprintf(texto, 16, L"%02u/%02u/%04u", ahora.wMonth, ahora.wDay, ahora.wYear);
  TFecha hoy;
  if (!hoy.DesdeTexto(texto)) throw std::runtime_error("today does not read as a date");
  return hoy;
}

TFecha Dias(int desplazamiento) {
  TFecha fecha = Hoy();
  fecha.fValor += desplazamiento;
  return fecha;
}

// Starts from all zero bytes, and nothing here fills the package date, so a seeded record carries
// no date text there. The result depends only on the Programa, which lets tests compare whole
// records with memcmp.
TRegistroControlMetrica Programa::Registro() const {
  TRegistroControlMetrica r{};
  LlenarCampo(r.ProgramaMetrica, nombre, 20);
  LlenarCampo(r.NombreMaquina, "SEMILLA", 50);
  LlenarCampo(r.TipoPeriodicidad, tipo, 2);
  LlenarCampo(r.Periodicidad, periodicidad, 20);
  LlenarCampo(r.Localizacion, localizacion, 2);
  LlenarCampo(r.FechaFinEnvioAnio, AAnsi(fin.AnioTexto()), 4);
  LlenarCampo(r.FechaFinEnvioMes, AAnsi(fin.MesTexto()), 2);
  LlenarCampo(r.FechaFinEnvioDia, AAnsi(fin.DiaTexto()), 2);
  // Without a last send the eight bytes stay zero, which equals no Texto8 date: the program counts
  // as not stamped.
  if (ultimoEnvio) {
    LlenarCampo(r.FechaUltEnvioAnio, AAnsi(ultimoEnvio->AnioTexto()), 4);
    LlenarCampo(r.FechaUltEnvioMes, AAnsi(ultimoEnvio->MesTexto()), 2);
    LlenarCampo(r.FechaUltEnvioDia, AAnsi(ultimoEnvio->DiaTexto()), 2);
  }
  std::memset(r.Filler2, 0x5A, sizeof r.Filler2);  // reserved bytes must survive a stamp
  return r;
}

std::string UltimoEnvio(const TRegistroControlMetrica& r) {
  return std::string(r.FechaUltEnvioAnio, 4) + std::string(r.FechaUltEnvioMes, 2) + std::string(r.FechaUltEnvioDia, 2);
}

// Reads on past the four-byte year into month and day, so the three fields must stay adjacent.
std::string PaqueteDe(const TRegistroControlMetrica& r) { return std::string(r.FechaActPaqteAnio, 8); }

std::string Texto8(const TFecha& f) { return AAnsi(f.AnioTexto() + f.MesTexto() + f.DiaTexto()); }

namespace {

// Drops the padding for messages. A key of spaces alone gives an empty name, since npos + 1 wraps
// to 0.
std::string Nombre(const std::string& clave) { return clave.substr(0, clave.find_last_not_of(' ') + 1); }

const char* Bytes(const TRegistroControlMetrica& r) { return reinterpret_cast<const char*>(&r); }

// The package date and the last send lie side by side: the bytes a run stamps.
constexpr std::size_t InicioFechas = offsetof(TRegistroControlMetrica, FechaActPaqteAnio);
constexpr std::size_t FinFechas = offsetof(TRegistroControlMetrica, FechaUltEnvioDia) + 2;
// The checks below reach the last send as InicioFechas + 8; a field put between the two dates must
// break the build, not the comparison.
static_assert(offsetof(TRegistroControlMetrica, FechaUltEnvioAnio) == InicioFechas + 8);

bool FueraDeFechasIgual(const TRegistroControlMetrica& a, const TRegistroControlMetrica& b) {
  return std::memcmp(&a, &b, InicioFechas) == 0 &&
         std::memcmp(Bytes(a) + FinFechas, Bytes(b) + FinFechas, sizeof a - FinFechas) == 0;
}

// Compares the eight bytes of a date as one. With 20231231 before and 20240105 after, a
// half-written 20241231 matches neither and is reported.
bool FechaDeUnaVersion(const TRegistroControlMetrica& leido, const TRegistroControlMetrica& antes,
                       const TRegistroControlMetrica& despues, std::size_t desplazamiento) {
  const auto igual = [&](const TRegistroControlMetrica& otro) {
    return std::memcmp(Bytes(leido) + desplazamiento, Bytes(otro) + desplazamiento, 8) == 0;
  };
  return igual(antes) || igual(despues);
}

}  // namespace

MapaRegistros LeerComoLaProximaApertura(const std::wstring& archivo, const std::wstring& carpeta,
                                        std::vector<std::string>& problemas) {
  const std::wstring copia = carpeta + L"copia.btv";
  // Clears a copy left by an earlier call that threw before its own delete.
  DeleteFileW(copia.c_str());
  CopiarArchivo(archivo, copia);
  MapaRegistros leidos;
  // The client opens the copy before the store's check looks at it, so any recovery done on
  // opening has had its chance; one still pending afterwards is a problem.
  for (const auto& r : ClienteAlmacen().Leer(copia)) leidos[std::string(r.ProgramaMetrica, 20)] = r;
  store::CheckReport informe;
  if (store::CheckFile(store::DefaultFileSystem(), AAnsi(copia), &informe) != store::kOk) {
    problemas.push_back("the store's check cannot read the file");
  } else {
    if (informe.recovery_pending) problemas.push_back("once opened, the file still has a recovery pending");
    for (const auto& p : informe.problems) problemas.push_back("page " + std::to_string(p.page) + ": " + p.what);
  }
  DeleteFileW(copia.c_str());
  return leidos;
}

std::vector<std::string> Diferencias(const MapaRegistros& leidos, const MapaRegistros& esperados) {
  std::vector<std::string> diferencias;
  for (const auto& [clave, r] : leidos) {
    const auto esperado = esperados.find(clave);
    if (esperado == esperados.end()) {
      diferencias.push_back(Nombre(clave) + ": a record that should not be there");
      continue;
    }
    // Only the first differing byte of a record is reported.
    for (std::size_t i = 0; i < sizeof r; ++i) {
      if (Bytes(r)[i] != Bytes(esperado->second)[i]) {
        diferencias.push_back(Nombre(clave) + ": differs from byte " + std::to_string(i));
        break;
      }
    }
  }
  for (const auto& [clave, r] : esperados)
    if (!leidos.count(clave)) diferencias.push_back(Nombre(clave) + ": missing");
  return diferencias;
}

// An interrupted run may stop between records and between a record's body and its dates, so body,
// package date and last send are each matched on their own against either version. A record found
// in only one version may be present or absent; one found in both must be there.
std::vector<std::string> ProblemasTrasInterrupcion(const MapaRegistros& leidos, const MapaRegistros& antes,
                                                   const MapaRegistros& despues, const std::string& hoy8) {
  std::vector<std::string> problemas;
  const TRegistroControlMetrica ninguno{};
  for (const auto& [clave, r] : leidos) {
    const auto a = antes.find(clave);
    const auto d = despues.find(clave);
    if (a == antes.end() && d == despues.end()) {
      problemas.push_back(Nombre(clave) + ": a record of no version");
      continue;
    }
    const TRegistroControlMetrica& previo = a != antes.end() ? a->second : ninguno;
    const TRegistroControlMetrica& final = d != despues.end() ? d->second : ninguno;
    // The find results are tested again so that the all-zero record used for a missing version
    // never passes as a valid body.
    const bool entero = (a != antes.end() && FueraDeFechasIgual(r, previo)) ||
                        (d != despues.end() && FueraDeFechasIgual(r, final));
    if (!entero) problemas.push_back(Nombre(clave) + ": neither the version before the run nor the one after");
    if (!FechaDeUnaVersion(r, previo, final, InicioFechas))
      problemas.push_back(Nombre(clave) + ": a package date of neither version");
    if (!FechaDeUnaVersion(r, previo, final, InicioFechas + 8))
      problemas.push_back(Nombre(clave) + ": a last send of neither version");
  }
  for (const auto& [clave, r] : antes)
    if (despues.count(clave) && !leidos.count(clave)) problemas.push_back(Nombre(clave) + ": lost");
  // The map's first key decides: if it carries today's package date, all the others must too. If
  // it does not, later records may be stamped or not.
  if (!leidos.empty() && PaqueteDe(leidos.begin()->second) == hoy8) {
    for (const auto& [clave, r] : leidos) {
      if (PaqueteDe(r) != hoy8) {
        problemas.push_back("the first record is stamped with today's package date, " + Nombre(clave) +
                            " is not: the next run will not import again");
        break;
      }
    }
  }
  return problemas;
}

// The starts must be a prefix, in order, of the due programs not already stamped today. With three
// due and one stamped before, a cut run may show zero, one or two starts; a whole run must show
// two.
std::vector<std::string> ProblemasDeArranques(const std::vector<std::wstring>& arrancados,
                                              const std::vector<ArranqueEsperado>& debidos,
                                              const MapaRegistros& antes, const MapaRegistros& despues,
                                              bool entera, const std::string& hoy8) {
  const auto estampado = [&hoy8](const MapaRegistros& registros, const std::string& clave) {
    const auto r = registros.find(clave);
    return r != registros.end() && UltimoEnvio(r->second) == hoy8;
  };
  std::vector<const ArranqueEsperado*> pendientes;
  for (const ArranqueEsperado& d : debidos)
    if (!estampado(antes, d.clave)) pendientes.push_back(&d);
  std::vector<std::string> problemas;
  // Also keeps the index into pendientes below within range.
  if (arrancados.size() > pendientes.size() || (entera && arrancados.size() != pendientes.size())) {
    problemas.push_back("started " + std::to_string(arrancados.size()) + " programs of the " +
                        std::to_string(pendientes.size()) + " due");
    return problemas;
  }
  for (std::size_t i = 0; i < arrancados.size(); ++i) {
    if (arrancados[i] != pendientes[i]->linea) {
      problemas.push_back("start " + std::to_string(i + 1) + ": " + Utf8(arrancados[i]) + " instead of " +
                          Utf8(pendientes[i]->linea));
      return problemas;
    }
    const bool ultimo = i + 1 == arrancados.size();
    // Only the last start of a cut run may lack its stamp, as the run can end between the start
    // and the stamp.
    if (!estampado(despues, pendientes[i]->clave) && (entera || !ultimo))
      problemas.push_back(Nombre(pendientes[i]->clave) + " was started and is not stamped");
  }
  return problemas;
}

Pase::Pase(const std::wstring& unidadDatos) {
  if (unidadDatos != L"C:") otraRaiz_.emplace(unidadDatos + L"\\");
}

// Programs and log stay on the first root even when data and configuration go to another drive, so
// filling that drive does not stop the log.
void Pase::SetUp() {
  const CarpetaTemporal& datos = otraRaiz_ ? *otraRaiz_ : raiz_;
  programa_ = raiz_.CrearCarpeta(L"Suite\\Descargas");
  datos_ = datos.CrearCarpeta(L"Suite\\Datos");
  config_ = datos.CrearCarpeta(L"Suite\\iconfig");
  rutaParametro_ = datos_ + L"EmpresaVKJ01";
  log_ = raiz_ / L"metricas.log";
  CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
}

void Pase::Sembrar(const std::vector<Programa>& programas) {
  std::vector<TRegistroControlMetrica> registros;
  for (const Programa& p : programas) registros.push_back(p.Registro());
  ClienteAlmacen().Crear(ArchivoControl(), registros);
}

void Pase::Instalar(const Programa& p) {
  CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", Carpeta(p) + DesdeUtf8(p.nombre));
}

// The arguments are appended as they are and must bring their own leading space, as in L" 07";
// LineaEsperada adds the space itself and takes L"07". A TARVIK_METRICA_LOG passed by the caller
// is overwritten.
Arranque Pase::ArranqueDeTarvik(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno) const {
  entorno[L"TARVIK_METRICA_LOG"] = log_;
  Arranque arranque;
  arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + rutaParametro_ + argumentos;
  arranque.carpeta = raiz_.Ruta();
  arranque.entorno = entorno;
  return arranque;
}

DWORD Pase::Correr(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno) {
  return Ejecutar(ArranqueDeTarvik(argumentos, std::move(entorno)));
}

std::wstring Pase::LineaEsperada(const Programa& p, const std::wstring& argumentos) const {
  return L"\"" + Carpeta(p) + DesdeUtf8(p.nombre) + L"\" " + rutaParametro_ + L" " + argumentos;
}

MapaRegistros Pase::Registros() {
  MapaRegistros porNombre;
  for (const auto& r : ClienteAlmacen().Leer(ArchivoControl()))
    porNombre[std::string(r.ProgramaMetrica, 20)] = r;
  return porNombre;
}

void Importacion::SetUp() {
  Pase::SetUp();
  net_.PonerDword(L"Release", 528040);
}

// Dates the list at local noon today, whatever the hour of the test, so its time can lie ahead of
// the clock. The content is written first because writing would renew the last-write time.
void Importacion::Depositar(const std::string& lista) {
  const std::wstring ruta = programa_ + L"ControlManager.CFG";
  EscribirBytes(ruta, lista);
  SYSTEMTIME mediodia{};
  GetLocalTime(&mediodia);
  mediodia.wHour = 12;
  mediodia.wMinute = mediodia.wSecond = mediodia.wMilliseconds = 0;
  SYSTEMTIME utc{};
  FILETIME escrito{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &mediodia, &utc) || !SystemTimeToFileTime(&utc, &escrito))
    throw std::runtime_error("local noon today does not convert to a file time");
  HANDLE h = CreateFileW(ruta.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("the list does not open to set its time");
  const BOOL puesto = SetFileTime(h, nullptr, nullptr, &escrito);
  // Closed before the result is checked, so the throw leaks no handle.
  CloseHandle(h);
  if (!puesto) throw std::runtime_error("the list's last-write time cannot be set");
}

}  // namespace Tarvik::PruebasWine
