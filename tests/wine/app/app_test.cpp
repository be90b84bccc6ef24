// Tarvik.exe end to end: the program and WBTRV32.DLL copied into ...\Suite\Descargas\ of a
// temporary tree, started with an exact command line. Where "iconfig" appears shows how the
// command line reached the run context.
#include <gtest/gtest.h>

#include <algorithm>

#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;

class TarvikTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_ = tmp_.CrearCarpeta(L"Suite\\Descargas");
    CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
    tmp_.CrearCarpeta(L"Suite\\Datos\\Empresa01");
  }

  // Runs Tarvik with `argumentos` after its own quoted path; gives its exit code.
  DWORD Ejecutar(const std::wstring& argumentos) {
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"Tarvik.exe\"" + argumentos;
    arranque.carpeta = tmp_.Ruta();
    return Tarvik::PruebasWine::Ejecutar(arranque);
  }

  // Every folder named "iconfig" (or ending in it) in the tree.
  std::vector<std::wstring> CarpetasIconfig() const {
    std::vector<std::wstring> encontradas;
    for (const auto& ruta : ListarArbol(tmp_.Ruta())) {
      const std::wstring fin = L"iconfig\\";
      if (ruta.size() >= fin.size() && ruta.compare(ruta.size() - fin.size(), fin.size(), fin) == 0)
        encontradas.push_back(ruta);
    }
    return encontradas;
  }

  CarpetaTemporal tmp_;
  std::wstring programa_;
};

TEST_F(TarvikTest, WithoutArgumentsEndsWithZeroAndCreatesNothing) {
  const auto antes = ListarArbol(tmp_.Ruta());
  for (const wchar_t* argumentos : {L"", L"   ", L" \"\" ", L" \"   \" 07", L" \"\t\""}) {
    SCOPED_TRACE(Utf8(argumentos));
    EXPECT_EQ(Ejecutar(argumentos), 0u);
    EXPECT_EQ(ListarArbol(tmp_.Ruta()), antes);
  }
}

TEST_F(TarvikTest, WorkedExampleCreatesTheConfigurationFolder) {
  EXPECT_EQ(Ejecutar(L" " + tmp_.Ruta() + L"Suite\\Datos\\Empresa01 07"), 0u);
  EXPECT_EQ(CarpetasIconfig(), std::vector<std::wstring>{L"Suite\\iconfig\\"});
  // The program folder keeps what it had.
  EXPECT_TRUE(ExisteArchivo(programa_ + L"Tarvik.exe"));
  EXPECT_TRUE(ExisteArchivo(programa_ + L"WBTRV32.DLL"));
}

// How the first argument is split from the line decides where "iconfig" is created.
struct CasoLinea {
  const char* nombre;
  std::wstring argumentos;  // after the program; {T} stands for the temporary folder
  std::wstring iconfig;     // relative to the temporary folder
};

class LineaComandoTest : public TarvikTest, public ::testing::WithParamInterface<CasoLinea> {};

std::wstring Expandir(std::wstring texto, const std::wstring& tmp) {
  for (std::size_t p; (p = texto.find(L"{T}")) != std::wstring::npos;) texto.replace(p, 3, tmp);
  return texto;
}

TEST_P(LineaComandoTest, FirstArgumentDecidesWhereIconfigIsCreated) {
  EXPECT_EQ(Ejecutar(Expandir(GetParam().argumentos, tmp_.Ruta())), 0u);
  EXPECT_EQ(CarpetasIconfig(), std::vector<std::wstring>{GetParam().iconfig});
}

INSTANTIATE_TEST_SUITE_P(
    Tarvik, LineaComandoTest,
    ::testing::Values(
        // An empty quote pair before an argument is skipped: the next one is the first.
        CasoLinea{"EmptyPairSkipped", L" \"\" {T}Suite\\Datos\\Empresa01 07", L"Suite\\iconfig\\"},
        CasoLinea{"EmptyPairsAndTabs", L"\t\"\"\"\" {T}A\\B\\C", L"A\\iconfig\\"},
        // Blanks inside quotes belong to the argument; the quotes are dropped.
        CasoLinea{"QuotedWithBlanks", L" \"{T}Mi Suite\\Mis Datos\\Empresa 01\" 07",
                  L"Mi Suite\\iconfig\\"},
        // Blanks around the first argument are trimmed.
        CasoLinea{"QuotedPaddedWithBlanks", L" \"  {T}Suite\\Datos\\Empresa01  \" 07",
                  L"Suite\\iconfig\\"},
        // A backslash is ordinary: before the closing quote it stays, and the quote closes.
        // (Read with the escaping rules, the quote would swallow the second argument.)
        CasoLinea{"QuotedEndingInBackslash", L" \"{T}Suite\\Datos\\Empresa01\\\" {T}Otra\\X\\Y\\Z",
                  L"Suite\\iconfig\\"},
        CasoLinea{"BackslashesBeforeQuote", L" \"{T}Suite\\Datos\\\\\" {T}Otra\\X\\Y\\Z",
                  L"Suite\\iconfig\\"},
        // A quote inside an argument opens a stretch that may hold blanks.
        CasoLinea{"QuoteInsideArgument", L" {T}Suite\\\"Mis Datos\"\\Empresa01 07", L"Suite\\iconfig\\"},
        // A quote left open runs to the end of the line (and nothing breaks).
        CasoLinea{"UnclosedQuote", L" \"{T}Suite\\Datos\\Empresa01 07", L"Suite\\iconfig\\"}),
    [](const ::testing::TestParamInfo<CasoLinea>& info) { return std::string(info.param.nombre); });

// One level below a drive root: the temporary folder itself is C:\tarvik-prueba-...
TEST_F(TarvikTest, FirstArgumentOneLevelBelowARoot) {
  const std::wstring sinBarra = tmp_.Ruta().substr(0, tmp_.Ruta().size() - 1);
  struct Limpieza {
    std::wstring ruta;
    ~Limpieza() { BorrarArbol(ruta); }
  } limpieza{sinBarra + L"iconfig"};

  // Without the trailing backslash the parent is the path itself, and "iconfig" is joined
  // to it with no backslash between.
  EXPECT_EQ(Ejecutar(L" " + sinBarra + L" 07"), 0u);
  EXPECT_TRUE(ExisteCarpeta(sinBarra + L"iconfig"));
  EXPECT_TRUE(CarpetasIconfig().empty());
  BorrarArbol(sinBarra + L"iconfig");

  // With it, "iconfig" goes inside.
  EXPECT_EQ(Ejecutar(L" " + tmp_.Ruta() + L" 07"), 0u);
  EXPECT_EQ(CarpetasIconfig(), std::vector<std::wstring>{L"iconfig\\"});
  EXPECT_FALSE(ExisteCarpeta(sinBarra + L"iconfig"));
}

// A first argument on a drive or share that cannot be reached (a removed stick, an empty card
// reader, a disconnected mapped drive, a server that is down): "iconfig" cannot be made, so
// the run takes the parent folder as its configuration folder and goes on to the scheduling
// pass, which asks the store for the control file there. BtrGrabadora stands in for the
// store and logs the open. No crash, exit status 0.
TEST_F(TarvikTest, UnreachableFirstArgumentFallsBackAndGoesOn) {
  CopiarArchivo(CarpetaBin() + L"BtrGrabadora.dll", programa_ + L"WBTRV32.DLL");
  const std::wstring u = UnidadInexistente();
  std::vector<std::pair<std::wstring, std::wstring>> casos = {
      // first argument, the control file the pass opens
      {u + L"\\Suite\\Datos\\Empresa01", u + L"\\Suite\\Datos\\CTLPRG07.BTV"},
      {L"\\\\servidor-ausente\\recurso\\Datos\\Empresa01",
       L"\\\\servidor-ausente\\recurso\\Datos\\CTLPRG07.BTV"},
      {L"\\\\?\\" + u + L"\\Suite\\Datos\\Empresa01", L"\\\\?\\" + u + L"\\Suite\\Datos\\CTLPRG07.BTV"},
      {L"\\\\?\\UNC\\servidor-ausente\\recurso\\D\\E", L"\\\\?\\UNC\\servidor-ausente\\recurso\\D\\CTLPRG07.BTV"},
      // Without a backslash the parent is the argument itself ("iconfig" is joined to it).
      {u + L"/Suite/Datos/Empresa01", u + L"/Suite/Datos/Empresa01CTLPRG07.BTV"},
  };
  if (const auto r = UnidadAusenteDePrueba())
    casos.push_back({*r + L"\\Suite\\Datos\\Empresa01", *r + L"\\Suite\\Datos\\CTLPRG07.BTV"});
  for (const auto& [argumento, control] : casos) {
    SCOPED_TRACE(Utf8(argumento));
    const std::wstring log = tmp_ / L"grabadora.log";
    DeleteFileW(log.c_str());
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" \"" + argumento + L"\" 07";
    arranque.carpeta = tmp_.Ruta();
    arranque.entorno = {{L"TARVIK_GRABADORA_REGISTRO", log}};
    EXPECT_EQ(Tarvik::PruebasWine::Ejecutar(arranque), 0u);
    const auto llamadas = LeerRegistroGrabadora(log).llamadas;
    ASSERT_FALSE(llamadas.empty()) << "the run reached the scheduling pass";
    EXPECT_EQ(llamadas[0].operacion, 0u);
    const std::string nombre = llamadas[0].clave.substr(0, llamadas[0].clave.find_last_not_of(' ') + 1);
    EXPECT_EQ(nombre, Utf8(control));
  }
}

// No system box may wait for a person: Tarvik sets its error mode before anything else, even
// before it loads the store library (BtrGrabadora logs the mode it finds at its load). The
// test starts it with the default mode, so what the library sees is Tarvik's own doing.
TEST_F(TarvikTest, ErrorModeIsSetBeforeTheStoreLoads) {
  CopiarArchivo(CarpetaBin() + L"BtrGrabadora.dll", programa_ + L"WBTRV32.DLL");
  const std::wstring log = tmp_ / L"grabadora.log";
  for (const wchar_t* argumentos : {L"", L" Suite\\Datos\\Empresa01 07"}) {
    SCOPED_TRACE(Utf8(argumentos));
    DeleteFileW(log.c_str());
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"Tarvik.exe\"" + argumentos;
    arranque.carpeta = tmp_.Ruta();
    arranque.entorno = {{L"TARVIK_GRABADORA_REGISTRO", log}};
    arranque.banderas = CREATE_DEFAULT_ERROR_MODE;
    EXPECT_EQ(Tarvik::PruebasWine::Ejecutar(arranque), 0u);
    EXPECT_EQ(LeerRegistroGrabadora(log).modosAlCargar,
              std::vector<UINT>{SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX});
  }
}

}  // namespace
