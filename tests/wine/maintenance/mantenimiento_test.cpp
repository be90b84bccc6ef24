// Tarvik.exe end to end through its maintenance phases, under Wine. ActualizadorFalso.exe
// stands in for the updater ("Renvax.norvi") and brings a list with a chosen last-write time
// during the run; MetricaFalsa.exe stands in for the metric programs; the control file is
// seeded and read back through the real client library. The test program runs west of UTC
// (TZ, set by CMake), and "today" is this machine's local date, as Tarvik sees it.
//
// Every run must end with exit status 0: under Wine a crash shows as the exception code on
// both architectures, except a 64-bit stack overflow, which only Wine's own report shows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archivo_control_semilla.h"
#include "maintenance/importar_control_manager.h"
#include "maintenance/lista_control_manager.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;
using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

constexpr wchar_t ClaveNet[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
constexpr DWORD Net48 = 528040;
constexpr wchar_t Separador[] = L"\u00AC";

// Today's local date moved by some days, as yyyymmdd.
std::string Fecha8(int dias = 0) {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  wchar_t texto[16];
  swprintf(texto, 16, L"%02u/%02u/%04u", ahora.wMonth, ahora.wDay, ahora.wYear);
  Metricas::Fecha::TFecha fecha;
  if (!fecha.DesdeTexto(texto)) throw std::runtime_error("today does not read as a date");
  fecha.fValor += dias;
  return AAnsi(fecha.AnioTexto() + fecha.MesTexto() + fecha.DiaTexto());
}

std::wstring Ancho(const std::string& texto) { return std::wstring(texto.begin(), texto.end()); }

// A record as earlier runs left it: dates as yyyymmdd (empty: zero bytes, never written).
struct Semilla {
  std::string nombre = "";
  std::string tipo = "";
  std::string periodo = "";
  std::string fin = Fecha8(30);
  std::string localizacion = "01";
  std::string ultimo = "";
  std::string paquete = Fecha8(-1);

  TRegistroControlMetrica Registro() const {
    TRegistroControlMetrica r{};
    const struct {
      char* campo;
      std::size_t ancho;
      std::string texto;
    } campos[] = {{r.ProgramaMetrica, 20, nombre},     {r.NombreMaquina, 50, "SEMILLA"},
                  {r.TipoPeriodicidad, 2, tipo},       {r.Periodicidad, 20, periodo},
                  {r.Localizacion, 2, localizacion},   {r.FechaActPaqteAnio, 8, paquete},
                  {r.FechaUltEnvioAnio, 8, ultimo},    {r.FechaFinEnvioAnio, 8, fin}};
    for (const auto& c : campos)
      if (!c.texto.empty()) LlenarCampo(c.campo, c.texto, c.ancho);
    std::memset(r.Filler2, 'Z', sizeof r.Filler2);  // reserved bytes must survive the import
    return r;
  }
};

std::string Clave(const std::string& nombre) { return nombre + std::string(20 - nombre.size(), ' '); }
std::string PaqueteDe(const TRegistroControlMetrica& r) { return std::string(r.FechaActPaqteAnio, 8); }
std::string UltimoEnvioDe(const TRegistroControlMetrica& r) { return std::string(r.FechaUltEnvioAnio, 8); }

// The record with another package date: all the import may change in an unlisted record.
TRegistroControlMetrica ConPaquete(TRegistroControlMetrica r, const std::string& fecha8) {
  std::memcpy(r.FechaActPaqteAnio, fecha8.data(), 8);
  return r;
}

bool Iguales(const TRegistroControlMetrica& a, const TRegistroControlMetrica& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::wstring SinBarra(std::wstring carpeta) {
  carpeta.pop_back();
  return carpeta;
}

// One installation in a temporary tree, laid out as a real one:
//   Suite\Descargas\  Tarvik.exe, WBTRV32.DLL, the updater and the program-folder programs
//                     (the program folder is the download folder unless a test says not)
//   Suite\Datos\      parent of the first argument, for programs located "02"
//   Suite\iconfig\    the control file
// .NET Framework 4.8 is installed unless a test says not.
class Mantenimiento : public testing::Test {
 protected:
  void SetUp() override {
    TARVIK_SOLO_CON(Necesita::EscribirHklm);
    programa_ = raiz_.CrearCarpeta(L"Suite\\Descargas");
    descargas_ = programa_;
    datos_ = raiz_.CrearCarpeta(L"Suite\\Datos");
    config_ = raiz_.CrearCarpeta(L"Suite\\iconfig");
    CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
    net_.PonerDword(L"Release", Net48);
  }

  void Sembrar(const std::vector<Semilla>& semillas) {
    std::vector<TRegistroControlMetrica> registros;
    for (const Semilla& s : semillas) registros.push_back(s.Registro());
    ClienteAlmacen().Crear(config_ + L"CTLPRG07.BTV", registros);
  }

  std::map<std::string, TRegistroControlMetrica> Registros() {
    std::map<std::string, TRegistroControlMetrica> porClave;
    if (!ExisteArchivo(config_ + L"CTLPRG07.BTV")) return porClave;
    for (const auto& r : ClienteAlmacen().Leer(config_ + L"CTLPRG07.BTV"))
      porClave[std::string(r.ProgramaMetrica, 20)] = r;
    return porClave;
  }

  void InstalarActualizador(const std::wstring& carpeta, const std::wstring& nombre = L"Renvax.norvi") {
    CopiarArchivo(CarpetaBin() + L"ActualizadorFalso.exe", carpeta + nombre);
  }
  void InstalarMetrica(const std::wstring& carpeta, const std::string& nombre) {
    CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", carpeta + Ancho(nombre));
  }

  // The updater of this run brings `bytes` as the list, last written at local time `hora`.
  void Traera(const std::string& bytes, const std::wstring& hora) {
    EscribirBytes(raiz_ / L"lista-traida", bytes);
    entorno_[L"TARVIK_ACTUALIZADOR_LISTA"] = raiz_ / L"lista-traida";
    entorno_[L"TARVIK_ACTUALIZADOR_FECHA"] = hora;
  }

  // A list already lying in `carpeta` before the run, last written at local time `hora`: the
  // stand-in updater brings it there under another name and is removed again.
  void Depositar(const std::wstring& carpeta, const std::string& bytes, const std::wstring& hora) {
    EscribirBytes(raiz_ / L"lista-depositada", bytes);
    InstalarActualizador(carpeta, L"depositar.exe");
    Arranque arranque;
    arranque.linea = L"\"" + carpeta + L"depositar.exe\"";
    arranque.entorno = {{L"TARVIK_ACTUALIZADOR_LISTA", raiz_ / L"lista-depositada"},
                        {L"TARVIK_ACTUALIZADOR_FECHA", hora}};
    ASSERT_EQ(Ejecutar(arranque), 0u);
    BorrarArbol(carpeta + L"depositar.exe");
  }

  // Runs Tarvik once, as the host starts it; its exit status.
  DWORD Correr() {
    entorno_[L"TARVIK_ACTUALIZADOR_LOG"] = raiz_ / L"actualizador.log";
    entorno_[L"TARVIK_METRICA_LOG"] = raiz_ / L"metricas.log";
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + datos_ + L"EmpresaVKJ01 07";
    arranque.carpeta = raiz_.Ruta();
    arranque.entorno = entorno_;
    return Ejecutar(arranque);
  }

  std::vector<RegistroMetrica> Actualizaciones() { return LeerRegistrosMetrica(raiz_ / L"actualizador.log"); }
  std::vector<RegistroMetrica> Metricas() { return LeerRegistrosMetrica(raiz_ / L"metricas.log"); }

  // The updater's command line, written out piece by piece.
  std::wstring LineaActualizador(const std::string& fecha8) const {
    return L"\"" + descargas_ + L"Renvax.norvi\" X" + Separador + L"748305162947381" + Separador +
           L"COL" + Separador + L"3" + Separador + Ancho(fecha8) + L" " + descargas_;
  }
  std::wstring LineaMetrica(const std::wstring& carpeta, const std::string& nombre) const {
    return L"\"" + carpeta + Ancho(nombre) + L"\" " + datos_ + L"EmpresaVKJ01 07";
  }

  CarpetaTemporal raiz_;
  ValoresRegistro net_{ClaveNet};
  std::wstring programa_, descargas_, datos_, config_;
  std::map<std::wstring, std::wstring> entorno_;
};

// Local noon today: the same date in UTC in every zone this test runs in.
std::wstring MediodiaDeHoy() { return Ancho(Fecha8()) + L"1200"; }

// --- A typical run ------------------------------------------------------------------------

TEST_F(Mantenimiento, TypicalRun) {
  const Semilla uno{.nombre = "MET1V01.EXE", .tipo = "01"};
  const Semilla dos{.nombre = "MET2V02.EXE", .tipo = "02", .periodo = "30", .localizacion = "02", .ultimo = Fecha8(-7)};
  const Semilla otraLinea{.nombre = "MET4P04.EXE", .tipo = "01"};
  const Semilla vencida{.nombre = "MET5V05.EXE", .tipo = "01", .fin = Fecha8(0)};
  Semilla otroDia{.nombre = "MET7V07.EXE", .tipo = "03"};
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  otroDia.periodo = std::string("DLMXJVS").erase(ahora.wDayOfWeek, 1);
  const Semilla quitada{.nombre = "MET8V08.EXE", .tipo = "01"};
  Sembrar({uno, dos, otraLinea, vencida, otroDia, quitada});
  const auto antes = Registros();
  for (const Semilla* s : {&uno, &otraLinea, &vencida, &quitada, const_cast<const Semilla*>(&otroDia)}) InstalarMetrica(programa_, s->nombre);
  InstalarMetrica(datos_, dos.nombre);
  InstalarMetrica(programa_, "MET3V03.EXE");
  InstalarActualizador(descargas_);

  // MET1 is rewritten as it was, MET2 every 7 days instead of 30 (so it is due again), MET3
  // is new, MET8 is removed.
  const std::string fin = Fecha8(30);
  Traera("MET1V01.EXE|01||" + fin + "|01||S\r\n"
         "MET2V02.EXE|02|7|" + fin + "|02||S\r\n"
         "MET3V03.EXE|03|DLMXJVS|" + fin + "|01||N\r\n"
         "MET8V08.EXE|01||" + fin + "|01|-|\r\n",
         MediodiaDeHoy());

  EXPECT_EQ(Correr(), 0u);

  // The updater ran hidden from the download folder with yesterday's package date.
  const auto actualizaciones = Actualizaciones();
  ASSERT_EQ(actualizaciones.size(), 1u);
  EXPECT_EQ(actualizaciones[0].linea, LineaActualizador(Fecha8(-1)));
  EXPECT_EQ(actualizaciones[0].carpeta, SinBarra(descargas_));
  EXPECT_TRUE(actualizaciones[0].flags & STARTF_USESHOWWINDOW);
  EXPECT_EQ(actualizaciones[0].mostrar, SW_HIDE);

  // The pass started the three due programs, in key order, one after the other.
  const auto metricas = Metricas();
  ASSERT_EQ(metricas.size(), 3u);
  EXPECT_EQ(metricas[0].linea, LineaMetrica(programa_, "MET1V01.EXE"));
  EXPECT_EQ(metricas[1].linea, LineaMetrica(datos_, "MET2V02.EXE"));
  EXPECT_EQ(metricas[2].linea, LineaMetrica(programa_, "MET3V03.EXE"));

  const auto despues = Registros();
  ASSERT_EQ(despues.size(), 6u);
  EXPECT_EQ(despues.count(Clave("MET8V08.EXE")), 0u);
  EXPECT_FALSE(ExisteArchivo(programa_ + L"MET8V08.EXE")) << "the removed program's file is deleted";
  for (const auto& [clave, r] : despues) EXPECT_EQ(PaqueteDe(r), Fecha8()) << clave;
  for (const char* lanzado : {"MET1V01.EXE", "MET2V02.EXE", "MET3V03.EXE"})
    EXPECT_EQ(UltimoEnvioDe(despues.at(Clave(lanzado))), Fecha8()) << lanzado;
  // The rewrite kept MET2's reserved bytes; the addition holds this computer's name.
  EXPECT_EQ(std::string(despues.at(Clave("MET2V02.EXE")).Filler2, 250), std::string(250, 'Z'));
  EXPECT_EQ(std::string(despues.at(Clave("MET2V02.EXE")).Periodicidad, 20), "7" + std::string(19, ' '));
  wchar_t maquina[256];
  DWORD largo = 256;
  ASSERT_TRUE(GetComputerNameW(maquina, &largo));
  EXPECT_EQ(std::string(despues.at(Clave("MET3V03.EXE")).NombreMaquina, 50),
            AAnsi(maquina) + std::string(50 - largo, ' '));
  // Other line, expired, not today: as they were, but for the package date.
  for (const Semilla* s : {&otraLinea, &vencida, const_cast<const Semilla*>(&otroDia)}) {
    EXPECT_TRUE(Iguales(despues.at(Clave(s->nombre)), ConPaquete(antes.at(Clave(s->nombre)), Fecha8())))
        << s->nombre;
  }
}

// --- The list's date --------------------------------------------------------------------

// The list is dated by its last write in UTC. West of UTC an evening write carries the next
// day's date, which is newer than a package date of the same local day.
struct CasoHora {
  const char* nombre;
  const wchar_t* hora;  // local time of the list's last write
  bool importada;
};

class FechaDeLista : public Mantenimiento, public testing::WithParamInterface<CasoHora> {};

TEST_P(FechaDeLista, IsTheUtcDateOfItsLastWrite) {
  TARVIK_SOLO_CON(Necesita::ZonaBogota);
  TIME_ZONE_INFORMATION zona{};
  GetTimeZoneInformation(&zona);
  ASSERT_EQ(zona.Bias, 300) << "this case needs a zone 5 hours west of UTC (TZ=America/Bogota)";

  Sembrar({Semilla{.nombre = "MET1P01.EXE", .tipo = "01", .paquete = "20240115"}});
  InstalarActualizador(descargas_);
  Traera("MET2P02.EXE|01||20991231|01||S\r\n", GetParam().hora);
  EXPECT_EQ(Correr(), 0u);

  const auto registros = Registros();
  EXPECT_EQ(registros.count(Clave("MET2P02.EXE")), GetParam().importada ? 1u : 0u);
  EXPECT_EQ(PaqueteDe(registros.at(Clave("MET1P01.EXE"))), GetParam().importada ? Fecha8() : "20240115");
}

INSTANTIATE_TEST_SUITE_P(
    Mantenimiento, FechaDeLista,
    testing::Values(CasoHora{"EveningIsTheNextUtcDay", L"202401152130", true},
                    CasoHora{"AfternoonIsTheSameUtcDay", L"202401151800", false},
                    CasoHora{"TheDayBefore", L"202401142130", false}),
    [](const testing::TestParamInfo<CasoHora>& info) { return std::string(info.param.nombre); });

// --- Promotion of the updater -------------------------------------------------------------

TEST_F(Mantenimiento, PromotionReplacesTheOldCopyWithTheWaitingOne) {
  InstalarActualizador(programa_, L"CRenvax.norvi");
  InstalarMetrica(programa_, "Renvax.norvi");  // the old copy: logs as a metric program
  EXPECT_EQ(Correr(), 0u);

  EXPECT_FALSE(ExisteArchivo(programa_ + L"CRenvax.norvi"));
  EXPECT_EQ(LeerBytes(programa_ + L"Renvax.norvi"), LeerBytes(CarpetaBin() + L"ActualizadorFalso.exe"));
  EXPECT_EQ(Actualizaciones().size(), 1u) << "the promoted copy is the one that ran";
  EXPECT_TRUE(Metricas().empty());
}

TEST_F(Mantenimiento, AWaitingCopyAloneStaysAndTheListIsStillDated) {
  InstalarActualizador(programa_, L"CRenvax.norvi");
  Depositar(descargas_, "MET1P01.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  EXPECT_TRUE(ExisteArchivo(programa_ + L"CRenvax.norvi"));
  EXPECT_FALSE(ExisteArchivo(programa_ + L"Renvax.norvi"));
  EXPECT_TRUE(Actualizaciones().empty()) << "no updater in the download folder: nothing runs";
  EXPECT_EQ(Registros().count(Clave("MET1P01.EXE")), 1u) << "a list newer than no control file";
}

// The waiting copy cannot be moved (another process holds it without delete sharing): the
// old copy must stay, and run. A delete followed by a rename would lose it for good.
TEST_F(Mantenimiento, AWaitingCopyThatCannotMoveLeavesBothFilesAsTheyWere) {
  InstalarActualizador(programa_);
  const std::string viejo = LeerBytes(programa_ + L"Renvax.norvi");
  const std::string nuevo = viejo + "copia nueva";
  EscribirBytes(programa_ + L"CRenvax.norvi", nuevo);
  const HANDLE retenido = CreateFileW((programa_ + L"CRenvax.norvi").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(retenido, INVALID_HANDLE_VALUE);
  const DWORD salida = Correr();
  CloseHandle(retenido);
  EXPECT_EQ(salida, 0u);

  ASSERT_TRUE(ExisteArchivo(programa_ + L"Renvax.norvi")) << "the old copy is gone";
  EXPECT_EQ(LeerBytes(programa_ + L"Renvax.norvi"), viejo);
  EXPECT_EQ(LeerBytes(programa_ + L"CRenvax.norvi"), nuevo);
  EXPECT_EQ(Actualizaciones().size(), 1u) << "the old copy still ran";
}

// --- Without .NET Framework 4.5 ---------------------------------------------------------

enum class Net { Ausente, Anterior, NoEntero };

class SinNet : public Mantenimiento, public testing::WithParamInterface<Net> {};

TEST_P(SinNet, NothingIsPromotedRunOrImportedAndThePassStillRuns) {
  switch (GetParam()) {
    case Net::Ausente: net_.BorrarClave(); break;
    case Net::Anterior: net_.PonerDword(L"Release", 378388); break;
    case Net::NoEntero: net_.PonerTexto(L"Release", L"528040"); break;  // raises inside the phase
  }
  const Semilla debida{.nombre = "MET1V01.EXE", .tipo = "01"};
  Sembrar({debida});
  InstalarMetrica(programa_, debida.nombre);
  InstalarActualizador(programa_, L"CRenvax.norvi");
  InstalarMetrica(programa_, "Renvax.norvi");
  Depositar(descargas_, "MET2V02.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  EXPECT_TRUE(ExisteArchivo(programa_ + L"CRenvax.norvi"));
  EXPECT_EQ(LeerBytes(programa_ + L"Renvax.norvi"), LeerBytes(CarpetaBin() + L"MetricaFalsa.exe"));
  const auto metricas = Metricas();
  ASSERT_EQ(metricas.size(), 1u) << "only the due program, not the updater";
  EXPECT_EQ(metricas[0].linea, LineaMetrica(programa_, debida.nombre));
  const auto registros = Registros();
  EXPECT_EQ(registros.size(), 1u) << "no import";
  EXPECT_EQ(PaqueteDe(registros.begin()->second), Fecha8(-1));
}

INSTANTIATE_TEST_SUITE_P(Mantenimiento, SinNet, testing::Values(Net::Ausente, Net::Anterior, Net::NoEntero),
                         [](const testing::TestParamInfo<Net>& info) {
                           return std::string(info.param == Net::Ausente    ? "Absent"
                                              : info.param == Net::Anterior ? "OlderThan45"
                                                                            : "ReleaseNotAnInteger");
                         });

// --- The package date on the updater's command line ------------------------------------

struct CasoPaquete {
  const char* nombre;
  bool archivo;                 // a control file exists
  std::vector<Semilla> semillas;
  std::string enLinea;          // the date the updater gets
};

class FechaEnLinea : public Mantenimiento, public testing::WithParamInterface<CasoPaquete> {};

TEST_P(FechaEnLinea, IsTheFirstRecordsOrEightZeros) {
  if (GetParam().archivo) Sembrar(GetParam().semillas);
  InstalarActualizador(descargas_);
  Traera("MET9P09.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  const auto actualizaciones = Actualizaciones();
  ASSERT_EQ(actualizaciones.size(), 1u);
  EXPECT_EQ(actualizaciones[0].linea, LineaActualizador(GetParam().enLinea));
  // Every one of these dates is older than today's list: the list is imported, into a file
  // created for it when there was none.
  EXPECT_EQ(Registros().count(Clave("MET9P09.EXE")), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Mantenimiento, FechaEnLinea,
    testing::Values(
        CasoPaquete{"NoControlFile", false, {}, "00000000"},
        CasoPaquete{"NoRecord", true, {}, "00000000"},
        CasoPaquete{"BlankPackageDate", true, {Semilla{.nombre = "MET1P01.EXE", .tipo = "01", .paquete = "        "}}, "00000000"},
        CasoPaquete{"ZeroBytePackageDate", true, {Semilla{.nombre = "MET1P01.EXE", .tipo = "01", .paquete = ""}}, "00000000"},
        // The first record in key order gives it, whatever the others hold.
        CasoPaquete{"FirstRecordsDate", true,
                    {Semilla{.nombre = "MET2P02.EXE", .tipo = "01", .paquete = "20240116"},
                     Semilla{.nombre = "MET1P01.EXE", .tipo = "01", .paquete = "20240115"}},
                    "20240115"}),
    [](const testing::TestParamInfo<CasoPaquete>& info) { return std::string(info.param.nombre); });

// --- Whatever the updater does, the list in the download folder is dated ----------------

TEST_F(Mantenimiento, AnUpdaterThatFailsStillLeavesItsListToCompare) {
  InstalarActualizador(descargas_);
  Traera("MET1P01.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  entorno_[L"TARVIK_ACTUALIZADOR_SALIDA"] = L"3";
  EXPECT_EQ(Correr(), 0u);
  EXPECT_EQ(Actualizaciones().size(), 1u);
  EXPECT_EQ(Registros().count(Clave("MET1P01.EXE")), 1u);
}

// A program folder that is not the download folder: promotion there, the updater run and the
// list dated in Descargas beside it, and the import reading the program folder's own list.
TEST_F(Mantenimiento, TheProgramFolderAndTheDownloadFolderPlayTheirOwnParts) {
  programa_ = raiz_.CrearCarpeta(L"Suite\\Metricas");
  CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
  InstalarActualizador(programa_, L"CRenvax.norvi");
  InstalarMetrica(programa_, "Renvax.norvi");
  InstalarActualizador(descargas_);
  Traera("MET1P01.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  Depositar(programa_, "MET2P02.EXE|01||20991231|01||S\r\n", L"202001011200");
  EXPECT_EQ(Correr(), 0u);

  EXPECT_FALSE(ExisteArchivo(programa_ + L"CRenvax.norvi"));
  EXPECT_EQ(LeerBytes(programa_ + L"Renvax.norvi"), LeerBytes(CarpetaBin() + L"ActualizadorFalso.exe"));
  const auto actualizaciones = Actualizaciones();
  ASSERT_EQ(actualizaciones.size(), 1u);
  EXPECT_EQ(actualizaciones[0].modulo, descargas_ + L"Renvax.norvi");
  EXPECT_EQ(actualizaciones[0].linea, LineaActualizador("00000000"));
  EXPECT_EQ(actualizaciones[0].carpeta, SinBarra(descargas_));
  // The download folder's list made the package newer; the program folder's list went in.
  const auto registros = Registros();
  EXPECT_EQ(registros.count(Clave("MET1P01.EXE")), 0u);
  EXPECT_EQ(registros.count(Clave("MET2P02.EXE")), 1u);
}

// --- The import's failures ------------------------------------------------------------------

// A list that was brought but must not be imported leaves the control file as it was
// (package date included), and the pass still starts the due program, or does not.
class ImportacionFallida : public Mantenimiento {
 protected:
  void SetUp() override {
    Mantenimiento::SetUp();
    if (IsSkipped()) return;
    Sembrar({debida_});
    InstalarMetrica(programa_, debida_.nombre);
    InstalarActualizador(descargas_);
  }
  void EsperarSinCambios(bool pase) {
    const auto registros = Registros();
    ASSERT_EQ(registros.size(), 1u);
    TRegistroControlMetrica esperado = debida_.Registro();
    if (pase) std::memcpy(esperado.FechaUltEnvioAnio, Fecha8().data(), 8);
    EXPECT_TRUE(Iguales(registros.begin()->second, esperado));
    EXPECT_EQ(Metricas().size(), pase ? 1u : 0u);
  }
  const Semilla debida_{.nombre = "MET1V01.EXE", .tipo = "01"};
};

TEST_F(ImportacionFallida, AnEntryWithTooFewFieldsEndsTheRunBeforeThePass) {
  Traera("MET2P02.EXE|01||20991231|01||S\r\n"
         "MET3P03.EXE|01||20991231|01|\r\n"
         "MET4P04.EXE|01||20991231|01||S\r\n",
         MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);
  auto registros = Registros();
  EXPECT_EQ(registros.count(Clave("MET2P02.EXE")), 1u) << "entries before it stay applied";
  EXPECT_EQ(registros.count(Clave("MET3P03.EXE")), 0u);
  EXPECT_EQ(registros.count(Clave("MET4P04.EXE")), 0u);
  for (const auto& [clave, r] : registros) EXPECT_NE(PaqueteDe(r), Fecha8()) << clave << ": not stamped";
  EXPECT_TRUE(Metricas().empty()) << "the pass does not run";
}

TEST_F(ImportacionFallida, AListOthersAreWritingEndsTheRunBeforeThePass) {
  Depositar(descargas_, "MET2P02.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  const HANDLE escritor = CreateFileW((descargas_ + L"ControlManager.CFG").c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(escritor, INVALID_HANDLE_VALUE);
  const DWORD salida = Correr();
  CloseHandle(escritor);
  EXPECT_EQ(salida, 0u);
  EsperarSinCambios(false);
}

TEST_F(ImportacionFallida, AListOthersAreOnlyReadingIsImported) {
  Depositar(descargas_, "MET2P02.EXE|01||20991231|01||S\r\n", MediodiaDeHoy());
  const HANDLE lector = CreateFileW((descargas_ + L"ControlManager.CFG").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lector, INVALID_HANDLE_VALUE);
  const DWORD salida = Correr();
  CloseHandle(lector);
  EXPECT_EQ(salida, 0u);
  EXPECT_EQ(Registros().count(Clave("MET2P02.EXE")), 1u);
  EXPECT_EQ(Metricas().size(), 1u);
}

// A list bigger than any real one (a broken download, a hostile file) is left unimported, and
// the run goes on: one bad file must not keep every program of the computer from starting.
TEST_F(ImportacionFallida, AListPastTheLimitIsLeftUnimportedAndThePassRuns) {
  std::string lista = "MET2P02.EXE|01||20991231|01||S\r\n";
  lista.resize(Maintenance::LimiteLista + 1, ' ');
  Traera(lista, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);
  EsperarSinCambios(true);

  // At the limit it is read, to its last line.
  lista.resize(Maintenance::LimiteLista - 32);
  lista += "\r\nMET3P03.EXE|01||20991231|01||S\r\n";
  lista.resize(Maintenance::LimiteLista, ' ');
  Traera(lista, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);
  const auto registros = Registros();
  EXPECT_EQ(registros.count(Clave("MET2P02.EXE")), 1u);
  EXPECT_EQ(registros.count(Clave("MET3P03.EXE")), 1u);
}

struct CasoVacia {
  const char* nombre;
  std::string lista;
};

class ListaSinNada : public ImportacionFallida, public testing::WithParamInterface<CasoVacia> {};

TEST_P(ListaSinNada, ImportsNothingAndThePassRuns) {
  Traera(GetParam().lista, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);
  EsperarSinCambios(true);
}

INSTANTIATE_TEST_SUITE_P(
    Mantenimiento, ListaSinNada,
    testing::Values(CasoVacia{"Empty", ""}, CasoVacia{"ByteOrderMarkOnly", "\xEF\xBB\xBF"},
                    CasoVacia{"BlankFirstLine", "\r\nMET2P02.EXE|01||20991231|01||S\r\n"},
                    CasoVacia{"BlanksFirstLine", " \t \nMET2P02.EXE|01||20991231|01||S\n"}),
    [](const testing::TestParamInfo<CasoVacia>& info) { return std::string(info.param.nombre); });

// A program located "02" lies in the parent folder, but a removal deletes from the program
// folder only: a file of the same name in the parent folder stays.
TEST_F(Mantenimiento, ARemovalOfAProgramLocatedInTheParentFolderDeletesOnlyTheProgramFoldersFile) {
  Sembrar({Semilla{.nombre = "MET1V01.EXE", .tipo = "01", .localizacion = "02"}});
  EscribirBytes(programa_ + L"MET1V01.EXE", "carpeta de programas");
  EscribirBytes(datos_ + L"MET1V01.EXE", "carpeta padre");
  InstalarActualizador(descargas_);
  Traera("MET1V01.EXE|01||20991231|02|-\r\n", MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  EXPECT_TRUE(Registros().empty());
  EXPECT_FALSE(ExisteArchivo(programa_ + L"MET1V01.EXE"));
  ASSERT_TRUE(ExisteArchivo(datos_ + L"MET1V01.EXE")) << "the parent folder's file is not the import's to delete";
  EXPECT_EQ(LeerBytes(datos_ + L"MET1V01.EXE"), "carpeta padre");
}

// Before the first import there is no control file. A list that imports nothing must not
// make one: the import creates the file only once it has an entry to apply.
class ListaSinNadaNiArchivo : public Mantenimiento, public testing::WithParamInterface<CasoVacia> {};

TEST_P(ListaSinNadaNiArchivo, CreatesNoControlFile) {
  InstalarActualizador(descargas_);
  Traera(GetParam().lista, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);
  EXPECT_EQ(Actualizaciones().size(), 1u) << "the updater ran and the list was newer";
  EXPECT_FALSE(ExisteArchivo(config_ + L"CTLPRG07.BTV"));
  EXPECT_TRUE(Metricas().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Mantenimiento, ListaSinNadaNiArchivo,
    testing::Values(CasoVacia{"Empty", ""}, CasoVacia{"BlankFirstLine", "\r\nMET2P02.EXE|01||20991231|01||S\r\n"}),
    [](const testing::TestParamInfo<CasoVacia>& info) { return std::string(info.param.nombre); });

// --- Removals ------------------------------------------------------------------------------

TEST_F(Mantenimiento, ARemovalDeletesTheProgramFileOnlyInsideTheProgramFolder) {
  const std::wstring otra = raiz_.CrearCarpeta(L"Suite\\Otra");
  const std::wstring vecina = raiz_.CrearCarpeta(L"Suite\\DescargasX");
  const std::wstring sub = raiz_.CrearCarpeta(L"Suite\\Descargas\\sub");
  // Names of 20 characters at most: the key keeps no more.
  const std::vector<std::string> nombres = {"DENTRO.EXE", "..\\Otra\\FUERA.EXE", "..\\DESCARGAS\\V.EXE",
                                            "..\\DescargasX\\V.EXE", "sub\\SUB.EXE", "  ESPACIOS.EXE"};
  std::vector<Semilla> semillas;
  std::string lista;
  for (const auto& n : nombres) {
    semillas.push_back(Semilla{.nombre = n, .tipo = "01"});
    lista += n + "|01||20991231|01|-\r\n";
  }
  Sembrar(semillas);
  for (const std::wstring& archivo : {programa_ + L"DENTRO.EXE", otra + L"FUERA.EXE", programa_ + L"V.EXE",
                                      vecina + L"V.EXE", sub + L"SUB.EXE", programa_ + L"ESPACIOS.EXE"})
    EscribirBytes(archivo, "programa");
  InstalarActualizador(descargas_);
  Traera(lista, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  EXPECT_TRUE(Registros().empty()) << "every record goes, whether its file does or not";
  EXPECT_FALSE(ExisteArchivo(programa_ + L"DENTRO.EXE"));
  EXPECT_TRUE(ExisteArchivo(otra + L"FUERA.EXE"));
  EXPECT_FALSE(ExisteArchivo(programa_ + L"V.EXE")) << "out and back in, whatever the case";
  EXPECT_TRUE(ExisteArchivo(vecina + L"V.EXE")) << "a folder that only begins alike";
  EXPECT_FALSE(ExisteArchivo(sub + L"SUB.EXE"));
  EXPECT_FALSE(ExisteArchivo(programa_ + L"ESPACIOS.EXE")) << "the name is trimmed for the file";
  EXPECT_TRUE(ExisteArchivo(programa_ + L"Tarvik.exe"));
}

TEST(ArchivoProgramaABorrar, ResolvesAndKeepsToTheProgramFolder) {
  const std::wstring carpeta = L"C:\\Suite\\Descargas\\";
  struct Caso {
    std::wstring nombre, archivo;  // archivo empty: nothing to delete
  };
  const Caso casos[] = {
      {L"X.EXE", L"C:\\Suite\\Descargas\\X.EXE"},
      {L"sub\\X.EXE", L"C:\\Suite\\Descargas\\sub\\X.EXE"},
      {L"..\\Descargas\\X.EXE", L"C:\\Suite\\Descargas\\X.EXE"},
      {L"..\\dEsCaRgAs\\X.EXE", L"C:\\Suite\\dEsCaRgAs\\X.EXE"},
      {L"sub\\..\\X.EXE", L"C:\\Suite\\Descargas\\X.EXE"},
      {L"./X.EXE", L"C:\\Suite\\Descargas\\X.EXE"},
      {L"..\\X.EXE", L""},
      {L"..\\DescargasX\\X.EXE", L""},
      {L"..\\..\\Windows\\system32\\X.DLL", L""},
      {L".", L""},
      {L"..", L""},
      {L"sub\\..", L""},
      {L"CON", L""},
      {std::wstring(L"X.EXE\0..\\..\\Y", 13), L""},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(Maintenance::ArchivoProgramaABorrar(carpeta, caso.nombre), caso.archivo)
        << Utf8(caso.nombre);
  }
  EXPECT_EQ(Maintenance::ArchivoProgramaABorrar(L"C:\\Suite\\Descargas", L"X.EXE"), L"")
      << "without its backslash the folder's name runs into the file's";
}

// --- A double-byte code page ---------------------------------------------------------------

// Run under ja_JP (ANSI code page 932; ctest's wine_mantenimiento_cp932). A name cut at 20
// bytes inside a double-byte character: its key's last byte is a lead byte alone, which no
// text converts back to. Every look-up of the import uses the key's bytes as stored, so the
// rewrite lands on that record, and no other.
TEST_F(Mantenimiento, CodigoDobleARewriteFindsAKeyCutInsideACharacter) {
  TARVIK_SOLO_CON(Necesita::CodigoAnsi932);
  ASSERT_EQ(GetACP(), 932u) << "this case runs with TARVIK_WINE_LOCALE=ja_JP.UTF-8";
  const std::wstring nombre = L"VKJ1V\u30C6\u30C6\u30C6\u30C6\u30C6\u30C6\u30C6\u30C6.EXE";
  const std::string bytes = AAnsi(nombre);
  ASSERT_EQ(bytes.substr(5, 2), "\x83\x65");
  const std::string clave = bytes.substr(0, 20);  // ends with the lead byte of the 8th character
  ASSERT_EQ(clave.back(), '\x83');
  // The key a conversion to text and back would look up instead.
  std::string convertida(20, ' ');
  LlenarCampo(convertida.data(), AAnsi(Metricas::Utilidades::Metodos::DesdeAnsi(clave)), 20);
  ASSERT_NE(convertida, clave);

  Sembrar({Semilla{.nombre = clave, .tipo = "01"}, Semilla{.nombre = convertida, .tipo = "01"}});
  const auto antes = Registros();
  ASSERT_EQ(antes.size(), 2u);
  InstalarActualizador(descargas_);
  Traera(bytes + "|02|7|20991231|02||S\r\n" + bytes + "|02|9|20991231|02||N\r\n", MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  const auto despues = Registros();
  ASSERT_EQ(despues.size(), 2u) << "no record added under another key";
  const TRegistroControlMetrica& r = despues.at(clave);
  EXPECT_EQ(std::string(r.TipoPeriodicidad, 2), "02");
  EXPECT_EQ(std::string(r.Periodicidad, 20), "9" + std::string(19, ' ')) << "the second entry rewrote it again";
  EXPECT_EQ(std::string(r.Localizacion, 2), "02");
  EXPECT_EQ(r.EjecucionMet, 'N');
  EXPECT_EQ(PaqueteDe(r), Fecha8());
  EXPECT_TRUE(Iguales(despues.at(convertida), ConPaquete(antes.at(convertida), Fecha8())))
      << "the record under the converted key is not the one listed";
}

// --- Encodings ------------------------------------------------------------------------------

TEST_F(Mantenimiento, AUtf16ListWithQuotedFieldsGoesInInTheAnsiCodePage) {
  // UTF-16 big-endian with a byte-order mark and CR line ends.
  const std::wstring texto = L"MA\u00D1OP01.EXE|01||20991231|01||\u00F1\r\"MET|P02.EXE\"|02|\"7\"\"\"|20991231|01||S\r";
  std::string bytes = "\xFE\xFF";
  for (wchar_t c : texto) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  InstalarActualizador(descargas_);
  Traera(bytes, MediodiaDeHoy());
  EXPECT_EQ(Correr(), 0u);

  const auto registros = Registros();
  ASSERT_EQ(registros.count(Clave(AAnsi(L"MA\u00D1OP01.EXE"))), 1u);
  EXPECT_EQ(registros.at(Clave(AAnsi(L"MA\u00D1OP01.EXE"))).EjecucionMet, AAnsi(L"\u00F1")[0]);
  ASSERT_EQ(registros.count(Clave("MET|P02.EXE")), 1u);
  EXPECT_EQ(std::string(registros.at(Clave("MET|P02.EXE")).Periodicidad, 2), "7\"");
}

// The reader reads UTF-8 and the ANSI code page as the platform's own decoder does.
TEST(DecodificarLista, ReadsAsMultiByteToWideChar) {
  const std::string casos[] = {
      "plain", "a\xC3\xB1o \xE2\x82\xAC", "\xF0\x9F\x98\x80", "a\x80" "b", "\x80\x80", "\xC3(",
      "\xC2", "a\xE2\x82", "\xE2\x82" "A", "\xE2\xE2\x82\xAC", "\xF0\x9F\x98" "x", "\xF0\x90\x80",
      "\xC0\x80", "\xC1\xBF", "\xE0\x80", "\xE0\x9F\x80", "\xE0\x80\xAF", "\xE0\xA0" "A",
      "\xF0\x80\x80\x80", "\xF0\x8F", "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\x9F\x80",
      "\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF5\x80", "\xF8\x88\x80\x80\x80", "\xFE\xFE",
      "\x81\x8D\x8F\x90\x9D"};
  const auto plataforma = [](UINT pagina, const std::string& bytes) {
    const int n = MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring texto(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), texto.data(), n);
    return texto;
  };
  for (const std::string& bytes : casos) {
    EXPECT_EQ(Maintenance::DecodificarLista("\xEF\xBB\xBF" + bytes), plataforma(CP_UTF8, bytes))
        << "UTF-8: " << testing::PrintToString(bytes);
    EXPECT_EQ(Maintenance::DecodificarLista(bytes), plataforma(CP_ACP, bytes))
        << "ANSI: " << testing::PrintToString(bytes);
  }
}

}  // namespace
