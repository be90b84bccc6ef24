// What the status says of one record: today's action and its reason, the next due day or
// why there is none, the warnings and the 14-day grid, for a table of records.
#include "tools/tarvik_estado/estado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "metricas/utilidades/metodos/metodos.h"
#include "registro_prueba.h"

namespace {

using namespace Tarvik::Estado;
using Tarvik::Estado::Pruebas::TPrueba;
namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;

// A string that does not parse marks the run as failed but still yields a default TFecha, so the
// caller gets a value whatever happens.
TFecha Fecha(const wchar_t* yyyymmdd) {
  const auto fecha = LeerFechaIso(yyyymmdd);
  if (!fecha) ADD_FAILURE() << "bad fixture date";
  return fecha.value_or(TFecha{});
}

// fValor counts days, so the addition crosses month ends by itself: 2024-01-27 plus 7 gives
// 2024-02-03. The date is taken by value, which leaves the caller's own untouched.
TFecha MasDias(TFecha fecha, int dias) {
  fecha.fValor += dias;
  return fecha;
}

// Must stay above Casos: the table calls Dias while it is being built, and namespace-scope objects
// in one file are initialised in order of definition. Moving this date shifts the literal dates
// and weekday grids expected below.
const TFecha Hoy = Fecha(L"2024-01-17");  // a Wednesday: letter X

// Gives a day relative to Hoy as the narrow text the record fields take, with year, month and day
// run together; -3 means 14 January 2024.
std::string Dias(int desplazamiento) {
  const TFecha f = MasDias(Hoy, desplazamiento);
  return Metodos::AAnsi(f.AnioTexto() + f.MesTexto() + f.DiaTexto());
}

struct TCaso {
  const char* nombre;
  TPrueba prueba;
  bool inicia;
  std::wstring motivo;          // empty when it starts
  // In this table 0 goes with the rows that start and also with AnotherLine, which does not start,
  // so 0 alone does not mean a start.
  int mensaje;
  // Can be set on a row that does not start today: a program file that is missing leaves the
  // record due, with today as its next day.
  std::wstring proxima;         // yyyy-mm-dd, or empty
  std::wstring nunca;           // part of the reason there is no next day
  std::wstring aviso;           // part of the one warning expected, or empty for none
  // One character per day, today first. Weekdays "LX" from Wednesday the 17th give x at offsets 0,
  // 5, 7 and 12: the 17th, 22nd, 24th and 29th. In the rows whose file cannot be started, "!"
  // fills all 14 days, because a one-time record that never gets sent stays due.
  std::wstring rejilla;         // empty: not checked
  std::wstring ruta = L"";      // empty: the record's own line
};

// GoogleTest prints the parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TCaso& caso) { return os << caso.nombre; }

// Each row states only what differs from a default TPrueba, so the expectations also rest on those
// defaults; changing one there can break many rows here.
TPrueba Con(std::function<void(TPrueba&)> cambiar) {
  TPrueba p;
  cambiar(p);
  return p;
}

// The end date is exclusive: a record ending today is already expired. Being due counts from the
// last send, even a future one: sent on 27 January with a period of 7, it waits until 3 February,
// past the 14-day grid, which therefore stays empty. Sent on the 15th with the same period, it
// would be due on the 22nd, but an end on the 20th leaves no next day.
const TCaso Casos[] = {
    {"OnceNeverSent", Con([](TPrueba& p) { p.tipo = "01"; }), true, L"", 0, L"2024-01-17", L"", L"",
     L"x............."},
    {"OnceSent", Con([](TPrueba& p) { p.tipo = "01"; p.ultimoEnvio = Dias(-3); }), false, L"Ya fui enviada", 2,
     L"", L"sent once", L"", L".............."},
    {"EverySevenDaysSevenDaysAgo", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7"; p.ultimoEnvio = Dias(-7); }),
     true, L"", 0, L"2024-01-17", L"", L"", L"x......x......"},
    {"EverySevenDaysSixDaysAgo", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7"; p.ultimoEnvio = Dias(-6); }),
     false, L"Hoy no me toca", 3, L"2024-01-18", L"", L"", L".x......x....."},
    {"LastSendInTheFuture", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7"; p.ultimoEnvio = Dias(10); }),
     false, L"Hoy no me toca", 3, L"2024-02-03", L"", L"waits until 2024-02-03", L".............."},
    {"PeriodNotANumberSent", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7d"; p.ultimoEnvio = Dias(-30); }),
     false, L"Hoy no me toca", 3, L"", L"period not a number", L"", L".............."},
    {"PeriodNotANumberNeverSent", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7d"; }), true, L"", 0,
     L"2024-01-17", L"", L"", L"x............."},
    {"WeekdaysNamedToday", Con([](TPrueba& p) { p.tipo = "03"; p.periodicidad = "LX"; }), true, L"", 0, L"2024-01-17",
     L"", L"", L"x....x.x....x."},
    {"WeekdaysSentToday", Con([](TPrueba& p) { p.tipo = "03"; p.periodicidad = "XJ"; p.ultimoEnvio = Dias(0); }), false,
     L"Aunque si es mi d\u00eda ya fui enviado hoy", 5, L"2024-01-18", L"", L"", L".x.....xx....."},
    {"WeekdaysNotToday", Con([](TPrueba& p) { p.tipo = "03"; p.periodicidad = "SD"; }), false, L"Hoy no es mi d\u00eda", 4,
     L"2024-01-20", L"", L"", L"...xx.....xx.."},
    {"WeekdaysLowercase", Con([](TPrueba& p) { p.tipo = "03"; p.periodicidad = "lmxjv"; }), false,
     L"Hoy no es mi d\u00eda", 4, L"", L"no weekday named", L"", L".............."},
    {"EveryRun", Con([](TPrueba& p) { p.tipo = "  "; }), true, L"", 0, L"2024-01-17", L"", L"", L"xxxxxxxxxxxxxx"},
    {"ExpiresToday", Con([](TPrueba& p) { p.tipo = "01"; p.fin = Dias(0); }), false, L"Estoy vencida", 1, L"",
     L"expired 2024-01-17", L"", L".............."},
    {"EndDateUnreadable", Con([](TPrueba& p) { p.tipo = "01"; p.fin = "2024-3-1"; }), false, L"Estoy vencida", 1, L"",
     L"end date unreadable", L"does not read as a date: it is never started", L".............."},
    {"EndsBeforeDueAgain",
     Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7"; p.ultimoEnvio = Dias(-2); p.fin = Dias(3); }), false,
     L"Hoy no me toca", 3, L"", L"ends 2024-01-20 before due", L"", L".............."},
    {"AnotherLine", Con([](TPrueba& p) { p.nombre = "METRP01.EXE"; p.tipo = "01"; }), false, L"another product line", 0,
     L"", L"", L"", L"", L"C:\\Datos\\VKJ01"},
    {"NameOutsideItsFolder", Con([](TPrueba& p) { p.nombre = "..\\AV1.EXE"; p.tipo = "01"; }), false,
     L"the name leads outside its folder", 7, L"2024-01-17", L"", L"outside its folder", L"!!!!!!!!!!!!!!"},
    {"ProgramFileMissing", Con([](TPrueba& p) { p.nombre = "METRV99.EXE"; p.tipo = "01"; }), false,
     L"the program file is missing", 7, L"2024-01-17", L"", L"missing: /programa/METRV99.EXE", L"!!!!!!!!!!!!!!"},
    {"LastSendUnreadable", Con([](TPrueba& p) { p.tipo = "02"; p.periodicidad = "7"; p.ultimoEnvio = "2024--1-1"; }),
     true, L"", 0, L"2024-01-17", L"", L"counts as long ago", L""},
    {"PackageDateUnreadable", Con([](TPrueba& p) { p.tipo = "01"; p.paquete = "2024AB01"; }), true, L"", 0,
     L"2024-01-17", L"", L"package date \"2024AB01\"", L""},
};

// Carries no state. Its cases are reported under Registros/Estado, apart from the plain TESTs
// below that use the same suite name.
class Estado : public testing::TestWithParam<TCaso> {};

TEST_P(Estado, SaysWhatARunDoesAndWhy) {
  const TCaso& c = GetParam();
  TContexto contexto;
  contexto.hoy = Hoy;
  contexto.rutaParametro = c.ruta;
  contexto.rutaPadre = L"/padre/";
  contexto.rutaPrograma = L"/programa/";
  // Answers without touching the disk: each path exists except one containing METRV99, the name
  // used by the missing-file row.
  contexto.existeArchivo = [](const std::wstring& ruta) { return ruta.find(L"METRV99") == std::wstring::npos; };
  const TEstado e = Evaluar(c.prueba.Registro(), contexto);

  EXPECT_EQ(e.iniciaHoy, c.inicia);
  EXPECT_EQ(e.motivo, c.motivo);
  EXPECT_EQ(e.mensaje, c.mensaje);
  EXPECT_EQ(e.proxima ? TextoFecha(*e.proxima) : L"", c.proxima);
  // A reason is tolerated when there is a next day. With neither expected, as in AnotherLine, the
  // reason must be empty too.
  if (c.nunca.empty()) {
    EXPECT_TRUE(e.nunca.empty() || e.proxima) << std::string(e.nunca.begin(), e.nunca.end());
  } else {
    EXPECT_NE(e.nunca.find(c.nunca), std::wstring::npos) << std::string(e.nunca.begin(), e.nunca.end());
  }
  if (c.aviso.empty()) {
    // The streamed text is evaluated only when the check fails, so avisos[0] is not read on an
    // empty list.
    EXPECT_TRUE(e.avisos.empty()) << std::string(e.avisos[0].begin(), e.avisos[0].end());
  } else {
    // ASSERT rather than EXPECT, since the next line indexes the list; a second, unexpected
    // warning fails the row as well.
    ASSERT_EQ(e.avisos.size(), 1u);
    EXPECT_NE(e.avisos[0].find(c.aviso), std::wstring::npos) << std::string(e.avisos[0].begin(), e.avisos[0].end());
  }
  if (!c.rejilla.empty()) {
    EXPECT_EQ(e.rejilla, c.rejilla);
  }
}

// The row's name becomes the test's name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Registros, Estado, testing::ValuesIn(Casos),
                         [](const testing::TestParamInfo<TCaso>& info) { return std::string(info.param.nombre); });

TEST(Estado, TheFolderFollowsTheLocationAndNothingIsLookedForWhereItIsNotKnown) {
  TContexto contexto;
  contexto.hoy = Hoy;
  contexto.rutaPrograma = L"/programa/";
  // Collects the paths asked for across the calls, so the order of checks matters: empty while the
  // parent folder is unknown, then exactly one path before the third Evaluar adds its own.
  std::set<std::wstring> buscados;
  contexto.existeArchivo = [&](const std::wstring& ruta) {
    buscados.insert(ruta);
    return true;
  };
  TPrueba enPadre;
  enPadre.tipo = "01";
  enPadre.localizacion = "02";
  TEstado e = Evaluar(enPadre.Registro(), contexto);
  EXPECT_TRUE(e.iniciaHoy);
  // An empty optional means the question was not asked, which differs from false; the record still
  // counts as starting.
  EXPECT_FALSE(e.archivoExiste.has_value()) << "the parent folder is not known";
  EXPECT_TRUE(buscados.empty());

  contexto.rutaPadre = L"/padre/";
  e = Evaluar(enPadre.Registro(), contexto);
  EXPECT_EQ(e.carpeta, L"/padre/");
  EXPECT_EQ(buscados, std::set<std::wstring>{L"/padre/METRV01.EXE"});
  TPrueba enPrograma = enPadre;
  // Only the second character matches "02", yet the folder changes: the location is compared as
  // stored text, not as a number.
  enPrograma.localizacion = " 2";
  EXPECT_EQ(Evaluar(enPrograma.Registro(), contexto).carpeta, L"/programa/");
}

// The next due day is the first day the pass's own decision says "start": asked day by day
// the long way, it agrees for every kind of record.
TEST(Estado, TheNextDueDayIsTheFirstDayTheDecisionStartsIt) {
  // A fixed seed gives the same 300 records on each run, so a failure can be repeated. Adding or
  // removing a draw changes the records after it.
  unsigned semilla = 12345;
  const auto azar = [&semilla](unsigned n) {
    semilla = semilla * 1103515245u + 12345u;
    // Takes the high bits because the low bits of this kind of generator repeat after short
    // cycles; the result lies between 0 and n-1.
    return (semilla >> 16) % n;
  };
  const char* tipos[] = {"01", "02", "03", "  ", "04"};
  const char* periodos[] = {"0", "1", "3", "7", "30", "x", "", "LX", "SD", "JV", "lm"};
  TContexto contexto;
  contexto.hoy = Hoy;
  contexto.existeArchivo = [](const std::wstring&) { return true; };
  for (int n = 0; n < 300; ++n) {
    TPrueba p;
    p.tipo = tipos[azar(5)];
    p.periodicidad = periodos[azar(11)];
    // End dates run from 5 days ago to 54 days ahead.
    p.fin = Dias(static_cast<int>(azar(60)) - 5);
    // About two records in three have a last send, from 20 days ago to 19 days ahead; the rest
    // keep the default blank one.
    if (azar(3) != 0) p.ultimoEnvio = Dias(static_cast<int>(azar(40)) - 20);
    const TRegistroControlMetrica r = p.Registro();
    const TEstado e = Evaluar(r, contexto);
    std::optional<std::int32_t> esperada;
    // 70 days is enough: no end date lies more than 54 days ahead, so a later start is impossible.
    // The record is not changed between days, and the search stops at the first hit.
    for (int i = 0; i < 70 && !esperada; ++i)
      if (Scheduling::Decidir(r, MasDias(Hoy, i), L"VKJ") == Scheduling::TDecision::Toca) esperada = Hoy.Valor() + i;
    // Compares optionals, so having no next day must also agree on both sides.
    ASSERT_EQ(e.proxima ? std::optional<std::int32_t>(e.proxima->Valor()) : std::nullopt, esperada)
        << p.tipo << " " << p.periodicidad << " " << p.fin << " " << p.ultimoEnvio;
  }
}

TEST(Estado, DatesShowAsTheyReadOrAsStored) {
  TPrueba p;
  // The literal is split because a hex escape swallows the hex digits that follow it: "\x01301"
  // would be read as one character.
  p.fin = "2024\x01" "301";
  const TRegistroControlMetrica r = p.Registro();
  EXPECT_EQ(MostrarFecha(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia), L"2024-01-10");
  EXPECT_EQ(MostrarFecha(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia), L"!2024\\x01301");
  EXPECT_EQ(MostrarFecha(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia), L"-");
  EXPECT_EQ(MostrarCampo(r.Periodicidad, 20), L"-");
  // Invisible characters escaped, never raw: a list from a customer may hold any byte.
  const struct {
    std::wstring texto, visible;
  } casos[] = {{L"A\x7f" L"B", L"A\\x7fB"},     {L"A\x00ad" L"B", L"A\\xadB"},  {L"A\tB", L"A\\x09B"},
               {L"A\x0085" L"B", L"A\\x85B"},   {L"A\x200b" L"B", L"A\\u200bB"}, {L"A\x202e" L"B", L"A\\u202eB"},
               {L"d\x00ed" L"a", L"d\x00ed" L"a"}, {L"\x1b[2J", L"\\x1b[2J"}};
  for (const auto& c : casos) EXPECT_EQ(MostrarTexto(c.texto), c.visible) << c.visible.size();
  // Rejected in turn: a day the calendar lacks, a two-digit year, and a text of the right ten
  // characters with its dashes misplaced. 29 February passes because 2024 is a leap year.
  EXPECT_FALSE(LeerFechaIso(L"2024-02-30"));
  EXPECT_FALSE(LeerFechaIso(L"24-02-01"));
  EXPECT_FALSE(LeerFechaIso(L"2024-1-011"));
  EXPECT_EQ(TextoFecha(*LeerFechaIso(L"2024-02-29")), L"2024-02-29");
}

}  // namespace
