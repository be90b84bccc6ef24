// What reaches the client library from the control file object, seen through the recording
// library: refused inserts and deletes make no call, and a folder whose path cannot travel
// whole in 64 bytes goes as its 8.3 form or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"
#include "soporte.h"

namespace {

using namespace Metricas::ArchivoControl;
namespace Btrieve = Metricas::Utilidades::Btrieve;
namespace Variables = Metricas::Utilidades::Variables;
namespace W = Tarvik::PruebasWine;

// Loads `dll` from the bin folder and makes its ordinal 1 the binding's entry.
void EnlazarEntrada(const wchar_t* dll, HMODULE* biblioteca) {
  *biblioteca = LoadLibraryW((W::CarpetaBin() + dll).c_str());
  ASSERT_NE(*biblioteca, nullptr);
  auto* entrada = GetProcAddress(*biblioteca, MAKEINTRESOURCEA(1));
  ASSERT_NE(entrada, nullptr);
  Btrieve::FijarPuntoEntrada(
      reinterpret_cast<Btrieve::TPuntoEntrada>(reinterpret_cast<void (*)()>(entrada)));
}

// The calls the recording library logged.
std::vector<W::RegistroGrabadora::Llamada> Llamadas(const std::wstring& log) {
  return W::LeerRegistroGrabadora(log).llamadas;
}

class ConGrabadora : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnlazarEntrada(L"BtrGrabadora.dll", &biblioteca_));
    log_ = carpeta_ / L"grabadora.log";
    SetEnvironmentVariableW(L"TARVIK_GRABADORA_REGISTRO", log_.c_str());
    SetEnvironmentVariableW(L"TARVIK_GRABADORA_ESTADOS", L"");
    Variables::CodigoModulo = L"KZQ";
    Variables::RutaConfiguracion = carpeta_.CrearCarpeta(L"iconfig");
  }
  void TearDown() override {
    Btrieve::FijarPuntoEntrada(nullptr);
    SetEnvironmentVariableW(L"TARVIK_GRABADORA_REGISTRO", nullptr);
    FreeLibrary(biblioteca_);
  }

  W::CarpetaTemporal carpeta_;
  std::wstring log_;
  HMODULE biblioteca_ = nullptr;
};

TEST_F(ConGrabadora, InsertarOEliminarSinNombreNoLlama) {
  TRegistroControlMetrica ceros;
  std::memset(&ceros, 0, sizeof ceros);
  TRegistroControlMetrica blancos = ceros;
  std::memset(blancos.ProgramaMetrica, ' ', sizeof blancos.ProgramaMetrica);
  {
    TControlMetrica control(false);
    ASSERT_EQ(control.mObtenerEstado(), 0);
    for (const auto& r : {blancos, ceros}) {
      EXPECT_FALSE(control.mInsertarRegistro(r));
      EXPECT_EQ(control.mObtenerEstado(), 12);
      EXPECT_FALSE(control.mEliminarRegistro(r));
      EXPECT_EQ(control.mObtenerEstado(), 12);
    }
    EXPECT_EQ(Llamadas(log_).size(), 1u) << "only the open reached the library";
  }
  const auto llamadas = Llamadas(log_);
  ASSERT_EQ(llamadas.size(), 2u);
  EXPECT_EQ(llamadas[0].operacion, 0u);
  EXPECT_EQ(llamadas[1].operacion, 1u);
}

TEST_F(ConGrabadora, UnNombreConLetrasSeLlamaUnaVez) {
  TRegistroControlMetrica r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.ProgramaMetrica, "  M", 3);
  TControlMetrica control(false);
  EXPECT_FALSE(control.mEliminarRegistro(r));  // the recording library finds nothing
  EXPECT_EQ(control.mObtenerEstado(), 4);
  const auto llamadas = Llamadas(log_);
  ASSERT_EQ(llamadas.size(), 2u);
  EXPECT_EQ(llamadas[1].operacion, 5u);
}

// The folder of a file that may be created lies on a drive or share that cannot be reached:
// making it fails at once (the walk up stops at the root), the create and the second open go
// to the store as usual, and the object reports the open's status.
TEST_F(ConGrabadora, CarpetaInalcanzableNoSeCreaYElObjetoSigue) {
  SetEnvironmentVariableW(L"TARVIK_GRABADORA_ESTADOS", L"0:11");
  std::vector<std::wstring> carpetas = {W::UnidadInexistente() + L"\\Suite\\iconfig\\",
                                        L"\\\\servidor-ausente\\recurso\\iconfig\\", L"Q:/Suite/iconfig/"};
  if (const auto r = W::UnidadAusenteDePrueba()) carpetas.push_back(*r + L"\\Suite\\iconfig\\");
  for (const std::wstring& carpeta : carpetas) {
    SCOPED_TRACE(W::Utf8(carpeta));
    DeleteFileW(log_.c_str());
    Variables::RutaConfiguracion = carpeta;
    {
      TControlMetrica control(true);
      EXPECT_EQ(control.mObtenerEstado(), 11);
    }
    std::vector<unsigned> operaciones;
    for (const auto& llamada : Llamadas(log_)) operaciones.push_back(llamada.operacion);
    EXPECT_EQ(operaciones, (std::vector<unsigned>{0, 14, 0, 1}));
  }
}

// Folders under the test folder whose path plus the file name passes 63 bytes.
struct TCasoRuta {
  const char* nombre;
  std::wstring subcarpeta;
  bool existe;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const TCasoRuta& caso, std::ostream* salida) { *salida << caso.nombre; }

class RutaLarga : public ConGrabadora, public ::testing::WithParamInterface<TCasoRuta> {};

TEST_P(RutaLarga, ViajaComoFormaCortaONoViaja) {
  const auto& caso = GetParam();
  const std::wstring carpeta = carpeta_ / (caso.subcarpeta + L"\\");
  if (caso.existe) W::CrearCarpetas(carpeta);
  Variables::RutaConfiguracion = carpeta;
  {
    TControlMetrica control(true);
    if (!caso.existe) {
      EXPECT_EQ(control.mObtenerEstado(), 11);
    } else {
      EXPECT_EQ(control.mObtenerEstado(), 0);
    }
  }
  const auto llamadas = Llamadas(log_);
  if (!caso.existe) {
    EXPECT_TRUE(llamadas.empty()) << "a path that cannot travel whole never reaches the store";
    EXPECT_FALSE(W::ExisteCarpeta(carpeta)) << "and nothing is made";
    return;
  }
  ASSERT_EQ(llamadas.size(), 2u);
  const std::string clave = llamadas[0].clave;
  ASSERT_EQ(clave.size(), 64u);
  const std::string ruta = clave.substr(0, clave.find_last_not_of(' ') + 1);
  EXPECT_LE(ruta.size(), 63u);
  EXPECT_NE(ruta.find('~'), std::string::npos) << ruta;
  EXPECT_EQ(ruta.substr(ruta.size() - 12), "CTLPRG07.BTV");
  wchar_t larga[MAX_PATH] = {};
  const std::wstring corta(ruta.begin(), ruta.end() - 12);
  ASSERT_NE(GetLongPathNameW(corta.c_str(), larga, MAX_PATH), 0u) << ruta;
  EXPECT_EQ(_wcsicmp(larga, carpeta.c_str()), 0) << "the short form names the same folder";
}

INSTANTIATE_TEST_SUITE_P(
    Wine, RutaLarga,
    ::testing::Values(
        TCasoRuta{"LargaExiste", L"Configuracion de metricas de la suite larga", true},
        TCasoRuta{"FueraDelCodigoExiste", L"\u041a\u043e\u043d\u0444\u0438\u0433", true},
        TCasoRuta{"LargaNoExiste", L"Configuracion de metricas de la suite larga", false},
        TCasoRuta{"FueraDelCodigoNoExiste", L"\u041a\u043e\u043d\u0444\u0438\u0433", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace

namespace {

// The same folders against WBTRV32.DLL: the file made through the short form is the one in
// the long folder, and it opens again.
class RutaLargaEnAlmacen : public ::testing::TestWithParam<TCasoRuta> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EnlazarEntrada(L"WBTRV32.DLL", &biblioteca_));
    Variables::CodigoModulo = L"KZQ";
  }
  void TearDown() override { Btrieve::FijarPuntoEntrada(nullptr); }

  W::CarpetaTemporal carpeta_;
  HMODULE biblioteca_ = nullptr;
};

TEST_P(RutaLargaEnAlmacen, ElArchivoQuedaEnLaCarpetaLarga) {
  const auto& caso = GetParam();
  const std::wstring carpeta = carpeta_ / (caso.subcarpeta + L"\\");
  W::CrearCarpetas(carpeta);
  Variables::RutaConfiguracion = carpeta;
  {
    TControlMetrica control(true);
    ASSERT_EQ(control.mObtenerEstado(), 0);
    TRegistroControlMetrica r;
    std::memset(&r, 0, sizeof r);
    Metricas::Utilidades::Metodos::LlenarCampo(r.ProgramaMetrica, "LARGA.EXE", 20);
    EXPECT_TRUE(control.mInsertarRegistro(r));
  }
  EXPECT_TRUE(W::ExisteArchivo(carpeta + L"CTLPRG07.BTV"));
  EXPECT_EQ(W::ListarArbol(carpeta), std::vector<std::wstring>{L"CTLPRG07.BTV"});
  TControlMetrica otra(false);
  ASSERT_EQ(otra.mObtenerEstado(), 0);
  EXPECT_TRUE(otra.mGetEq(L"LARGA.EXE"));
}

INSTANTIATE_TEST_SUITE_P(
    Wine, RutaLargaEnAlmacen,
    ::testing::Values(
        TCasoRuta{"Larga", L"Configuracion de metricas de la suite larga", true},
        TCasoRuta{"FueraDelCodigo", L"\u041a\u043e\u043d\u0444\u0438\u0433", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
