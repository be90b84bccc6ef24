// The control file object against the real store: natively through store::Call, under Wine
// through WBTRV32.DLL loaded by ordinal, as Tarvik binds it. Every case works on files of
// its own in a fresh folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "store/client/btrcall.h"
#endif

namespace {

using namespace Metricas::ArchivoControl;
namespace Btrieve = Metricas::Utilidades::Btrieve;
namespace Metodos = Metricas::Utilidades::Metodos;
namespace Variables = Metricas::Utilidades::Variables;
namespace fs = std::filesystem;

// Folders are handed over as plain text that already ends in this separator, and file names are
// simply added behind it.
constexpr wchar_t Separador =
#ifdef _WIN32
    L'\\';
#else
    L'/';
#endif

// Today's date on this machine, as yyyy, mm and dd.
std::string HoyOcho() {
  char texto[16];
#ifdef _WIN32
  // Local time in both branches, because the dates compared with it are those of the machine's own
  // calendar day.
  SYSTEMTIME ahora;
  GetLocalTime(&ahora);
  std::snprintf(texto, sizeof texto, "%04u%02u%02u", ahora.wYear, ahora.wMonth, ahora.wDay);
#else
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from zero: 124 and 0 give "202401".
  std::snprintf(texto, sizeof texto, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
#endif
  return texto;
}

// The whole record with its zero bytes, so that comparing two strings compares every stored byte.
std::string Bytes(const TRegistroControlMetrica& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Makes a record whose name is cut or filled to 20 bytes. The filler character goes into the
// computer's name, Filler3 and the end of Filler4, so two records with the same name can still be
// told apart. Everything else is zero, both the package date and the last send among it, so
// neither can pass for today's.
TRegistroControlMetrica Registro(const std::wstring& nombre, char relleno) {
  TRegistroControlMetrica r;
  std::memset(&r, 0, sizeof r);
  Metodos::LlenarCampo(r.ProgramaMetrica, Metodos::AAnsi(nombre), sizeof r.ProgramaMetrica);
  Metodos::LlenarCampo(r.NombreMaquina, std::string("EQUIPO-") + relleno, sizeof r.NombreMaquina);
  std::memcpy(r.TipoPeriodicidad, "02", 2);
  std::memcpy(r.FechaFinEnvioAnio, "20991231", 8);
  std::memset(r.Filler3, relleno, sizeof r.Filler3);
  // The last of the field's 250 bytes, so that a tail lost on the way to the file or back is
  // noticed.
  r.Filler4[249] = relleno;
  return r;
}

// The entry point, the module code and the configuration folder are global, so each test sets them
// again before it makes a control object. The objects live inside the test body and are destroyed
// before TearDown takes the entry point away.
class Almacen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at once apart, and this count keeps apart the
    // tests of one program.
    static std::atomic<int> contador{0};
#ifdef _WIN32
    // Loaded once and kept for the later tests of the process, by its full path beside the program
    // and not through the library search.
    if (biblioteca_ == nullptr) {
      wchar_t ruta[MAX_PATH];
      const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
      std::wstring carpeta(ruta, n);
      carpeta.erase(carpeta.find_last_of(L'\\') + 1);
      biblioteca_ = LoadLibraryW((carpeta + L"WBTRV32.DLL").c_str());
      ASSERT_NE(biblioteca_, nullptr) << "WBTRV32.DLL beside the test program";
    }
    auto* entrada = GetProcAddress(biblioteca_, MAKEINTRESOURCEA(1));
    ASSERT_NE(entrada, nullptr);
    // The cast goes through void (*)(), since a direct one between unlike function types draws a
    // compiler warning.
    Btrieve::FijarPuntoEntrada(
        reinterpret_cast<Btrieve::TPuntoEntrada>(reinterpret_cast<void (*)()>(entrada)));
    raiz_ = L"C:\\tvk-alm-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++contador) + L"\\";
#else
    Btrieve::FijarPuntoEntrada(&store::Call);
    const std::string raiz = (fs::temp_directory_path() /
                              ("tvk-alm-" + std::to_string(::getpid()) + "-" +
                               std::to_string(++contador))).string() + "/";
    // Widens byte by byte, which is right for a temporary folder whose path is plain ASCII.
    raiz_.assign(raiz.begin(), raiz.end());
#endif
    // A killed run may have left a folder under a process id that is now in use again.
    fs::remove_all(fs::path(raiz_));
    // Only the root is made. The iconfig folder inside it stays missing, and the opening and
    // creation tests start from that.
    fs::create_directories(fs::path(raiz_));
    Variables::CodigoModulo = L"KZQ";
    Variables::RutaConfiguracion = Configuracion();
  }
  void TearDown() override {
    Btrieve::FijarPuntoEntrada(nullptr);
    std::error_code error;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the test.
    fs::remove_all(fs::path(raiz_), error);
  }

  std::wstring Configuracion() const { return raiz_ + L"iconfig" + Separador; }
  // The tests never pass this name to the control object; they expect it to arrive at the same
  // path from the global settings.
  fs::path Archivo() const { return fs::path(Configuracion() + L"CTLPRG07.BTV"); }
  std::vector<fs::path> Contenido() const {
    std::vector<fs::path> todo;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(raiz_))) todo.push_back(e.path());
    return todo;
  }

  // A file holding the given records, made the way the import makes it.
  void Sembrar(const std::vector<TRegistroControlMetrica>& registros) {
    TControlMetrica control(true);
    ASSERT_EQ(control.mObtenerEstado(), 0);
    // Inserting a name that is already there also returns true and writes nothing, so the names
    // given must differ or the file ends up with fewer records. A failure here ends only this
    // helper, not the test that called it.
    for (const auto& r : registros) ASSERT_TRUE(control.mInsertarRegistro(r));
  }

  // Every record in key order, as stored.
  std::vector<std::string> Todos() {
    std::vector<std::string> todos;
    TControlMetrica control(false);
    EXPECT_EQ(control.mObtenerEstado(), 0);
    for (bool hay = control.mIrAlPrimero(); hay; hay = control.mSiguiente()) {
      todos.push_back(Bytes(control.mObtenerRegistro()));
    }
    // The loop stops at any false result. Only this status tells the end of the file from a read
    // that failed and would pass for a shorter list.
    EXPECT_EQ(control.mObtenerEstado(), Btrieve::BFinDeArchivo);
    return todos;
  }

#ifdef _WIN32
  static inline HMODULE biblioteca_ = nullptr;
#endif
  std::wstring raiz_;
};

// The two causes have their own status: a missing folder is an invalid name, a missing file is a
// file not found. The control object needs that difference to know what it has to create.
TEST_F(Almacen, AbrirSinPermisoNoCreaNada) {
  {
    TControlMetrica control(false);
    EXPECT_EQ(control.mObtenerEstado(), Btrieve::BNombreInvalido) << "the folder is missing";
  }
  fs::create_directories(fs::path(Configuracion()));
  {
    TControlMetrica control(false);
    EXPECT_EQ(control.mObtenerEstado(), Btrieve::BArchivoNoEncontrado);
  }
  // The configuration path ends in a separator, so its parent is the iconfig folder itself,
  // written as the directory listing gives it.
  EXPECT_EQ(Contenido(), std::vector<fs::path>{fs::path(Configuracion()).parent_path()});
}

// The name speaks of Btrieve statuses 11, invalid file name, and 12, file not found. The first
// object starts with no folder and must make both folder and file; the second finds the folder and
// makes only the file.
TEST_F(Almacen, CrearTras11HaceLaCarpetaYTras12SoloElArchivo) {
  {
    TControlMetrica control(true);
    EXPECT_EQ(control.mObtenerEstado(), 0);
    EXPECT_FALSE(control.mIrAlPrimero()) << "a new file holds no record";
    EXPECT_EQ(control.mObtenerEstado(), Btrieve::BFinDeArchivo);
  }
  EXPECT_TRUE(fs::is_regular_file(Archivo()));

  // The object above is gone by now, so the file is no longer held open, which would block its
  // removal on Windows.
  fs::remove(Archivo());
  {
    TControlMetrica control(true);
    EXPECT_EQ(control.mObtenerEstado(), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(Archivo()));
  TControlMetrica sinPermiso(false);
  EXPECT_EQ(sinPermiso.mObtenerEstado(), 0) << "the made file opens again";
}

// The key is the name cut or filled with blanks to 20 characters. "ABC" therefore does not find
// "ABCD", and "AB" finds nothing, as a search is never by prefix. The 25-character name is stored,
// and found, as "ProgramaDeMetricas_2".
TEST_F(Almacen, BuscaPorNombreCortoYPorLosVeintePrimeros) {
  const std::wstring largo = L"ProgramaDeMetricas_25.exe";  // 25 characters
  Sembrar({Registro(L"ABC", 'a'), Registro(largo, 'b'), Registro(L"ABCD", 'c')});

  TControlMetrica control(false);
  ASSERT_TRUE(control.mGetEq(L"ABC"));
  EXPECT_EQ(Bytes(control.mObtenerRegistro()), Bytes(Registro(L"ABC", 'a')));
  ASSERT_TRUE(control.mGetEq(largo));
  EXPECT_EQ(std::string(control.mObtenerRegistro().ProgramaMetrica, 20), "ProgramaDeMetricas_2");
  EXPECT_TRUE(control.mGetEq(L"ProgramaDeMetricas_2XYZ")) << "only the first 20 count";
  EXPECT_FALSE(control.mGetEq(L"AB"));
  EXPECT_EQ(control.mObtenerEstado(), Btrieve::BClaveNoEncontrada);
}

// True here means that the program is in the file, not that the given record was written. The
// object is left holding the stored record, marked "g", and not the new one, marked "n", so a
// caller that wants its own values stored has to update afterwards.
TEST_F(Almacen, InsertarUnoQueYaEstaNoEscribe) {
  const TRegistroControlMetrica guardado = Registro(L"METRICA.EXE", 'g');
  Sembrar({guardado});

  TControlMetrica control(false);
  EXPECT_TRUE(control.mInsertarRegistro(Registro(L"METRICA.EXE", 'n')));
  EXPECT_EQ(control.mObtenerEstado(), 0);
  EXPECT_EQ(Bytes(control.mObtenerRegistro()), Bytes(guardado));
  EXPECT_EQ(Todos(), std::vector<std::string>{Bytes(guardado)});
}

TEST_F(Almacen, EliminarSoloLoQueEsta) {
  Sembrar({Registro(L"UNO", '1'), Registro(L"DOS", '2')});

  TControlMetrica control(false);
  EXPECT_FALSE(control.mEliminarRegistro(Registro(L"TRES", '3')));
  EXPECT_EQ(control.mObtenerEstado(), Btrieve::BClaveNoEncontrada);
  // The record to delete is found by its name alone: this one carries "x" and the stored one "1".
  EXPECT_TRUE(control.mEliminarRegistro(Registro(L"UNO", 'x')));
  EXPECT_FALSE(control.mGetEq(L"UNO"));
  EXPECT_TRUE(control.mGetEq(L"DOS"));
}

// A name of 20 zeros and one of 20 blanks are both refused before anything changes, when inserting
// and when deleting alike, and the one stored record stays as it was.
TEST_F(Almacen, NombreEnBlancoOCerosSeRechaza) {
  Sembrar({Registro(L"UNO", '1')});
  TRegistroControlMetrica ceros = Registro(L"X", 'z');
  std::memset(ceros.ProgramaMetrica, 0, 20);
  TRegistroControlMetrica blancos = Registro(L"", 'z');

  TControlMetrica control(false);
  for (const auto& r : {ceros, blancos}) {
    EXPECT_FALSE(control.mInsertarRegistro(r));
    EXPECT_EQ(control.mObtenerEstado(), 12);
    EXPECT_FALSE(control.mEliminarRegistro(r));
    EXPECT_EQ(control.mObtenerEstado(), 12);
  }
  EXPECT_EQ(Todos(), std::vector<std::string>{Bytes(Registro(L"UNO", '1'))});
}

// An update takes no key to search for: it writes over the record the object stands on, so a
// successful mGetEq has to come first. In the list at the end "DOS" precedes "UNO" because reading
// follows the key.
TEST_F(Almacen, ActualizarEscribeSobreElRegistroActual) {
  Sembrar({Registro(L"UNO", '1'), Registro(L"DOS", '2')});
  TRegistroControlMetrica cambiado = Registro(L"DOS", '9');
  {
    TControlMetrica control(false);
    ASSERT_TRUE(control.mGetEq(L"DOS"));
    EXPECT_TRUE(control.mActualizarRegistro(cambiado));
    EXPECT_EQ(Bytes(control.mObtenerRegistro()), Bytes(cambiado));
  }
  EXPECT_EQ(Todos(), (std::vector<std::string>{Bytes(cambiado), Bytes(Registro(L"UNO", '1'))}));
}

// The records go in out of order and are read back by key, as AAA, BBB, CCC. The package date
// takes the eight bytes from 94 on. Putting today's date there in the old bytes and comparing
// whole records shows that all three were stamped and that nothing else moved.
TEST_F(Almacen, FechaDePaqueteEnTodosYNadaMas) {
  const std::vector<TRegistroControlMetrica> originales = {
      Registro(L"CCC", 'c'), Registro(L"AAA", 'a'), Registro(L"BBB", 'b')};
  Sembrar(originales);
  const std::vector<std::string> antes = Todos();
  ASSERT_EQ(antes.size(), 3u);
  {
    TControlMetrica control(false);
    control.mActualizarFechaActPaquete();
  }
  const std::vector<std::string> despues = Todos();
  ASSERT_EQ(despues.size(), 3u);
  const std::string hoy = HoyOcho();
  for (std::size_t i = 0; i < despues.size(); ++i) {
    EXPECT_EQ(despues[i].substr(94, 8), hoy) << "record " << i;
    std::string esperado = antes[i];
    esperado.replace(94, 8, hoy);
    EXPECT_EQ(despues[i], esperado) << "only the package date changes, record " << i;
  }
  TControlMetrica control(false);
  EXPECT_EQ(control.mObtenerFechaActPaquete(), std::wstring(hoy.begin(), hoy.end()));
}

// Updates past the first `llegan` report success and write nothing, as the writes of a run
// killed half-way never land; -1 lets every one through.
Btrieve::TPuntoEntrada gEntradaReal = nullptr;
int gActualizacionesQueLlegan = -1;
// Stands in front of the real entry point and lets every other operation through. With 1 left, the
// first update reaches the store and brings the count to 0; from then on updates answer success
// without being written, so the control object cannot notice and carries on to its end.
int TARVIK_BTRCALL EntradaQueSeCorta(std::uint16_t operacion, void* bloque, void* datos, std::uint32_t* longitud,
                                     void* clave, std::uint8_t longitudClave, std::int8_t numeroClave) {
  if (operacion == Btrieve::BActualizar && gActualizacionesQueLlegan >= 0) {
    if (gActualizacionesQueLlegan == 0) return Btrieve::BExito;
    --gActualizacionesQueLlegan;
  }
  return gEntradaReal(operacion, bloque, datos, longitud, clave, longitudClave, numeroClave);
}

// The next run reads the package date from the first record alone. It is stamped last, so a
// run stopped half-way through the stamp leaves it old, and the next run imports again.
TEST_F(Almacen, FechaDePaqueteEnElPrimeroSoloSiEstaEnTodos) {
  const std::string hoy = HoyOcho();
  // From no stamp written to all three. With 1 or 2 the first record in key order, AAA, must still
  // hold its old date.
  for (int llegan = 0; llegan <= 3; ++llegan) {
    SCOPED_TRACE(std::to_string(llegan) + " stamps land");
    fs::remove(Archivo());
    Sembrar({Registro(L"CCC", 'c'), Registro(L"AAA", 'a'), Registro(L"BBB", 'b')});
    {
      TControlMetrica control(false);
      gEntradaReal = Btrieve::PuntoEntrada();
      gActualizacionesQueLlegan = llegan;
      Btrieve::FijarPuntoEntrada(&EntradaQueSeCorta);
      control.mActualizarFechaActPaquete();
      Btrieve::FijarPuntoEntrada(gEntradaReal);
      gActualizacionesQueLlegan = -1;
    }
    const std::vector<std::string> todos = Todos();
    ASSERT_EQ(todos.size(), 3u);
    int sellados = 0;
    // Adds one for each record that carries today's date; the records were made with zeros there,
    // so only a stamp can match.
    for (const auto& r : todos) sellados += r.substr(94, 8) == hoy;
    EXPECT_EQ(sellados, llegan);
    EXPECT_EQ(todos[0].substr(94, 8) == hoy, llegan == 3);
  }
}

// Seeding with no records still creates the file. The date comes back as an empty string, which
// differs from a record whose date was never set: that one gives eight characters.
TEST_F(Almacen, FechaDePaqueteEnArchivoVacioNoEscribe) {
  Sembrar({});
  TControlMetrica control(false);
  control.mActualizarFechaActPaquete();
  EXPECT_EQ(control.mObtenerEstado(), Btrieve::BFinDeArchivo);
  EXPECT_EQ(control.mObtenerFechaActPaquete(), L"");
  EXPECT_TRUE(Todos().empty());
}

// The eight bytes are returned as they are, zeros or blanks, so a result of full length does not
// mean that there is a date. Deleting A1 makes A2 the first record, and its blanks are read next.
TEST_F(Almacen, FechaDePaqueteLeidaTalComoEsta) {
  TRegistroControlMetrica ceros = Registro(L"A1", 'x');  // date bytes left zero
  TRegistroControlMetrica blancos = Registro(L"A2", 'y');
  std::memset(blancos.FechaActPaqteAnio, ' ', 8);
  Sembrar({blancos, ceros});
  {
    TControlMetrica control(false);
    EXPECT_EQ(control.mObtenerFechaActPaquete(), std::wstring(8, L'\0'));
    EXPECT_EQ(Bytes(control.mObtenerRegistro()), Bytes(ceros)) << "left on the first record";
    EXPECT_TRUE(control.mEliminarRegistro(ceros));
    EXPECT_EQ(control.mObtenerFechaActPaquete(), std::wstring(8, L' '));
  }
}

// The object moves to the second record, BBB, and the stamp takes no name, so it must land there
// and nowhere else. The last send takes the eight bytes from 102 on, right behind the package
// date, which has to stay as it was.
TEST_F(Almacen, FechaDeEnvioEnElRegistroActual) {
  Sembrar({Registro(L"AAA", 'a'), Registro(L"BBB", 'b'), Registro(L"CCC", 'c')});
  const std::vector<std::string> antes = Todos();
  {
    TControlMetrica control(false);
    ASSERT_TRUE(control.mIrAlPrimero());
    ASSERT_TRUE(control.mSiguiente());
    control.mActualziarFechaEnvioMetrica();
    EXPECT_EQ(control.mObtenerEstado(), 0);
  }
  std::vector<std::string> esperado = antes;
  esperado[1].replace(102, 8, HoyOcho());
  EXPECT_EQ(Todos(), esperado);
}

}  // namespace
