// TarvikEstado.exe beside Tarvik.exe, given the same first argument: what it foretells is
// what the run does; it runs while Tarvik holds the control file open (waiting for a metric
// program) and changes nothing; afterwards it reads the stamps the run has just written. Its
// dry run of a list foretells what the run's import then writes. Its dump, restore and recover
// give back a file's records byte for byte, writing only the new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "archivo_control_semilla.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "soporte.h"
#include "store/engine/format.h"

namespace {

using namespace Tarvik::PruebasWine;
using Metricas::Fecha::TFecha;
using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::DesdeAnsi;
using Metricas::Utilidades::Metodos::Recortar;
using Metricas::Utilidades::Metodos::LlenarCampo;
namespace Registro = Metricas::Types::RegistroControlMetrica;

// Moves today's date by whole days through fValor: Dias(-7) is a week ago, Dias(0) today. Fixtures
// and expectations both use it, so the tests hold on whatever day they run.
TFecha Dias(int desplazamiento) {
  TFecha fecha = Metricas::Fecha::FechaHoy();
  fecha.fValor += desplazamiento;
  return fecha;
}

std::string Iso(const TFecha& f) { return Utf8(f.AnioTexto() + L"-" + f.MesTexto() + L"-" + f.DiaTexto()); }

// Builds a record whose fields not named here stay zero bytes. The end of sending is 30 days
// ahead, so no row is past its end date, and without `envio` the last-send date stays zeroed, as
// for a program never sent.
TRegistroControlMetrica Fila(const std::string& nombre, const std::string& tipo, const std::string& periodo,
                             const std::string& localizacion, std::optional<TFecha> envio = std::nullopt) {
  TRegistroControlMetrica r;
  // Zeroing comes first because Diferencias compares whole records with memcmp; a byte left unset
  // would make equal records differ.
  std::memset(&r, 0, sizeof r);
  LlenarCampo(r.ProgramaMetrica, nombre, 20);
  LlenarCampo(r.TipoPeriodicidad, tipo, 2);
  LlenarCampo(r.Periodicidad, periodo, 20);
  LlenarCampo(r.Localizacion, localizacion, 2);
  Registro::EscribirFecha(Dias(30), r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia);
  if (envio) Registro::EscribirFecha(*envio, r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia);
  return r;
}

// The JSON line of one program, from the object's start.
std::string LineaDe(const std::string& salida, const std::string& programa) {
  // Gives the first line that names the program. When there is none it records a failure without
  // stopping the test and returns an empty string, in which the caller's Contiene then finds
  // nothing.
  for (const std::string& l : Lineas(salida))
    if (l.find("\"program\":\"" + programa + "\"") != std::string::npos) return l;
  ADD_FAILURE() << programa << " not in:\n" << salida;
  return {};
}

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// A path as a JSON string holds it.
std::string Json(const std::wstring& ruta) {
  std::string texto;
  // Only the backslash is doubled, which is enough for a Windows path, where a quote cannot occur:
  // C:\a becomes C:\\a.
  for (const char c : Utf8(ruta)) texto += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return texto;
}

// Gives each test its own tree with three sibling folders under Suite: the program folder, the
// data folder and the one with the control file. Estado runs the tool in it, and the tests start
// Tarvik from the same programa_ with the same rutaParametro_, so both see the same inputs.
class TarvikEstadoWine : public testing::Test {
 protected:
  void SetUp() override {
    programa_ = raiz_.CrearCarpeta(L"Suite\\Descargas");
    datos_ = raiz_.CrearCarpeta(L"Suite\\Datos");
    config_ = raiz_.CrearCarpeta(L"Suite\\iconfig");
    // The folder strings end in a backslash, so names are joined to them directly. Nothing is
    // created at this path; its parent folder is what location 02 resolves to.
    rutaParametro_ = datos_ + L"EmpresaVKJ01";
    CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL", L"TarvikEstado.exe"}, programa_);
    // One row for each outcome of the first test. ESTAV01 is due; ESTBV02 has a period of 7 and
    // was sent 7 days ago, so it falls due today; ESTCV03 has day letters that leave today out;
    // ESTDP04 is reported as another product line; ESTEV05 has no program file.
    ClienteAlmacen().Crear(config_ + L"CTLPRG07.BTV",
                           {Fila("ESTAV01.EXE", "01", "", "01"), Fila("ESTBV02.EXE", "02", "7", "02", Dias(-7)),
                            Fila("ESTCV03.EXE", "03", LetrasMenosHoy(), "01"), Fila("ESTDP04.EXE", "01", "", "01"),
                            Fila("ESTEV05.EXE", "01", "", "01")});
    // ESTEV05.EXE is left out on purpose, which is what makes its record report a missing file.
    for (const wchar_t* p : {L"ESTAV01.EXE", L"ESTCV03.EXE", L"ESTDP04.EXE"})
      CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", programa_ + p);
    // ESTBV02 has location 02, so its file goes in the data folder; in programa_ it would be
    // reported missing.
    CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", datos_ + L"ESTBV02.EXE");
  }

  struct Resultado {
    DWORD codigo;
    std::string salida, errores;
  };

  // TarvikEstado.exe from Tarvik's folder, with Tarvik's first argument.
  Resultado Estado(const std::wstring& opciones) {
    // Runs the tool to its end, with a limit of two minutes, and reads both outputs back. Each
    // call uses the same two output files, so a result must be kept in its Resultado and not read
    // again from disk.
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"TarvikEstado.exe\" " + opciones;
    // The working folder is the root of the tree, not the program folder, so the folders the tool
    // reports have to come from its own place and its argument.
    arranque.carpeta = raiz_.Ruta();
    // The output files lie outside Suite, so running the tool does not alter the tree listing that
    // the first test compares.
    arranque.salida = raiz_ / L"salida.txt";
    arranque.errores = raiz_ / L"errores.txt";
    Resultado r;
    r.codigo = Ejecutar(arranque, std::chrono::minutes(2));
    r.salida = LeerBytes(arranque.salida);
    r.errores = LeerBytes(arranque.errores);
    return r;
  }

  CarpetaTemporal raiz_;
  std::wstring programa_, datos_, config_, rutaParametro_;
};

// The order of the stages matters: foretell before the run, look again while Tarvik is held
// waiting, then let it end and read the stamps. The first answer must be taken before Tarvik
// starts, because the run changes what is due.
TEST_F(TarvikEstadoWine, ForetellsTheRunReadsWhileTarvikHoldsTheFileAndReadsItsStampsAfter) {
  const Resultado antes = Estado(L"status " + rutaParametro_ + L" --json");
  ASSERT_EQ(antes.codigo, 1u) << antes.errores << "\na missing program file is something to look at";
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTAV01.EXE"), "\"starts_today\":true")) << antes.salida;
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTBV02.EXE"), "\"folder\":\"" + Json(datos_) + "\""))
      << "location 02 starts from the first argument's parent";
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTAV01.EXE"), "\"folder\":\"" + Json(programa_) + "\""))
      << "the others from Tarvik's folder, where TarvikEstado sits";
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTBV02.EXE"), "\"starts_today\":true")) << antes.salida;
  // The literal is split after \xad because a hex escape takes every hex digit that follows, and
  // the letter a would be read as part of it.
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTCV03.EXE"), "\"reason\":\"Hoy no es mi d\xc3\xad" "a\",\"message\":4"));
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTDP04.EXE"), "\"reason\":\"another product line\""));
  EXPECT_TRUE(Contiene(LineaDe(antes.salida, "ESTEV05.EXE"), "\"reason\":\"the program file is missing\",\"message\":7"));

  // Tarvik starts the first due program, which holds on until told to end: meanwhile
  // Tarvik has the control file open.
  const std::wstring log = raiz_ / L"metricas.log", listo = raiz_ / L"listo", parada = raiz_ / L"parada";
  Arranque arranque;
  arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + rutaParametro_ + L" 07";
  arranque.carpeta = raiz_.Ruta();
  // The test and the metric program keep step through files: the test waits for `listo` before it
  // looks, and writes `parada` when the program may end.
  arranque.entorno = {{L"TARVIK_METRICA_LOG", log},
                      {L"TARVIK_METRICA_RETENER", raiz_ / L"retenido"},
                      {L"TARVIK_METRICA_PARADA", parada},
                      {L"TARVIK_METRICA_LISTO", listo}};
  Proceso tarvik(arranque);
  ASSERT_TRUE(EsperarArchivo(listo, std::chrono::minutes(2))) << "the first metric program did not start";

  // Both baselines are taken once Tarvik is known to be waiting, so a difference found below can
  // only come from the tool's own runs.
  const std::string archivo = LeerBytes(config_ + L"CTLPRG07.BTV");
  const auto arbol = ListarArbol(raiz_ / L"Suite\\");
  const Resultado durante = Estado(L"status " + rutaParametro_ + L" --grid");
  EXPECT_EQ(durante.codigo, 1u) << durante.errores;
  // Of the five rows only ESTAV01 and ESTBV02 are due. The count is still 2 with the first program
  // running, so its send is not yet stamped in the file.
  EXPECT_TRUE(Contiene(durante.salida, "Records         5; a run today starts 2")) << durante.salida;
  const Resultado comprobado = Estado(L"check " + config_ + L"CTLPRG07.BTV");
  EXPECT_EQ(comprobado.codigo, 0u) << comprobado.salida << comprobado.errores;
  EXPECT_TRUE(Contiene(comprobado.salida, "Result      sound")) << comprobado.salida;
  EXPECT_EQ(LeerBytes(config_ + L"CTLPRG07.BTV"), archivo) << "TarvikEstado changed the control file";
  EXPECT_EQ(ListarArbol(raiz_ / L"Suite\\"), arbol) << "TarvikEstado created or removed something";

  // An empty file will do, since its presence is the signal. It has to be written before the wait
  // below, or Tarvik would go on waiting for its program.
  EscribirBytes(parada, "");
  // Comparing with an optional makes both a missing exit code and one other than 0 fail.
  ASSERT_EQ(tarvik.Esperar(std::chrono::minutes(2)), std::optional<DWORD>(0));

  // Started exactly what was foretold, and stamped them today.
  const auto lanzados = LeerRegistrosMetrica(log);
  ASSERT_EQ(lanzados.size(), 2u);
  EXPECT_EQ(lanzados[0].modulo, programa_ + L"ESTAV01.EXE");
  EXPECT_EQ(lanzados[1].modulo, datos_ + L"ESTBV02.EXE");
  const Resultado despues = Estado(L"status " + rutaParametro_ + L" --json");
  // Still 1 after a good run, because ESTEV05's program file is still missing.
  EXPECT_EQ(despues.codigo, 1u) << despues.errores;
  const std::string a = LineaDe(despues.salida, "ESTAV01.EXE");
  EXPECT_TRUE(Contiene(a, "\"last_send\":\"" + Iso(Dias(0)) + "\"")) << a;
  EXPECT_TRUE(Contiene(a, "\"starts_today\":false,\"reason\":\"Ya fui enviada\",\"message\":2")) << a;
  const std::string b = LineaDe(despues.salida, "ESTBV02.EXE");
  EXPECT_TRUE(Contiene(b, "\"last_send\":\"" + Iso(Dias(0)) + "\"")) << b;
  // The period is 7 and the stamp is now today's, so the next date is today plus 7.
  EXPECT_TRUE(Contiene(b, "\"next_due\":\"" + Iso(Dias(7)) + "\"")) << b;
}

// A stored field as the dry run's JSON writes it.
std::string CampoJson(const char* nombre, const char* campo, std::size_t ancho) {
  // Takes a width because a stored field need not end in a zero byte. The bytes are turned from
  // ANSI into UTF-8 before quotes and backslashes are escaped, so the result can be searched for
  // in the tool's output as it stands.
  std::string texto = "\"" + std::string(nombre) + "\":\"";
  for (const char c : Utf8(DesdeAnsi(campo, ancho)))
    texto += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return texto + "\"";
}

// Keeps the dry run's lines from before the run and compares them with the records the run leaves.
// The list must be foretold first, while the control file still holds the five rows of SetUp.
TEST_F(TarvikEstadoWine, TheDryRunOfAListForetellsWhatTheRunImports) {
  TARVIK_SOLO_CON(Necesita::EscribirHklm);
  ValoresRegistro net(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");
  net.PonerDword(L"Release", 528040);  // .NET 4.8: the maintenance phase runs, and imports
  // Year, month and day without separators, eight characters, the form the list uses and the
  // record stores.
  const std::string fin = Utf8(Dias(30).AnioTexto() + Dias(30).MesTexto() + Dias(30).DiaTexto());
  // Each line calls for a different action: rewrite a record that exists, skip a blank line, add a
  // new one, remove one, and add one whose kind 07 is unknown.
  EscribirBytes(programa_ + L"ControlManager.CFG", "ESTAV01.EXE|02|3|" + fin + "|01||S\r\n"
                                                   "\r\n"
                                                   "ESTFV06.EXE|03|DLMXJVS|" + fin + "|01||N\r\n"
                                                   "ESTCV03.EXE|||||-\r\n"
                                                   "ESTGV07.EXE|07||" + fin + "|01||S\r\n");
  const std::wstring lista = L"list " + programa_ + L"ControlManager.CFG " + rutaParametro_;
  const Resultado antes = Estado(lista + L" --json");
  ASSERT_EQ(antes.codigo, 1u) << antes.errores << "\nthe unknown kind is something to look at";
  const auto lineas = Lineas(antes.salida);
  // Five list lines, the blank one included, and a closing result line. An index into `lineas` is
  // therefore also the place of the line in the list.
  ASSERT_EQ(lineas.size(), 6u) << antes.salida;
  EXPECT_TRUE(Contiene(lineas[0], "\"action\":\"rewrite\"")) << lineas[0];
  EXPECT_TRUE(Contiene(lineas[1], "\"action\":\"skip\"")) << lineas[1];
  EXPECT_TRUE(Contiene(lineas[2], "\"action\":\"add\"")) << lineas[2];
  EXPECT_TRUE(Contiene(lineas[3], "\"action\":\"remove\"")) << lineas[3];
  // SetUp copied ESTCV03.EXE into this folder, so there is a file to delete; after the run the
  // test checks that it has gone.
  EXPECT_TRUE(Contiene(lineas[3], "\"program_file\":\"" + Json(programa_) + "ESTCV03.EXE\",\"deletes_file\":true"))
      << "the program folder is the tool's own: " << lineas[3];
  EXPECT_TRUE(Contiene(lineas[4], "started on every run")) << lineas[4];
  EXPECT_TRUE(Contiene(lineas[5], "\"result\":\"imports\"")) << lineas[5];
  // Five records, less ESTCV03, plus ESTFV06 and ESTGV07, make 6; rewriting ESTAV01 leaves the
  // count as it is.
  EXPECT_TRUE(Contiene(lineas[5], "\"stamped\":true,\"records_after\":6")) << lineas[5];

  // The run imports, then starts the due programs; the first holds on until told to end, and
  // meanwhile the dry run reads the control file Tarvik has open.
  const std::wstring listo = raiz_ / L"listo", parada = raiz_ / L"parada";
  Arranque arranque;
  arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + rutaParametro_ + L" 07";
  arranque.carpeta = raiz_.Ruta();
  arranque.entorno = {{L"TARVIK_METRICA_LOG", raiz_ / L"metricas.log"},
                      {L"TARVIK_METRICA_RETENER", raiz_ / L"retenido"},
                      {L"TARVIK_METRICA_PARADA", parada},
                      {L"TARVIK_METRICA_LISTO", listo}};
  Proceso tarvik(arranque);
  ASSERT_TRUE(EsperarArchivo(listo, std::chrono::minutes(2))) << "the first metric program did not start";
  const Resultado durante = Estado(lista);
  EXPECT_EQ(durante.codigo, 1u) << durante.errores;
  // Six records while the first program is still held shows that the import was written before any
  // program was started.
  EXPECT_TRUE(Contiene(durante.salida, "Control file    " + Utf8(config_) + "CTLPRG07.BTV, 6 records")) << durante.salida;
  EscribirBytes(parada, "");
  ASSERT_EQ(tarvik.Esperar(std::chrono::minutes(2)), std::optional<DWORD>(0));

  // Every record the dry run said the list writes holds what it said, field for field.
  const auto registros = ClienteAlmacen().Leer(config_ + L"CTLPRG07.BTV");
  ASSERT_EQ(registros.size(), 6u);
  std::map<std::string, TRegistroControlMetrica> porPrograma;
  // The stored name is trimmed, so that padding does not become part of the key. The map holds
  // copies of the records.
  for (const auto& r : registros) porPrograma[Utf8(Recortar(DesdeAnsi(r.ProgramaMetrica, 20)))] = r;
  EXPECT_EQ(porPrograma.count("ESTCV03.EXE"), 0u);
  EXPECT_FALSE(ExisteArchivo(programa_ + L"ESTCV03.EXE")) << "the dry run said its file goes";
  const std::pair<std::size_t, std::string> escritos[] = {{0, "ESTAV01.EXE"}, {2, "ESTFV06.EXE"}, {4, "ESTGV07.EXE"}};
  for (const auto& [linea, programa] : escritos) {
    ASSERT_EQ(porPrograma.count(programa), 1u) << programa;
    const TRegistroControlMetrica& r = porPrograma.at(programa);
    // Joined into one fragment, so the order of the fields and the commas between them are checked
    // along with the values. The end date is read as 8 characters from the year field, running on
    // through the month and day that follow it in the record.
    const std::string campos = CampoJson("kind", r.TipoPeriodicidad, 2) + "," + CampoJson("period", r.Periodicidad, 20) +
                               "," + CampoJson("end_stored", r.FechaFinEnvioAnio, 8) + "," +
                               CampoJson("location", r.Localizacion, 2) + "," + CampoJson("flag", &r.EjecucionMet, 1) +
                               "," + CampoJson("computer", r.NombreMaquina, 50);
    EXPECT_TRUE(Contiene(lineas[linea], campos)) << campos << "\n" << lineas[linea];
  }
  // Goes through all six records, also those the list does not name, such as ESTBV02: the import
  // stamps the whole file with today's package date.
  for (const auto& [programa, r] : porPrograma)
    EXPECT_EQ(std::string(r.FechaActPaqteAnio, 8), Utf8(Dias(0).AnioTexto() + Dias(0).MesTexto() + Dias(0).DiaTexto()))
        << programa << ": stamped, as foretold";
}

// A file of many records, every field of its own and some bytes outside ASCII, for the tools
// that copy records whole.
std::vector<TRegistroControlMetrica> Muchos(int cuantos) {
  // The number in each name keeps the names unique, and the remainders vary the other fields on
  // different cycles. Record 27, for example, is RECBV0027.EXE, with kind 01, period 0, location
  // 01 and no last send.
  std::vector<TRegistroControlMetrica> registros;
  for (int i = 0; i < cuantos; ++i) {
    char nombre[21];
    std::snprintf(nombre, sizeof nombre, "REC%cV%04d.EXE", 'A' + i % 26, i);
    TRegistroControlMetrica r = Fila(nombre, i % 3 == 0 ? "01" : "02", std::to_string(i % 9), i % 2 ? "01" : "02",
                                     i % 4 == 0 ? std::optional<TFecha>(Dias(-i)) : std::nullopt);
    LlenarCampo(r.NombreMaquina, "PC-équipo-" + std::to_string(i), 50);
    // Puts a zero byte well past the end of the text, so a tool that handled the field as a
    // zero-ended string could lose what follows it.
    r.NombreMaquina[30] = '\0';
    r.EjecucionMet = i % 5 == 0 ? 'S' : '\0';
    registros.push_back(r);
  }
  // Sorts by the bytes of the name, which is not the order of creation: RECAV0026 is made after
  // RECBV0001 but comes before it.
  std::sort(registros.begin(), registros.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.ProgramaMetrica, b.ProgramaMetrica, 20) < 0;
  });
  return registros;
}

// The records of `ruta` that are not byte for byte one of `esperados`, by name; and those missing.
std::string Diferencias(const std::vector<TRegistroControlMetrica>& esperados,
                        const std::vector<TRegistroControlMetrica>& hallados) {
  // Keyed by all 20 bytes of the name, padding included. The map points into `esperados`, which
  // outlives it. An empty result means that each record found is equal to the expected one of the
  // same name.
  std::map<std::string, const TRegistroControlMetrica*> porClave;
  for (const auto& r : esperados) porClave[std::string(r.ProgramaMetrica, 20)] = &r;
  std::string texto;
  for (const auto& r : hallados) {
    const auto e = porClave.find(std::string(r.ProgramaMetrica, 20));
    // The test for end() must come first, since e->second may be read only when the name was
    // found.
    if (e == porClave.end() || std::memcmp(e->second, &r, sizeof r) != 0)
      texto += "differs or was not there: " + std::string(r.ProgramaMetrica, 20) + "\n";
  }
  return texto;
}

// The test works out page offsets itself, page p starting at p * 4096, so this has to agree with
// the page size of the store's files.
constexpr std::size_t Pagina = 4096;

// Goes from a sound file to a dump and a restored copy, then damages a separate copy and recovers
// that. The original's bytes are kept from the start, both to make the damaged copy and to show at
// the end that nothing wrote to the file.
TEST_F(TarvikEstadoWine, DumpThenRestoreAndRecoverGiveBackTheRecordsWritingOnlyTheNewFile) {
  const std::vector<TRegistroControlMetrica> originales = Muchos(240);
  const std::wstring archivo = config_ + L"GRANDE.BTV", volcado = raiz_ / L"volcado.jsonl",
                     restaurado = raiz_ / L"RESTAURADO.BTV";
  ClienteAlmacen().Crear(archivo, originales);
  const std::string bytes = LeerBytes(archivo);

  // dump, then restore: the same records, byte for byte.
  const Resultado volcar = Estado(L"dump " + archivo);
  ASSERT_EQ(volcar.codigo, 0u) << volcar.errores;
  const auto lineas = Lineas(volcar.salida);
  // One header line and then one line for each record, 241 in all.
  ASSERT_EQ(lineas.size(), originales.size() + 1);
  EXPECT_TRUE(Contiene(lineas[0], "\"tarvik_dump\":1,")) << lineas[0];
  // The dump comes on standard output, whose file the next Estado call writes again, so it is
  // saved under its own name before restore reads it.
  EscribirBytes(volcado, volcar.salida);
  Resultado r = Estado(L"restore " + volcado + L" " + restaurado);
  ASSERT_EQ(r.codigo, 0u) << r.salida << r.errores;
  EXPECT_TRUE(Contiene(r.salida, "240 records, each byte for byte as dumped")) << r.salida;
  const auto devueltos = ClienteAlmacen().Leer(restaurado);
  // The count is checked beside Diferencias, which walks the records found.
  EXPECT_EQ(devueltos.size(), originales.size());
  EXPECT_EQ(Diferencias(originales, devueltos), "");
  const std::string restauradoBytes = LeerBytes(restaurado);
  // The same command again, now with its target in place: it must be refused with code 2 and leave
  // the file's bytes alone.
  r = Estado(L"restore " + volcado + L" " + restaurado);
  EXPECT_EQ(r.codigo, 2u);
  EXPECT_TRUE(Contiene(r.errores, "already exists")) << r.errores;
  EXPECT_EQ(LeerBytes(restaurado), restauradoBytes) << "restore never replaces a file";

  // A copy whose only inner page and one leaf are damaged, and both journal slots with them.
  std::string danado = bytes;
  std::vector<std::size_t> internas, hojas;
  // Sorts the data pages by their first byte, which holds the page's kind. The bound takes whole
  // pages only, so no read goes past the end of the string.
  for (std::size_t p = store::format::kFirstDataPage; (p + 1) * Pagina <= danado.size(); ++p) {
    if (danado[p * Pagina] == static_cast<char>(store::format::kInnerPage)) internas.push_back(p);
    if (danado[p * Pagina] == static_cast<char>(store::format::kLeafPage)) hojas.push_back(p);
  }
  // With a single inner page, that page is the root, and damaging it cuts every leaf off from the
  // tree.
  ASSERT_EQ(internas.size(), 1u) << "a tree of two levels";
  ASSERT_GT(hojas.size(), 10u);
  const std::size_t hoja = hojas[hojas.size() / 2];
  // The leaf's record count, low byte first at offsets 2 and 3: bytes 18 and 0 give 18. The casts
  // to unsigned char keep a byte above 127 from turning negative.
  const std::size_t enHoja = static_cast<unsigned char>(danado[hoja * Pagina + 2]) |
                             static_cast<unsigned char>(danado[hoja * Pagina + 3]) << 8;
  // XOR flips one bit, so the byte is sure to change whatever it held; writing a fixed value might
  // leave it the same.
  for (std::size_t p : {internas[0], hoja, std::size_t{1}, std::size_t{store::format::kMetaPage + 1}})
    danado[p * Pagina + 600] ^= 0x20;
  const std::wstring copia = raiz_ / L"DANADO.BTV", nuevo = raiz_ / L"NUEVO.BTV";
  EscribirBytes(copia, danado);

  const Resultado revisar = Estado(L"check " + copia + L" --lang es");
  EXPECT_EQ(revisar.codigo, 1u) << revisar.errores;
  EXPECT_TRUE(Contiene(revisar.salida, "página " + std::to_string(internas[0]) + ": su suma de control no coincide"))
      << revisar.salida;
  // The leaves are still in the file, but with the root unreadable nothing leads to them, and they
  // are not on the free list either.
  EXPECT_TRUE(Contiene(revisar.salida, "no está ni en el árbol ni en la lista de páginas libres")) << revisar.salida;
  EXPECT_TRUE(Contiene(revisar.salida, "Resultado ")) << revisar.salida;

  r = Estado(L"recover " + copia + L" " + nuevo);
  EXPECT_EQ(r.codigo, 1u) << r.salida << r.errores;
  EXPECT_TRUE(Contiene(r.salida, "Found apart")) << r.salida;
  // The unreadable root loses the range it bounded; the leaves below it come back apart.
  EXPECT_TRUE(Contiene(r.salida, "Lost          keys from the first to the last (page " + std::to_string(internas[0]) + ":"))
      << r.salida;
  EXPECT_EQ(LeerBytes(copia), danado) << "recover never writes the damaged file";
  // Recovers into a different file, so that NUEVO.BTV stays as the first recovery left it for the
  // checks below.
  const Resultado espanol = Estado(L"recover " + copia + L" " + (raiz_ / L"OTRO.BTV") + L" --lang es");
  EXPECT_EQ(espanol.codigo, 1u) << espanol.errores;
  EXPECT_TRUE(Contiene(espanol.salida, "(página " + std::to_string(internas[0]) + ": la página está dañada o falta)"))
      << espanol.salida;
  const auto salvados = ClienteAlmacen().Leer(nuevo);
  // Only the records of the one damaged leaf may be missing: had it held 18, then 222 of the 240
  // would come back.
  EXPECT_EQ(salvados.size(), originales.size() - enHoja) << "every record but the damaged leaf's";
  EXPECT_EQ(Diferencias(originales, salvados), "");
  // The damaged copy gave code 1; the file rebuilt from it must pass the same check with 0.
  const Resultado sano = Estado(L"check " + nuevo);
  EXPECT_EQ(sano.codigo, 0u) << sano.salida << sano.errores;
  EXPECT_EQ(LeerBytes(archivo), bytes) << "the original was only read";

  // The Spanish status of the file the dump came from.
  const Resultado estado = Estado(L"status " + archivo + L" --lang es");
  EXPECT_TRUE(Contiene(estado.salida, "Registros             240;")) << estado.salida;
}

}  // namespace
