// The kill soak: whole runs of Tarvik.exe ended at random moments by TerminateProcess (as a
// power cut or a task manager ends a program: none of its own code runs) while it merges a
// large list into the control file (or creates the file for it: one sequence in four starts
// without one), stamps the package date, and starts many due programs. A killed run is
// followed by another one, killed too now and then (so that kills also land in a recovery and
// in an import started again), and then by one left to finish.
//
// After every kill, with the program that was running at that moment waited for (it is a
// process of its own and goes on; Tarvik runs in a job object so that it can be found):
//  - Wine reported no crash: a crash never passes as a kill;
//  - the control file, if there is one, reads: a copy of it opens (recovering what the kill
//    left half-done) and every record reads, and the store's integrity check finds the copy
//    sound afterwards;
//  - every record is a whole version of its entry (ProblemasTrasInterrupcion: the record
//    before the run or the one after it, never some fields of each; every record kept, no
//    record of neither), and the first record carries today's package date only when every
//    record does, so that the next run imports the list again until the stamp is whole;
//  - the run started the due programs that were not stamped, in order, and stamped each
//    before it started the next (ProblemasDeArranques).
// After the run left to finish, the whole sequence has converged: the control file holds
// the same records, byte for byte, as one run that was never killed leaves from the same
// start (the same keys, and every field alike, dates included, since all of them are
// today's), the configuration folder holds nothing else but the scratch files of creates a
// kill cut short (the store leaves them and nothing reads them; counted), and that last run
// started the due programs still unstamped, so no program ran twice save the one that was
// running when a kill came, once more.
//
// The environment sets its size (scripts/soak runs the long one):
//   TARVIK_SOAK_MUERTES    kills (default 16)
//   TARVIK_SOAK_SEMILLA    seed of the kill moments (default: the clock); printed
//   TARVIK_SOAK_REGISTROS  records before the run (default 40)
//   TARVIK_SOAK_LISTA      entries of the list (default 60)
//   TARVIK_SOAK_DEBIDOS    due programs (default 6)
// It ends with one line of figures: "soak: ...".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pase_comun.h"

namespace {

using namespace Tarvik::PruebasWine;
using namespace std::chrono_literals;

constexpr DWORD CodigoMuerte = 0xDEAD;
// A metric program takes this long, so that kills land while one runs.
constexpr wchar_t EsperaMetrica[] = L"40";

unsigned Parametro(const char* nombre, unsigned defecto) {
  const char* valor = std::getenv(nombre);
  return valor && *valor ? static_cast<unsigned>(std::strtoul(valor, nullptr, 10)) : defecto;
}

// The programs of one soak: records before the run, the list, and the due ones. Built from a
// fixed seed, so every soak of a size is the same scenario.
struct Escenario {
  std::vector<Programa> sembrados;
  std::string lista;
  std::vector<Programa> debidos;  // key order; of the run's line ("V"), once, never sent

  static Escenario Hacer(unsigned registros, unsigned entradas, unsigned debidos) {
    std::mt19937 azar(1);
    std::vector<int> numeros(10000);
    std::iota(numeros.begin(), numeros.end(), 0);
    std::shuffle(numeros.begin(), numeros.end(), azar);
    auto siguiente = numeros.begin();
    // The fifth character is the product line: "V" runs, "P" is another line's.
    const auto programa = [&](bool debido, char version) {
      char nombre[16];
      std::snprintf(nombre, sizeof nombre, "%04d%c.EXE", *siguiente++, debido ? 'V' : 'P');
      const int n = std::stoi(std::string(nombre, 4));
      Programa p{nombre, debido ? "01" : "02", std::to_string(n % 90 + 1) + version};
      p.fin = Dias(20 + n % 300);
      return p;
    };

    Escenario e;
    const unsigned debidosSembrados = debidos / 2;
    const unsigned altas = entradas / 3;
    const unsigned bajas = entradas / 10;
    const unsigned reescrituras = entradas - altas - bajas;
    if (reescrituras + bajas > registros || debidosSembrados > registros || debidos - debidosSembrados > altas)
      throw std::runtime_error("soak: a list of that size does not fit the records");
    for (unsigned i = 0; i < registros; ++i) e.sembrados.push_back(programa(i < debidosSembrados, 'S'));
    for (unsigned i = 0; i < debidosSembrados; ++i) e.debidos.push_back(e.sembrados[i]);

    // Rewrites (of due records too: they stay due), additions (the rest of the due ones
    // among them) and removals of records of the other line, shuffled.
    std::vector<std::string> lineas;
    const auto linea = [](const Programa& p, const std::string& accion) {
      return p.nombre + "|" + p.tipo + "|" + p.periodicidad + "|" + Texto8(p.fin) + "|" + p.localizacion + "|" +
             accion + "|" + (p.fin.fValor % 2 ? "S" : "N") + "\r\n";
    };
    for (unsigned i = 0; i < reescrituras; ++i) {
      Programa p = e.sembrados[i];
      p.periodicidad.back() = 'R';
      p.fin = Dias(25 + static_cast<int>(i % 200));
      lineas.push_back(linea(p, ""));
    }
    for (unsigned i = 0; i < bajas; ++i) lineas.push_back(linea(e.sembrados[registros - 1 - i], "-"));
    for (unsigned i = 0; i < altas; ++i) {
      const Programa p = programa(i < debidos - debidosSembrados, 'A');
      if (i < debidos - debidosSembrados) e.debidos.push_back(p);
      lineas.push_back(linea(p, ""));
    }
    std::shuffle(lineas.begin(), lineas.end(), azar);
    for (const auto& l : lineas) e.lista += l;
    std::sort(e.debidos.begin(), e.debidos.end(),
              [](const Programa& a, const Programa& b) { return a.nombre < b.nombre; });
    return e;
  }
};

// Where in the run a kill came, as the file, the configuration folder and the metric log
// after it tell.
enum class Momento {
  AntesDeEscribir, Creando, Fusionando, Estampando, AntesDelPase, ConProgramaEnCurso, EntreProgramas, Cuantos
};
const char* const NombresMomento[] = {"before the first write", "creating the control file", "merging the list",
                                      "stamping the package date", "after the import, before a start",
                                      "while a program ran", "between two programs"};

// What a sequence of runs starts from: the seeded control file, or none (the import creates
// it), and what one run never killed leaves from there.
struct Inicio {
  const char* nombre;
  std::string bytes;  // the control file; empty: none
  MapaRegistros antes, referencia;
  struct {
    std::chrono::milliseconds pase{24h}, total{24h};  // of the fastest reference run
  } tiempos;
};

class Soak : public Importacion {
 protected:
  void SetUp() override {
    Importacion::SetUp();
    escenario_ = Escenario::Hacer(Parametro("TARVIK_SOAK_REGISTROS", 40), Parametro("TARVIK_SOAK_LISTA", 60),
                                  Parametro("TARVIK_SOAK_DEBIDOS", 6));
    Sembrar(escenario_.sembrados);
    conArchivo_.bytes = LeerBytes(ArchivoControl());
    conArchivo_.antes = Registros();
    for (const Programa& p : escenario_.debidos) Instalar(p);
    Depositar(escenario_.lista);
    for (const Programa& p : escenario_.debidos) debidos_.push_back({Clave(p), LineaEsperada(p, L"07")});
  }

  // The configuration folder and the log as `inicio` has them; a creator's scratch files
  // (which a kill inside a create leaves behind, and nothing reads) are counted and removed.
  void Restaurar(const Inicio& inicio) {
    for (const std::wstring& nombre : ListarArbol(config_)) {
      if (nombre.rfind(L"CTLPRG07.BTV.tvk-", 0) == 0) ++borradores_;
      BorrarArbol(config_ + nombre);
    }
    if (!inicio.bytes.empty()) EscribirBytes(ArchivoControl(), inicio.bytes);
    DeleteFileW(log_.c_str());
  }

  std::vector<std::wstring> Arrancados() const {
    std::vector<std::wstring> lineas;
    for (const auto& r : LeerRegistrosMetrica(log_)) lineas.push_back(r.linea);
    return lineas;
  }

  // The file as the next open finds it; none when there is no file.
  MapaRegistros Leer(std::vector<std::string>& problemas) {
    if (!ExisteArchivo(ArchivoControl())) return {};
    return LeerComoLaProximaApertura(ArchivoControl(), raiz_.Ruta(), problemas);
  }

  // One run, in a job object; killed after `momento` unless it ends first. Its exit code.
  // With `medidos`, it is watched to the end and timed.
  DWORD CorrerHasta(std::chrono::milliseconds momento, decltype(Inicio::tiempos)* medidos = nullptr) {
    Arranque arranque = ArranqueDeTarvik(L" 07", {{L"TARVIK_METRICA_ESPERA", EsperaMetrica}});
    arranque.trabajo = true;
    const VigiaErrores vigia;
    const auto inicio = std::chrono::steady_clock::now();
    const auto transcurrido = [&inicio] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    };
    Proceso tarvik(arranque);
    std::optional<DWORD> salida;
    if (medidos) {
      medidos->pase = 0ms;
      while (!(salida = tarvik.Esperar(2ms)))
        if (medidos->pase == 0ms && ExisteArchivo(log_)) medidos->pase = transcurrido();
      medidos->total = transcurrido();
    } else {
      salida = tarvik.Esperar(momento);
    }
    if (!salida) {
      tarvik.Terminar(CodigoMuerte);
      salida = tarvik.Esperar(0ms);
    }
    ++corridas_;
    // The metric program that was running goes on: it ends on its own. One whose start the
    // kill cut short never runs: a new process's first thread is created suspended and
    // resumed at the end of CreateProcess (so on Windows, and so under Wine). It is ended.
    if (!tarvik.EsperarDescendientes(3s)) suspendidos_ += static_cast<unsigned>(tarvik.TerminarDescendientes().size());
    const auto caidas = vigia.Caidas();
    if (!caidas.empty()) throw std::runtime_error("Wine reported a crash: " + caidas.front());
    return *salida;
  }

  // One run left to finish from `inicio`: its reference and its times.
  void Referencia(Inicio& inicio) {
    Restaurar(inicio);
    decltype(Inicio::tiempos) medidos;
    ASSERT_EQ(CorrerHasta(10min, &medidos), 0u);
    ASSERT_GT(medidos.pase.count(), 0) << inicio.nombre << ": the reference run started no program";
    if (medidos.total < inicio.tiempos.total) inicio.tiempos = medidos;
    hoy_ = Texto8(Hoy());
    inicio.referencia = Registros();
    const auto problemas = ProblemasDeArranques(Arrancados(), debidos_, inicio.antes, inicio.referencia, true, hoy_);
    ASSERT_TRUE(problemas.empty()) << inicio.nombre << ": " << problemas.front();
    ASSERT_EQ(PaqueteDe(inicio.referencia.begin()->second), hoy_) << inicio.nombre << ": the list was imported";
    EXPECT_EQ(ListarArbol(config_), std::vector<std::wstring>{L"CTLPRG07.BTV"});
  }

  // Twice from each start: the first run also warms Wine and the disk up; both must leave the
  // same file.
  void Referencias() {
    for (Inicio* inicio : {&conArchivo_, &sinArchivo_}) {
      Referencia(*inicio);
      const MapaRegistros primera = inicio->referencia;
      Referencia(*inicio);
      ASSERT_TRUE(Diferencias(inicio->referencia, primera).empty()) << inicio->nombre << ": two whole runs differ";
    }
  }

  Escenario escenario_;
  Inicio conArchivo_{"from the seeded file", {}, {}, {}, {}}, sinArchivo_{"from no file", {}, {}, {}, {}};
  std::vector<ArranqueEsperado> debidos_;
  std::string hoy_;
  unsigned corridas_ = 0;
  unsigned suspendidos_ = 0;  // processes a kill left suspended inside CreateProcess
  unsigned borradores_ = 0;   // scratch files a kill left inside a create
};

Momento Clasificar(const MapaRegistros& leidos, const MapaRegistros& previo, bool creando,
                   const std::vector<std::wstring>& arrancados, const std::vector<ArranqueEsperado>& debidos,
                   const std::string& hoy8) {
  if (!arrancados.empty()) {
    for (const ArranqueEsperado& d : debidos) {
      if (d.linea != arrancados.back()) continue;
      const auto r = leidos.find(d.clave);
      return r != leidos.end() && UltimoEnvio(r->second) == hoy8 ? Momento::EntreProgramas
                                                                  : Momento::ConProgramaEnCurso;
    }
  }
  if (creando) return Momento::Creando;
  bool todos = !leidos.empty(), alguno = false;
  for (const auto& [clave, r] : leidos) {
    const bool sellado = PaqueteDe(r) == hoy8;
    todos = todos && sellado;
    alguno = alguno || sellado;
  }
  if (todos) return Momento::AntesDelPase;
  if (alguno) return Momento::Estampando;
  return Diferencias(leidos, previo).empty() ? Momento::AntesDeEscribir : Momento::Fusionando;
}

TEST_F(Soak, EveryKillLeavesWholeRecordsAndTheNextWholeRunConverges) {
  const unsigned muertes = Parametro("TARVIK_SOAK_MUERTES", 16);
  const auto reloj = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
  const unsigned semilla = Parametro("TARVIK_SOAK_SEMILLA", reloj);
  std::mt19937 azar(semilla);
  std::printf("soak: seed %u, %zu records, a list of %zu entries, %zu due programs\n", semilla,
              escenario_.sembrados.size(),
              static_cast<std::size_t>(std::count(escenario_.lista.begin(), escenario_.lista.end(), '\n')),
              escenario_.debidos.size());
  Referencias();
  for (const Inicio* inicio : {&conArchivo_, &sinArchivo_})
    std::printf("soak: %s a whole run takes %lld ms; its pass starts the first program at %lld ms\n", inicio->nombre,
                static_cast<long long>(inicio->tiempos.total.count()),
                static_cast<long long>(inicio->tiempos.pase.count()));

  unsigned muertas = 0, secuencias = 0, sinArchivo = 0, convergidas = 0, fallidas = 0, terminadasAntes = 0;
  unsigned porMomento[static_cast<int>(Momento::Cuantos)] = {};
  std::bernoulli_distribution unaDeCuatro(0.25), mitad(0.5), otraMuerte(1.0 / 3);
  while (muertas < muertes && fallidas < 3) {
    if (Texto8(Hoy()) != hoy_) Referencias();  // past midnight: today's references
    // One sequence in four from no file; half its kills before the first program starts
    // (start-up, the import), half after it.
    Inicio& inicio = unaDeCuatro(azar) ? sinArchivo_ : conArchivo_;
    const auto momento = [&] {
      const long long pase = inicio.tiempos.pase.count(), total = inicio.tiempos.total.count();
      return std::chrono::milliseconds(mitad(azar) ? std::uniform_int_distribution<long long>(0, pase - 1)(azar)
                                                   : std::uniform_int_distribution<long long>(pase, total)(azar));
    };
    Restaurar(inicio);
    ++secuencias;
    sinArchivo += &inicio == &sinArchivo_;
    std::vector<std::string> problemas;
    std::string historia = std::string(inicio.nombre) + ": ";
    MapaRegistros previo = inicio.antes;
    // Kills in a row, the first always, each of the next with a chance of one in three (at
    // most three in a row), then a run left to finish.
    for (int enFila = 0; enFila < 3 && problemas.empty() && (enFila == 0 || otraMuerte(azar)); ++enFila) {
      const auto cuando = momento();
      const DWORD salida = CorrerHasta(cuando);
      const auto arrancados = Arrancados();
      DeleteFileW(log_.c_str());
      const MapaRegistros leidos = Leer(problemas);
      const bool muerta = salida == CodigoMuerte;
      historia += (muerta ? "killed at " : "ended before the kill at ") + std::to_string(cuando.count()) + " ms; ";
      if (!muerta) {
        ++terminadasAntes;
        if (salida != 0) problemas.push_back("a run ended with " + std::to_string(salida));
      } else {
        ++muertas;
        // No control file, and a creator's scratch file in its place.
        const bool creando = !ExisteArchivo(ArchivoControl()) && !ListarArbol(config_).empty();
        ++porMomento[static_cast<int>(Clasificar(leidos, previo, creando, arrancados, debidos_, hoy_))];
      }
      for (auto& p : ProblemasTrasInterrupcion(leidos, inicio.antes, inicio.referencia, hoy_)) problemas.push_back(p);
      for (auto& p : ProblemasDeArranques(arrancados, debidos_, previo, leidos, !muerta, hoy_)) problemas.push_back(p);
      previo = leidos;
    }
    if (problemas.empty()) {
      ASSERT_EQ(CorrerHasta(10min), 0u);
      const MapaRegistros finales = Registros();
      for (auto& p : ProblemasDeArranques(Arrancados(), debidos_, previo, finales, true, hoy_)) problemas.push_back(p);
      for (auto& p : Diferencias(finales, inicio.referencia)) problemas.push_back("not converged: " + p);
      for (const std::wstring& nombre : ListarArbol(config_))
        if (nombre != L"CTLPRG07.BTV" && nombre.rfind(L"CTLPRG07.BTV.tvk-", 0) != 0)
          problemas.push_back("the configuration folder holds " + Utf8(nombre));
      if (problemas.empty()) ++convergidas;
    }
    if (!problemas.empty()) {
      ++fallidas;
      std::string texto;
      for (const auto& p : problemas) texto += "\n  " + p;
      ADD_FAILURE() << "seed " << semilla << ", sequence " << secuencias << ": " << historia << texto;
    }
  }
  Restaurar(conArchivo_);

  std::string momentos;
  for (int i = 0; i < static_cast<int>(Momento::Cuantos); ++i)
    momentos += std::string(i ? ", " : "") + std::to_string(porMomento[i]) + " " + NombresMomento[i];
  std::printf("soak: seed %u: %u kills in %u sequences (%u from no file): %s; %u runs ended before their kill; "
              "%u kills came inside CreateProcess and left the program suspended; %u left a creator's scratch file; "
              "%u runs of Tarvik in all; %u of %u sequences converged, %u failed\n",
              semilla, muertas, secuencias, sinArchivo, momentos.c_str(), terminadasAntes, suspendidos_, borradores_,
              corridas_, convergidas, secuencias, fallidas);
  EXPECT_GE(muertas, muertes);
}

}  // namespace
