// Whole runs of Tarvik.exe under faults: a control file damaged in each region the store has,
// and a full disk under the configuration folder while the list import writes and while the
// scheduling pass stamps. Whatever happens, the run ends quietly with exit status 0 and no
// crash (Ejecutar fails on either), starts nothing it read from a damaged page, leaves the
// file no worse than it found it, and the next run with space converges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "pase_comun.h"
#include "store/engine/format.h"

namespace {

using namespace Tarvik::PruebasWine;
namespace F = store::format;

// Nine programs of the run's line, all due (kind "01", never sent). With three 1119-byte
// records to a 4096-byte leaf they fill several leaves under an inner root.
std::vector<Programa> Nueve() {
  std::vector<Programa> programas;
  for (int i = 1; i <= 9; ++i)
    programas.push_back({"MET" + std::to_string(i) + "V0" + std::to_string(i) + ".EXE", "01", ""});
  return programas;
}

// Where things lie in a control file, read with the store's own format code.
struct Mapa {
  std::uint32_t tamano = 0;  // page size
  F::Meta meta;
  std::vector<std::uint32_t> hojas;     // leaves, in key order
  std::vector<std::uint32_t> internas;  // inner pages, the root first

  static Mapa Leer(const std::string& bytes) {
    Mapa mapa;
    F::Layout layout;
    const auto* datos = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (F::DecodeHeader(datos, bytes.size(), &layout) != store::kOk)
      throw std::runtime_error("the control file's header does not read");
    mapa.tamano = layout.page_size;
    if (bytes.size() < std::size_t{F::kFirstDataPage} * mapa.tamano ||
        !F::DecodeMeta(datos + std::size_t{F::kMetaPage} * mapa.tamano, mapa.tamano, &mapa.meta))
      throw std::runtime_error("the control file's meta page does not read");
    mapa.Bajar(datos, bytes.size(), layout, mapa.meta.root, mapa.meta.height);
    return mapa;
  }

  void Bajar(const std::uint8_t* datos, std::size_t total, const F::Layout& layout, std::uint32_t pagina,
             std::uint32_t altura) {
    if ((std::size_t{pagina} + 1) * tamano > total) throw std::runtime_error("a page past the end");
    const std::uint8_t* p = datos + std::size_t{pagina} * tamano;
    if (altura == 1) {
      hojas.push_back(pagina);
      return;
    }
    internas.push_back(pagina);
    const std::uint16_t claves = F::Load16(p + 2);
    Bajar(datos, total, layout, F::Load32(p + F::kNodeHeader), altura - 1);
    // Child i+1 follows key i: (key, child) pairs from byte 12.
    for (std::uint16_t i = 0; i < claves; ++i) {
      const std::size_t par = F::kNodeHeader + 4 + std::size_t{i} * (layout.key_length + 4);
      Bajar(datos, total, layout, F::Load32(p + par + layout.key_length), altura - 1);
    }
  }

  std::string Pagina(const std::string& bytes, std::uint32_t pagina) const {
    return bytes.substr(std::size_t{pagina} * tamano, tamano);
  }
  // The records of a leaf, by their 20-byte program field.
  std::vector<std::string> Nombres(const std::string& bytes, std::uint32_t hoja) const {
    const std::string pagina = Pagina(bytes, hoja);
    std::vector<std::string> nombres;
    const auto cuenta = F::Load16(reinterpret_cast<const std::uint8_t*>(pagina.data()) + 2);
    for (std::uint16_t i = 0; i < cuenta; ++i)
      nombres.push_back(pagina.substr(F::kNodeHeader + i * sizeof(TRegistroControlMetrica), 20));
    return nombres;
  }
};

// Every record as seeded, with today's last send.
void EsperarEstampados(const std::map<std::string, TRegistroControlMetrica>& registros,
                       const std::vector<Programa>& programas) {
  ASSERT_EQ(registros.size(), programas.size());
  for (const Programa& p : programas) {
    TRegistroControlMetrica esperado = p.Registro();
    const std::string hoy = Texto8(Hoy());
    std::memcpy(esperado.FechaUltEnvioAnio, hoy.data(), 4);
    std::memcpy(esperado.FechaUltEnvioMes, hoy.data() + 4, 2);
    std::memcpy(esperado.FechaUltEnvioDia, hoy.data() + 6, 2);
    EXPECT_EQ(std::memcmp(&registros.at(Clave(p)), &esperado, sizeof esperado), 0) << p.nombre;
  }
}

// --- A damaged control file ----------------------------------------------------------------

enum class TRegion {
  Cabecera,        // page 0: the file does not open
  Meta,            // rebuilt from the newest journal slot when the file opens
  DiarioReciente,  // the newest slot's header: ignored, the pages in place hold its work
  DiarioAnterior,  // the older slot's header
  Raiz,            // the inner root: not even the first record reads
  Hoja,            // the second leaf: the pass stops where it reaches it
  HojaSellada,     // the second leaf with an impossible record count and a valid checksum
};

struct CasoDano {
  const char* nombre;
  TRegion region;
  bool en32 = false;
};

void PrintTo(const CasoDano& caso, std::ostream* salida) { *salida << caso.nombre; }

class ArchivoDanado : public Pase, public ::testing::WithParamInterface<CasoDano> {
 protected:
  // Damages the seeded file as the case says; gives the page it damaged.
  std::uint32_t Danar(std::string& bytes, const Mapa& mapa) const {
    const auto invertir = [&](std::uint32_t pagina, std::size_t desplazamiento) {
      bytes[std::size_t{pagina} * mapa.tamano + desplazamiento] ^= static_cast<char>(0xFF);
      return pagina;
    };
    // The newest operation's slot is its sequence modulo 2.
    const auto ranura = [&](std::uint64_t secuencia) {
      return F::SlotHeaderPage(static_cast<std::uint32_t>(secuencia % 2));
    };
    const std::uint32_t reciente = ranura(mapa.meta.sequence);
    const std::uint32_t anterior = ranura(mapa.meta.sequence + 1);
    switch (GetParam().region) {
      case TRegion::Cabecera: return invertir(F::kHeaderPage, 16);        // record length
      case TRegion::Meta: return invertir(F::kMetaPage, 24);              // root page
      case TRegion::DiarioReciente: return invertir(reciente, 16);        // image count
      case TRegion::DiarioAnterior: return invertir(anterior, 16);
      case TRegion::Raiz: return invertir(mapa.internas.at(0), mapa.tamano / 2);
      case TRegion::Hoja: return invertir(mapa.hojas.at(1), mapa.tamano / 2);  // inside a record
      case TRegion::HojaSellada: {
        const std::uint32_t hoja = mapa.hojas.at(1);
        auto* pagina = reinterpret_cast<std::uint8_t*>(bytes.data()) + std::size_t{hoja} * mapa.tamano;
        F::Store16(pagina + 2, 200);
        F::SealPage(pagina, mapa.tamano, hoja);
        return hoja;
      }
    }
    throw std::logic_error("unknown region");
  }
};

TEST_P(ArchivoDanado, EndsQuietlyStartsNothingFromItAndLeavesItNoWorse) {
  const auto programas = Nueve();
  Sembrar(programas);
  for (const Programa& p : programas) Instalar(p);
  std::string bytes = LeerBytes(ArchivoControl());
  const Mapa mapa = Mapa::Leer(bytes);
  ASSERT_GE(mapa.hojas.size(), 3u);
  ASSERT_FALSE(mapa.internas.empty());
  const std::uint32_t danada = Danar(bytes, mapa);
  EscribirBytes(ArchivoControl(), bytes);

  EXPECT_EQ(Correr(L" 07"), 0u);
  const auto lanzados = LeerRegistrosMetrica(log_);
  const std::string despues = LeerBytes(ArchivoControl());
  ASSERT_EQ(despues.size(), bytes.size()) << "the file neither grew nor shrank";

  // The programs the pass may start: those of every record it could read, in key order.
  std::vector<std::string> legibles;
  switch (GetParam().region) {
    case TRegion::Cabecera:
    case TRegion::Raiz:
      break;
    case TRegion::Hoja:
    case TRegion::HojaSellada:
      legibles = mapa.Nombres(bytes, mapa.hojas[0]);
      break;
    default:
      for (const Programa& p : programas) legibles.push_back(Clave(p));
  }
  ASSERT_EQ(lanzados.size(), legibles.size());
  for (std::size_t i = 0; i < legibles.size(); ++i) {
    const std::string nombre = legibles[i].substr(0, legibles[i].find(' '));
    EXPECT_EQ(lanzados[i].linea, LineaEsperada({nombre, "01", ""}, L"07"));
  }

  switch (GetParam().region) {
    case TRegion::Cabecera:
    case TRegion::Raiz:
      EXPECT_EQ(despues, bytes) << "nothing was written";
      break;
    case TRegion::Hoja:
    case TRegion::HojaSellada: {
      // The first leaf's records were stamped; no other tree page and not the header moved.
      for (std::size_t i = 1; i < mapa.hojas.size(); ++i)
        EXPECT_EQ(mapa.Pagina(despues, mapa.hojas[i]), mapa.Pagina(bytes, mapa.hojas[i])) << mapa.hojas[i];
      for (std::uint32_t pagina : mapa.internas)
        EXPECT_EQ(mapa.Pagina(despues, pagina), mapa.Pagina(bytes, pagina)) << pagina;
      EXPECT_EQ(mapa.Pagina(despues, F::kHeaderPage), mapa.Pagina(bytes, F::kHeaderPage));
      EXPECT_EQ(mapa.Pagina(despues, danada), mapa.Pagina(bytes, danada));
      const std::string hoja = mapa.Pagina(despues, mapa.hojas[0]);
      TRegistroControlMetrica r;
      for (std::size_t i = 0; i < legibles.size(); ++i) {
        std::memcpy(&r, hoja.data() + F::kNodeHeader + i * sizeof r, sizeof r);
        EXPECT_EQ(UltimoEnvio(r), Texto8(Hoy())) << legibles[i];
      }
      break;
    }
    default:
      // Every record reads, each as seeded but for today's last send.
      EsperarEstampados(Registros(), programas);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wine, ArchivoDanado,
    ::testing::ValuesIn(CasosDeEsteRun(std::vector<CasoDano>{
        {"Cabecera", TRegion::Cabecera},
        {"Meta", TRegion::Meta},
        {"DiarioReciente", TRegion::DiarioReciente},
        {"DiarioAnterior", TRegion::DiarioAnterior},
        {"Raiz", TRegion::Raiz},
        {"Hoja", TRegion::Hoja, true},
        {"HojaSellada", TRegion::HojaSellada}})),
    [](const auto& info) { return std::string(info.param.nombre); });


// --- A full disk under the configuration folder ------------------------------------------------
//
// The data folders lie on a small tmpfs drive (DRIVES "s:=tmpfs:..." in the registration),
// which the test fills until not one more block fits. A stamp writes its journal slot (two
// page images, the slot header and the meta page) and then the record's leaf and the meta page
// in place: all pages the file already holds, since creation and the first insert write both
// slots. So a full disk does not stop the stamps: every due program runs and is stamped, and
// the file does not grow.

struct CasoDisco {
  const char* nombre;
  int registros;  // the first ones of Nueve()
  bool en32 = false;
};

void PrintTo(const CasoDisco& caso, std::ostream* salida) { *salida << caso.nombre; }

class DiscoLleno : public Pase, public ::testing::WithParamInterface<CasoDisco> {
 protected:
  DiscoLleno() : Pase(MotivoParaSaltar(Necesita::UnidadTmpfs) ? L"C:" : UnidadDePrueba(L"tmpfs")) {}
};

TEST_P(DiscoLleno, StampsNeedNoNewBlockAndAllLand) {
  TARVIK_SOLO_CON(Necesita::UnidadTmpfs);
  std::vector<Programa> programas = Nueve();
  programas.resize(static_cast<std::size_t>(GetParam().registros));
  Sembrar(programas);
  for (const Programa& p : programas) Instalar(p);
  const std::size_t tamano = LeerBytes(ArchivoControl()).size();
  const std::wstring relleno = LlenarDisco(config_);

  EXPECT_EQ(Correr(L" 07"), 0u);
  const auto lanzados = LeerRegistrosMetrica(log_);
  ASSERT_EQ(lanzados.size(), programas.size());
  for (std::size_t i = 0; i < programas.size(); ++i)
    EXPECT_EQ(lanzados[i].linea, LineaEsperada(programas[i], L"07"));
  EXPECT_EQ(LeerBytes(ArchivoControl()).size(), tamano);
  // The disk was full all along: not one byte more goes on it.
  HANDLE h = CreateFileW((config_ + L"uno-mas").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD escritos = 0;
  EXPECT_FALSE(WriteFile(h, "x", 1, &escritos, nullptr));
  CloseHandle(h);
  DeleteFileW((config_ + L"uno-mas").c_str());
  EsperarEstampados(Registros(), programas);

  // With space again, the next run finds nothing more to do.
  ASSERT_TRUE(DeleteFileW(relleno.c_str()));
  EXPECT_EQ(Correr(L" 07"), 0u);
  EXPECT_EQ(LeerRegistrosMetrica(log_).size(), programas.size());
}

INSTANTIATE_TEST_SUITE_P(Wine, DiscoLleno,
                         ::testing::ValuesIn(CasosDeEsteRun(std::vector<CasoDisco>{{"UnaHoja", 1, true},
                                                                                   {"VariasHojas", 9}})),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- Writes that fail while the pass stamps ------------------------------------------------------
//
// Since a full disk cannot stop a stamp, the write-fault library
// (tests/programas/fallos_disco, 64-bit only) makes Tarvik's writes to the control file fail from the k-th on, for every k of a
// pass, as a disk that fills up or fails half-way would: the run ends quietly at the first
// stamp that fails (the store's status for it ends the process), the file reads whole, and the
// next run, with the disk sound again, starts what is still due and converges on what one run
// without a fault leaves. The program that was running when the fault came is started once
// more only if its stamp did not survive.

struct CasoFallo {
  const char* nombre;
  const char* error;
  bool en32 = false;
};

void PrintTo(const CasoFallo& caso, std::ostream* salida) { *salida << caso.nombre; }

class EscrituraFallida : public Pase, public ::testing::WithParamInterface<CasoFallo> {};
// 64-bit only: the preload library cannot go into 32-bit Wine processes.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EscrituraFallida);

TEST_P(EscrituraFallida, AtEveryWriteOfThePassStatusesNotDamageAndTheNextRunConverges) {
  TARVIK_SOLO_CON(Necesita::FallosDisco);
  FallosDisco fallos;
  std::vector<Programa> programas = Nueve();
  programas.resize(3);
  Sembrar(programas);
  for (const Programa& p : programas) Instalar(p);
  const std::string semilla = LeerBytes(ArchivoControl());

  // The writes of a pass without a fault.
  fallos.Planear(ArchivoControl(), 0);
  EXPECT_EQ(Correr(L" 07"), 0u);
  const std::size_t escrituras = fallos.Escrituras().size();
  ASSERT_GE(escrituras, programas.size()) << "every stamp writes";
  EsperarEstampados(Registros(), programas);

  for (unsigned k = 1; k <= escrituras; ++k) {
    SCOPED_TRACE("failing from write " + std::to_string(k));
    EscribirBytes(ArchivoControl(), semilla);
    DeleteFileW(log_.c_str());

    fallos.Planear(ArchivoControl(), k, GetParam().error);
    EXPECT_EQ(Correr(L" 07"), 0u);
    const auto hechas = fallos.Escrituras();
    ASSERT_GE(hechas.size(), k);
    EXPECT_TRUE(hechas[k - 1].fallo);
    const auto primera = LeerRegistrosMetrica(log_);
    ASSERT_GE(primera.size(), 1u);
    ASSERT_LE(primera.size(), programas.size());
    for (std::size_t i = 0; i < primera.size(); ++i)
      EXPECT_EQ(primera[i].linea, LineaEsperada(programas[i], L"07"));

    // What any next open finds, read from a copy so that the next run opens the file itself.
    std::vector<std::string> problemas;
    const MapaRegistros leidos = LeerComoLaProximaApertura(ArchivoControl(), config_, problemas);
    for (const auto& p : problemas) ADD_FAILURE() << p;
    ASSERT_EQ(leidos.size(), programas.size()) << "every record still reads";
    const std::string hoy = Texto8(Hoy());
    for (std::size_t i = 0; i < programas.size(); ++i) {
      const std::string envio = UltimoEnvio(leidos.at(Clave(programas[i])));
      if (i + 1 < primera.size()) {
        EXPECT_EQ(envio, hoy) << programas[i].nombre << " ran and was stamped";
      } else if (i >= primera.size()) {
        EXPECT_NE(envio, hoy) << programas[i].nombre << " never ran";
      }
    }
    const bool ultimaEstampada = UltimoEnvio(leidos.at(Clave(programas[primera.size() - 1]))) == hoy;

    fallos.Planear(ArchivoControl(), 0);
    EXPECT_EQ(Correr(L" 07"), 0u);
    const auto todas = LeerRegistrosMetrica(log_);
    const std::size_t desde = primera.size() - (ultimaEstampada ? 0 : 1);
    ASSERT_EQ(todas.size(), primera.size() + programas.size() - desde);
    for (std::size_t i = primera.size(); i < todas.size(); ++i)
      EXPECT_EQ(todas[i].linea, LineaEsperada(programas[desde + i - primera.size()], L"07"));
    EsperarEstampados(Registros(), programas);
  }
}

INSTANTIATE_TEST_SUITE_P(Wine, EscrituraFallida,
                         ::testing::ValuesIn(CasosDeEsteRun(std::vector<CasoFallo>{{"DiscoLleno", "ENOSPC"},
                                                                                   {"ErrorDeDisco", "EIO"}})),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- A full disk while the list import writes -----------------------------------------------
//
// Three records of another product line fill one leaf; the list rewrites two of them, removes
// the third and adds four, so that the adds split leaves (new pages past the end of the file),
// and then the package date is stamped on all six. The pass starts nothing. Whatever write of
// the import fails, the run ends quietly (a store status the import cannot go on from ends
// the process), every record is whole and the package date is stamped on all or the first
// does not carry it (ProblemasTrasInterrupcion); the next run with space imports the list
// again and leaves what one run on a sound disk leaves.

std::vector<Programa> TresEnUnaHoja() {
  return {{"0100P.EXE", "02", "7S"}, {"0300P.EXE", "02", "7S"}, {"0500P.EXE", "03", "DLMS"}};
}

std::string ListaQueCrece() {
  const std::string fin = "|" + Texto8(Dias(40)) + "|01|";
  return "0100P.EXE|02|9R" + fin + "|S\r\n"
         "0200P.EXE|01|A" + fin + "|N\r\n"
         "0500P.EXE|03|DLMS" + fin + "-|\r\n"
         "0250P.EXE|02|5" + fin + "|S\r\n"
         "0300P.EXE|03|DLMXJVS" + fin + "|N\r\n"
         "0400P.EXE|01|B" + fin + "|S\r\n"
         "0600P.EXE|02|3" + fin + "|S\r\n";
}

class ImportacionConFallos : public Importacion {
 protected:
  explicit ImportacionConFallos(const std::wstring& unidadDatos = L"C:") : Importacion(unidadDatos) {}

  // Seeds the file (unless `conArchivo` is false) and the list; runs once on a sound disk
  // for the reference, then puts the file back as it was.
  void Preparar(bool conArchivo) {
    if (conArchivo) Sembrar(TresEnUnaHoja());
    Depositar(ListaQueCrece());
    antes_ = conArchivo ? Registros() : MapaRegistros{};
    semilla_ = conArchivo ? LeerBytes(ArchivoControl()) : std::string();
    ASSERT_EQ(Correr(L" 07"), 0u);
    referencia_ = Registros();
    ASSERT_EQ(referencia_.size(), 6u);
    ASSERT_EQ(PaqueteDe(referencia_.begin()->second), Texto8(Hoy()));
    Restaurar();
  }

  void Restaurar() {
    DeleteFileW(ArchivoControl().c_str());
    if (!semilla_.empty()) EscribirBytes(ArchivoControl(), semilla_);
  }

  // The file as the next open finds it, checked, read from a copy on C: (the data drive may
  // be full).
  MapaRegistros LeerCopia() {
    std::vector<std::string> problemas;
    MapaRegistros leidos = LeerComoLaProximaApertura(ArchivoControl(), raiz_.Ruta(), problemas);
    for (const auto& p : problemas) ADD_FAILURE() << p;
    return leidos;
  }

  // What the failed run left, then the next run on a sound disk.
  void EsperarEnteroYConvergente() {
    if (ExisteArchivo(ArchivoControl())) {
      const MapaRegistros leidos = LeerCopia();
      for (const auto& p : ProblemasTrasInterrupcion(leidos, antes_, referencia_, Texto8(Hoy()))) ADD_FAILURE() << p;
    } else {
      EXPECT_TRUE(antes_.empty()) << "the control file is gone";
    }
    ASSERT_EQ(Correr(L" 07"), 0u);
    for (const auto& d : Diferencias(Registros(), referencia_)) ADD_FAILURE() << "not converged: " << d;
    EXPECT_EQ(ListarArbol(config_), std::vector<std::wstring>{L"CTLPRG07.BTV"});
  }

  MapaRegistros antes_, referencia_;
  std::string semilla_;
};

struct CasoImportacionLlena {
  const char* nombre;
  bool conArchivo;       // false: the import creates the control file
  std::uint64_t libres;  // bytes left free on the full drive
  bool en32 = false;
};

void PrintTo(const CasoImportacionLlena& caso, std::ostream* salida) { *salida << caso.nombre; }

class DiscoLlenoImportando : public ImportacionConFallos,
                             public ::testing::WithParamInterface<CasoImportacionLlena> {
 protected:
  DiscoLlenoImportando()
      : ImportacionConFallos(MotivoParaSaltar(Necesita::UnidadTmpfs) ? L"C:" : UnidadDePrueba(L"tmpfs")) {}
};

TEST_P(DiscoLlenoImportando, EndsQuietlyLeavesWholeRecordsAndTheNextRunWithSpaceConverges) {
  TARVIK_SOLO_CON(Necesita::UnidadTmpfs);
  Preparar(GetParam().conArchivo);
  const std::wstring relleno = LlenarDisco(config_, GetParam().libres);

  EXPECT_EQ(Correr(L" 07"), 0u);
  std::vector<std::wstring> esperado = {L"relleno.bin"};
  if (ExisteArchivo(ArchivoControl())) {
    esperado.insert(esperado.begin(), L"CTLPRG07.BTV");
    const MapaRegistros leidos = LeerCopia();
    for (const auto& [clave, r] : leidos) EXPECT_NE(PaqueteDe(r), Texto8(Hoy())) << "the import did not end";
  }
  EXPECT_EQ(ListarArbol(config_), esperado) << "nothing left behind";

  ASSERT_TRUE(DeleteFileW(relleno.c_str()));
  EsperarEnteroYConvergente();
}

INSTANTIATE_TEST_SUITE_P(Wine, DiscoLlenoImportando,
                         ::testing::ValuesIn(CasosDeEsteRun(std::vector<CasoImportacionLlena>{
                             {"NoNewPage", true, 0, true}, {"RoomForOnePage", true, 4096}, {"NoRoomToCreate", false, 0}})),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The same import with its writes failing from the k-th on, for every k: a disk that fills up
// at any write, including the rewrites in place and the stamps, which need no new space.
class EscrituraFallidaImportando : public ImportacionConFallos,
                                   public ::testing::WithParamInterface<CasoFallo> {};
// 64-bit only: the preload library cannot go into 32-bit Wine processes.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EscrituraFallidaImportando);

TEST_P(EscrituraFallidaImportando, AtEveryWriteStatusesNotDamageAndTheNextRunConverges) {
  TARVIK_SOLO_CON(Necesita::FallosDisco);
  FallosDisco fallos;
  fallos.Planear(ArchivoControl(), 0);
  Preparar(true);
  const std::size_t escrituras = fallos.Escrituras().size();
  ASSERT_GE(escrituras, 12u) << "every rewrite, add, removal and stamp writes";

  for (unsigned k = 1; k <= escrituras; ++k) {
    SCOPED_TRACE("failing from write " + std::to_string(k));
    Restaurar();
    fallos.Planear(ArchivoControl(), k, GetParam().error);
    EXPECT_EQ(Correr(L" 07"), 0u);
    const auto hechas = fallos.Escrituras();
    ASSERT_GE(hechas.size(), k);
    EXPECT_TRUE(hechas[k - 1].fallo);
    fallos.Planear(ArchivoControl(), 0);
    EsperarEnteroYConvergente();
  }
}

INSTANTIATE_TEST_SUITE_P(Wine, EscrituraFallidaImportando,
                         ::testing::ValuesIn(CasosDeEsteRun(std::vector<CasoFallo>{{"DiscoLleno", "ENOSPC"}})),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
