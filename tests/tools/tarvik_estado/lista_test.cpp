// The dry run of a list: what each line does and what it warns of, on a table of lists; and
// a cross-check that the records it foretells are byte for byte what the import's merge
// really leaves in a control file on the store engine.
#include "tools/tarvik_estado/lista.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "maintenance/lista_control_manager.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "registro_prueba.h"
#include "tests/maintenance/importacion_prueba.h"
#include "tools/tarvik_estado/salida.h"

namespace {

using namespace Tarvik::Estado;
using Tarvik::Estado::Pruebas::TPrueba;
using R = TResultadoLinea;

// The end-date warnings are measured against this day. An end date equal to it already counts as
// expired: METJV10.EXE, ending 20240117, is expected to warn "never started: expired 2024-01-17".
const TFecha Hoy = *LeerFechaIso(L"2024-01-17");  // a Wednesday, letter X

// The control file that the dry runs start from. The records are built in key order (LARGV, METAV,
// METBV, METCV once sorted), and later checks index into the sorted result, so a new record that
// sorts before METBV02.EXE would shift the at(2) lookups.
std::vector<TRegistroControlMetrica> Guardados() {
  TPrueba a;
  a.nombre = "METAV01.EXE";
  a.tipo = "01";
  TPrueba b;
  b.nombre = "METBV02.EXE";
  b.tipo = "02";
  b.periodicidad = "7";
  b.ultimoEnvio = "20240114";
  TPrueba c;
  c.nombre = "METCV03.EXE";
  c.tipo = "01";
  c.ultimoEnvio = "20240110";  // sent once already
  TPrueba d;
  // The import cuts names at 20 characters, so this key equals the cut form of
  // "LARGV_NOMBRE_VEINTE1.EXE". That lets a list line collide with a stored record although their
  // full names differ.
  d.nombre = "LARGV_NOMBRE_VEINTE1";  // exactly 20 characters
  d.tipo = "01";
  return {a.Registro(), b.Registro(), c.Registro(), d.Registro()};
}

// The machine name differs from the "PC-07" stored in the seeded records, so a rewrite shows up as
// a change of computer. The program folder is not set here; the file removal test sets it itself.
TContextoLista Contexto() {
  TContextoLista c;
  c.estado.hoy = Hoy;
  c.nombreMaquina = L"EQUIPO-1";
  return c;
}

std::string Texto(const std::vector<std::wstring>& textos) {
  std::string todo;
  for (const auto& t : textos) todo += Utf8(t) + " | ";
  return todo;
}

struct TCaso {
  const char* nombre;
  std::vector<std::wstring> lineas;
  std::vector<R> resultados;
  // A part of the warnings each line gives, or of its note; empty: no warning at all.
  std::map<std::size_t, std::string> avisos, notas;
  // The line where the import gives up, or nullopt when the list runs to its end or is not read at
  // all.
  std::optional<std::size_t> detenida;
  bool sellada;
};

// The same rows feed the parameterized test and the cross-check with the real merge, so a new row
// is tried against both. Fields are counted between bars: "METBV02.EXE|||||-" has six, and a "-"
// in the sixth removes the program. "METNV14.EXE|02|7|20991231|01|x" also has six, but its sixth
// is not "-", so it is an add that lacks its seventh field and stops the import.
const TCaso Casos[] = {
    {"EveryOutcome",
     {L"METAV01.EXE|02|7|20991231|02||S", L"", L"METFV06.EXE|03|LMXJV|20991130|01||N", L"METBV02.EXE|||||-",
      L"AUSENTV9.EXE|||||-", L"   |01||20991231|01||A", L"|||||-", L"  \t"},
     {R::Reescrita, R::Saltada, R::Agregada, R::Eliminada, R::Ausente, R::Rechazada, R::Ausente, R::Saltada},
     {},
     {{5, "not in the control file"}, {6, "a blank name: the insert refuses it"}, {7, "a blank name: no record and no file"}},
     std::nullopt,
     true},
    {"ImportsButNeverRunsAsMeant",
     {L"METGV07.EXE|05||20991231|01||S", L"METHV08.EXE|02|siete|20991231|01||S", L"METIV09.EXE|03|lmx|20991231|01||S",
      L"METJV10.EXE|01||20240117|01||S", L"METKX11.EXE|01||20991231|01||S", L"METCV03.EXE|01||20991231|01||S",
      L"METLV12.EXE|01||20991340|01||S", L"METMV13.EXE|02|7|20991231|01||S"},
     {R::Agregada, R::Agregada, R::Agregada, R::Agregada, R::Agregada, R::Reescrita, R::Agregada, R::Agregada},
     {{1, "the kind \"05\" is not 01, 02 or 03: started on every run"},
      {2, "the period \"siete\" is not a number: started once, then never again"},
      {3, "never started: no weekday named"},
      {4, "never started: expired 2024-01-17"},
      {5, "names no product line (V VKJ, P PQJ, W WOMBEL): never started"},
      {6, "never started: sent once"},
      {7, "the end date \"20991340\" does not read as a date: it is never started"}},
     {},
     std::nullopt,
     true},
    {"AnEntryWithTooFewFieldsStopsTheImport",
     {L"METAV01.EXE|01||20991231|01||S", L"", L"METNV14.EXE|02|7|20991231|01|x", L"METOV15.EXE|01||20991231|01||S"},
     {R::Reescrita, R::Saltada, R::Detenida, R::NoAlcanzada},
     {},
     {{3, "6 fields: an add or rewrite needs 7"}},
     3,
     false},
    {"AFirstEntryWithThreeFieldsStopsAtOnce",
     {L"X|Y|Z", L"METAV01.EXE|01||20991231|01||S"},
     {R::Detenida, R::NoAlcanzada},
     {},
     {{1, "3 fields: every entry needs 6"}},
     1,
     false},
    {"ABlankFirstLineReadsNothing",
     {L" \t", L"METAV01.EXE|01||20991231|01||S", L"METBV02.EXE|||||-"},
     {R::NoLeida, R::NoLeida, R::NoLeida},
     {},
     {},
     std::nullopt,
     false},
    {"NoLines", {}, {}, {}, {}, std::nullopt, false},
    {"NamesCutAtTwentyCharactersBecomeOneKey",
     {L"PROGV_DE_VEINTICINCO.EXE|01||20991231|01||A", L"PROGV_DE_VEINTICINCO_OTRO|01||20991231|01||B",
      L"LARGV_NOMBRE_VEINTE1.EXE|01||20991231|01||C", L"METAV01.EXE|01||20991231|01||D",
      L"METAV01.EXE|01||20991231|01||E"},
     {R::Agregada, R::Reescrita, R::Reescrita, R::Reescrita, R::Reescrita},
     {{1, "the name is cut at 20 characters to \"PROGV_DE_VEINTICINCO\", the key of line 2 too"},
      {2, "the name is cut at 20 characters to \"PROGV_DE_VEINTICINCO\", the key of line 1 too"},
      {3, "to \"LARGV_NOMBRE_VEINTE1\", a key the control file already holds"}},
     {{1, "rewritten again by line 2"}, {4, "rewritten again by line 5"}},
     std::nullopt,
     true},
    // What a line shows depends on the lines after it: a note naming the next line on the same
    // program, the warnings judged only on the record the list leaves, a rewrite over what an
    // earlier line wrote.
    {"ALaterLineChangesWhatAnEarlierOneShows",
     {L"METXV20.EXE|01||20240117|01||S", L"METAV01.EXE|03|lmx|20991231|01||S", L"METXV20.EXE|01||20991231|01||S",
      L"METAV01.EXE|||||-", L"METAV01.EXE|02|siete|20991231|01||S", L"METXV20.EXE|01||20991231|01||S"},
     {R::Agregada, R::Reescrita, R::Reescrita, R::Eliminada, R::Agregada, R::Reescrita},
     {{5, "the period \"siete\" is not a number"}},
     {{1, "rewritten again by line 3"}, {2, "removed by line 4"}, {3, "rewritten again by line 6"}},
     std::nullopt,
     true},
    {"ARemovalAfterAnAddTakesItAway",
     {L"METPV16.EXE|01||20991231|01||A", L"METPV16.EXE|01||20991231|01|-", L"METPV16.EXE|01||20991231|01|-"},
     {R::Agregada, R::Eliminada, R::Ausente},
     {},
     {{1, "removed by line 2"}},
     std::nullopt,
     true},
};

// The parameterized cases register under "Lista/ListaSimulada", so the plain TEST cases that use
// the name ListaSimulada form a suite of their own and do not clash with this class.
class ListaSimulada : public testing::TestWithParam<TCaso> {};

TEST_P(ListaSimulada, SaysWhatEachLineDoesAndWarnsOfWhatWillNotRun) {
  const TCaso& caso = GetParam();
  const TSimulacionLista s = SimularLista(caso.lineas, Guardados(), Contexto());
  // The dry run gives one entry for each input line, also for blank lines and those after a stop.
  // This has to be an ASSERT because the loop pairs both lists by index.
  ASSERT_EQ(s.lineas.size(), caso.lineas.size());
  EXPECT_EQ(s.detenida, caso.detenida);
  EXPECT_EQ(s.sellada, caso.sellada);
  // Compared with the predicate of the import itself, not with a column of the table, so the dry
  // run cannot drift from what the import accepts.
  EXPECT_EQ(s.importable, Maintenance::ListaImportable(caso.lineas));
  for (std::size_t i = 0; i < s.lineas.size(); ++i) {
    const TLineaLista& l = s.lineas[i];
    const std::size_t n = i + 1;
    EXPECT_EQ(l.numero, n);
    // Guards the index when a row gives fewer results than lines; the lines beyond them are then
    // not checked for their result.
    if (i < caso.resultados.size()) {
      // Compared by name so that a failure prints a readable outcome instead of an enum value.
      EXPECT_EQ(NombreResultado(l.resultado), NombreResultado(caso.resultados[i])) << "line " << n;
    }
    // Warnings are strict both ways: a line missing from the map must give none, and a listed line
    // must give exactly one that contains the text. A row therefore has to list each warning it
    // causes.
    const auto aviso = caso.avisos.find(n);
    if (aviso == caso.avisos.end()) {
      EXPECT_TRUE(l.avisos.empty()) << "line " << n << ": " << Texto(l.avisos);
    } else {
      ASSERT_EQ(l.avisos.size(), 1u) << "line " << n << ": " << Texto(l.avisos);
      EXPECT_NE(Utf8(l.avisos[0]).find(aviso->second), std::string::npos) << "line " << n << ": " << Texto(l.avisos);
    }
    // Notes are looser than warnings: a note on a line that the row does not mention goes
    // unnoticed.
    if (const auto nota = caso.notas.find(n); nota != caso.notas.end()) {
      EXPECT_NE(Utf8(l.nota).find(nota->second), std::string::npos) << "line " << n << ": " << Utf8(l.nota);
    }
  }
}

// `nombre` becomes the last part of the test name, so it must be unique among the rows and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lista, ListaSimulada, testing::ValuesIn(Casos),
                         [](const testing::TestParamInfo<TCaso>& info) { return std::string(info.param.nombre); });

TEST(ListaSimulada, ARewriteListsTheFieldsThatChangeAndKeepsWhatTheListDoesNotSet) {
  const std::vector<TRegistroControlMetrica> guardados = Guardados();
  // The kind 02 and the period 7 equal what is stored for METBV02.EXE, so they must not appear
  // among the changes. The end, the location, the flag and the computer differ, which makes four.
  const TSimulacionLista s = SimularLista({L"METBV02.EXE|02|7|20991231|02||S"}, guardados, Contexto());
  const TLineaLista& l = s.lineas.at(0);
  ASSERT_EQ(l.resultado, R::Reescrita);
  std::vector<std::wstring> campos;
  for (const TCambio& c : l.cambios) campos.push_back(c.campo + L" " + c.antesVisible + L" -> " + c.despuesVisible);
  EXPECT_EQ(campos, (std::vector<std::wstring>{L"end 2024-03-01 -> 2099-12-31", L"location 01 -> 02", L"flag - -> S",
                                               L"computer PC-07 -> EQUIPO-1"}));
  // A rewrite replaces the record under its key, so the count stays at four.
  ASSERT_EQ(s.registros.size(), guardados.size());
  const TRegistroControlMetrica& r = s.registros.at(2);  // key order
  ASSERT_EQ(std::string(r.ProgramaMetrica, 11), "METBV02.EXE");
  EXPECT_EQ(std::string(r.FechaUltEnvioAnio, 8), "20240114") << "the last send is kept";
  EXPECT_EQ(std::string(r.FechaActPaqteAnio, 8), "20240110") << "the stamp comes after the merge";

  // Where the computer's name is not known, a rewrite keeps the stored one.
  TContextoLista sinNombre = Contexto();
  // Without a name there is nothing to write over "PC-07", so the computer drops out of the four
  // changes and three remain.
  sinNombre.nombreMaquina.reset();
  const TSimulacionLista t = SimularLista({L"METBV02.EXE|02|7|20991231|02||S"}, guardados, sinNombre);
  EXPECT_EQ(std::string(t.registros.at(2).NombreMaquina, 5), "PC-07");
  EXPECT_EQ(t.lineas.at(0).cambios.size(), 3u);
}

// The passes of the dry run: the first decides, each later one makes every line again from
// the list and the file, and they all agree.
TEST(RecorridoLista, EveryPassMakesTheSameLinesAndARewriteBuildsOnWhatTheLineBeforeWrote) {
  const std::vector<std::wstring> lineas = {L"METXV20.EXE|01||20240117|01||S", L"", L"METXV20.EXE|01||20991231|02||S",
                                            L"METXV20.EXE|01||20991231|02||S", L"METCV03.EXE|||||-", L"X|Y"};
  const std::vector<TRegistroControlMetrica> guardados = Guardados();
  std::map<std::string, TRegistroControlMetrica> porClave;
  // Keyed by the merge's own raw key, because the dry run asks for records by that key.
  for (const auto& r : guardados) porClave[Maintenance::ClaveCruda(r)] = r;
  std::size_t preguntas = 0, aperturas = 0;
  std::vector<std::pair<std::size_t, R>> medidas;
  // The list and the records are passed as functions, which lets the test count how often each is
  // used. The last callback receives the lines of the deciding pass; `medidas` must still hold one
  // entry per line after both later walks.
  const TRecorridoLista recorrido(
      [&] {
        ++aperturas;
        return Maintenance::LineasEnOrden(lineas);
      },
      [&](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
        ++preguntas;
        const auto r = porClave.find(clave);
        return r == porClave.end() ? std::nullopt : std::optional(r->second);
      },
      porClave.size(), Contexto(), [&](const TLineaLista& l) { medidas.emplace_back(l.numero, l.resultado); });
  EXPECT_EQ(recorrido.Lineas(), lineas.size());
  EXPECT_EQ(recorrido.Detenida(), std::optional<std::size_t>(6));
  EXPECT_FALSE(recorrido.Sellada());
  EXPECT_EQ(recorrido.RegistrosDespues(), guardados.size()) << "one added, one removed";
  EXPECT_EQ(recorrido.Cuenta(R::Reescrita), 2u);
  EXPECT_GT(preguntas, 0u) << "the records are looked up in the file, not held";

  std::vector<TLineaLista> primera, segunda;
  recorrido.Recorrer([&](const TLineaLista& l) { primera.push_back(l); });
  recorrido.Recorrer([&](const TLineaLista& l) { segunda.push_back(l); });
  ASSERT_EQ(primera.size(), lineas.size());
  ASSERT_EQ(segunda.size(), lineas.size());
  ASSERT_EQ(medidas.size(), lineas.size());
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    EXPECT_EQ(primera[i].numero, i + 1);
    // Ties the deciding pass to a later one: same line numbers, same order, same results.
    EXPECT_EQ(medidas[i], std::make_pair(i + 1, primera[i].resultado)) << "line " << i + 1;
    EXPECT_EQ(segunda[i].resultado, primera[i].resultado);
    EXPECT_EQ(segunda[i].nota, primera[i].nota);
    EXPECT_EQ(segunda[i].avisos, primera[i].avisos);
    EXPECT_EQ(segunda[i].texto, lineas[i]);
  }
  // The minimum is one opening for the deciding pass and one for each of the two walks; more
  // openings are allowed.
  EXPECT_GE(aperturas, 3u) << "each pass reads the list again";
  // Line 3 rewrites the record line 1 added: only what changed since line 1.
  std::vector<std::wstring> cambios;
  for (const TCambio& c : primera[2].cambios) cambios.push_back(c.campo + L" " + c.antesVisible + L" -> " + c.despuesVisible);
  EXPECT_EQ(cambios, (std::vector<std::wstring>{L"end 2024-01-17 -> 2099-12-31", L"location 01 -> 02"}));
  EXPECT_TRUE(primera[3].cambios.empty()) << "line 4 writes what line 3 wrote";
  EXPECT_NE(Utf8(primera[0].nota).find("rewritten again by line 3"), std::string::npos) << Utf8(primera[0].nota);
  EXPECT_TRUE(primera[0].avisos.empty()) << "the expiry line 3 moves is not warned of: " << Texto(primera[0].avisos);
  EXPECT_EQ(primera[4].resultado, R::Eliminada);
  EXPECT_EQ(primera[5].resultado, R::Detenida);
}

TEST(ListaSimulada, ARemovalDeletesTheProgramFileOnlyOnceAndOnlyInsideTheProgramFolder) {
  TContextoLista c = Contexto();
  c.estado.rutaPrograma = L"/p/";
  const std::set<std::wstring> archivos = {L"/p/METBV02.EXE", L"/x.exe"};
  c.estado.existeArchivo = [&archivos](const std::wstring& ruta) { return archivos.count(ruta) > 0; };
  c.archivoABorrar = ArchivoABorrarLexico;
  const TSimulacionLista s = SimularLista(
      {L"  METBV02.EXE  |||||-", L"METBV02.EXE|||||-", L"../x.exe|||||-", L"METZV99.EXE|||||-"}, Guardados(), c);
  EXPECT_EQ(s.lineas[0].borraArchivo, std::optional<bool>(true));
  EXPECT_EQ(s.lineas[0].archivo, L"/p/METBV02.EXE") << "the name is trimmed for the file";
  EXPECT_EQ(s.lineas[0].resultado, R::Ausente) << "but not for the key";
  EXPECT_EQ(s.lineas[1].resultado, R::Eliminada);
  EXPECT_EQ(s.lineas[1].borraArchivo, std::optional<bool>(false)) << "already deleted by line 1";
  EXPECT_EQ(s.lineas[2].borraArchivo, std::optional<bool>(false));
  EXPECT_EQ(s.lineas[2].archivo, L"");
  EXPECT_EQ(s.lineas[3].borraArchivo, std::optional<bool>(false));
  EXPECT_EQ(s.lineas[3].archivo, L"/p/METZV99.EXE");

  // An empty optional means that no file was looked for, which differs from false, where the file
  // was considered but would not be deleted.
  c.estado.rutaPrograma.clear();
  EXPECT_FALSE(SimularLista({L"METBV02.EXE|||||-"}, Guardados(), c).lineas[0].borraArchivo.has_value())
      << "no program folder, nothing looked for";
}

TEST(ArchivoABorrarLexico, KeepsToTheFolder) {
  const struct {
    // An empty `archivo` means that nothing may be deleted. "sub/../X.EXE" steps down and back up
    // and stays inside, while "sub/../../X.EXE" climbs once more and is refused, as are names that
    // resolve to the folder itself. The name with a zero character is built with its length, 8,
    // because otherwise the string would end after "X".
    std::wstring nombre, archivo;
  } casos[] = {
      {L"X.EXE", L"/p/X.EXE"},         {L"sub/X.EXE", L"/p/sub/X.EXE"}, {L"./X.EXE", L"/p/X.EXE"},
      {L"sub/../X.EXE", L"/p/X.EXE"},  {L"/X.EXE", L"/p/X.EXE"},         {L"../X.EXE", L""},
      {L"sub/../../X.EXE", L""},       {L".", L""},                      {L"..", L""},
      {L"sub/..", L""},                {std::wstring(L"X\0/../..", 8), L""},
  };
  for (const auto& c : casos) EXPECT_EQ(ArchivoABorrarLexico(L"/p/", c.nombre), c.archivo) << Utf8(c.nombre);
}

// --- The dry run against the real merge ---------------------------------------------------

class ListaCruzada : public Maintenance::Pruebas::Importacion {
 protected:
  // The import's merge on a control file seeded with `guardados`, and the dry run over the
  // same records: the same records afterwards, byte for byte, and the same changed flag.
  void Comparar(const std::vector<std::wstring>& lineas) {
    const std::vector<TRegistroControlMetrica> guardados = Guardados();
    std::error_code error;
    // Comparar runs many times within one test on the same folder, so the control file of the
    // previous list has to go before seeding.
    std::filesystem::remove(raiz_ / "CTLPRG07.BTV", error);
    Sembrar(guardados);
    const TSimulacionLista s = SimularLista(lineas, guardados, Contexto());
    // Stays false when the list is not importable or the merge throws, which is what `sellada`
    // must say in both cases.
    bool cambiado = false;
    std::optional<std::size_t> detenida;
    if (Maintenance::ListaImportable(lineas)) {
      try {
        cambiado = Aplicar(lineas);
      } catch (const Maintenance::TErrorEntradaLista& e) {
        // Only the error for a bad list entry is expected; another exception escapes and fails the
        // test.
        detenida = e.NumeroLinea();
      }
    }
    EXPECT_EQ(s.detenida, detenida);
    EXPECT_EQ(s.sellada, cambiado);
    const auto reales = Registros();
    // The ASSERT leaves only this function, so the caller goes on with its next list. Equal sizes
    // are needed before the loop indexes `s.registros`.
    ASSERT_EQ(s.registros.size(), reales.size());
    std::size_t i = 0;
    for (const auto& [clave, real] : reales) {
      // Compares the whole struct, so the bytes left behind a short text count too, not just the
      // visible values. Both sides are walked in key order.
      EXPECT_EQ(std::memcmp(&s.registros[i], &real, sizeof real), 0) << "the record of " << clave;
      ++i;
    }
  }
};

TEST_F(ListaCruzada, TheForetoldRecordsAreWhatTheImportLeaves) {
  for (const TCaso& caso : Casos) {
    SCOPED_TRACE(caso.nombre);
    Comparar(caso.lineas);
  }
}

// Lists drawn at random from names that collide and fields of every kind.
TEST_F(ListaCruzada, AndSoOnRandomLists) {
  // Chosen to collide or nearly so: two names share the 20-character key of a stored record, two
  // differ only in leading blanks, one is empty, and one holds the separator inside quotes.
  const std::vector<std::wstring> nombres = {L"METAV01.EXE", L"METBV02.EXE", L"METQV17.EXE",
                                             L"  METQV17.EXE", L"LARGV_NOMBRE_VEINTE1.EXE",
                                             L"LARGV_NOMBRE_VEINTE1", L"", L"\"MET|RV18.EXE\""};
  const std::vector<std::wstring> restos = {L"|01||20991231|01||S", L"|02|7|20991231|02||N", L"|03|LMX|2099|01|+|",
                                            L"|||||-", L"|01||20991231|01|-", L"|01||20991231|01|", L"|x",
                                            L"|01||20991231|01| -|Z|extra"};
  // The fixed seed makes a failing list come back on the next run.
  std::mt19937 azar(20240117);
  for (int lista = 0; lista < 40; ++lista) {
    std::vector<std::wstring> lineas;
    const int n = 1 + static_cast<int>(azar() % 8);
    // A draw divisible by nine gives a blank line, otherwise a name and a tail are joined. A blank
    // in first place also exercises the list that is not read at all.
    for (int i = 0; i < n; ++i)
      lineas.push_back(azar() % 9 == 0 ? L" " : nombres[azar() % nombres.size()] + restos[azar() % restos.size()]);
    // Prints the whole list with a failure, so that it can be copied into the table as a case.
    SCOPED_TRACE(Utf8([&] {
      std::wstring todo;
      for (const auto& l : lineas) todo += l + L"\n";
      return todo;
    }()));
    Comparar(lineas);
  }
}

}  // namespace
