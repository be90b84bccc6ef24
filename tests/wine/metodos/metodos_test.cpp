// The host helpers against the real platform calls, under Wine, in 32- and 64-bit builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "metricas/utilidades/metodos/metodos.h"
#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;
namespace M = Metricas::Utilidades::Metodos;

#define SALTAR(motivo) TARVIK_SALTAR(motivo)

// Sets an environment variable of this process (inherited by what it starts) for one scope.
class VariableEntorno {
 public:
  VariableEntorno(std::wstring nombre, const std::wstring& valor) : nombre_(std::move(nombre)) {
    SetEnvironmentVariableW(nombre_.c_str(), valor.c_str());
  }
  ~VariableEntorno() { SetEnvironmentVariableW(nombre_.c_str(), nullptr); }

 private:
  std::wstring nombre_;
};

// --- Conversions in pieces --------------------------------------------------------------

std::wstring DesdePagina(UINT pagina, const std::string& bytes) {
  const int n = MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring texto(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), texto.data(), n);
  return texto;
}

std::string APagina(UINT pagina, const std::wstring& texto) {
  const int n = WideCharToMultiByte(pagina, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(pagina, 0, texto.data(), static_cast<int>(texto.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// A text converted in pieces, any piece size, reads as the whole text converted at once: no
// piece parts a double-byte character (932, 936: trail bytes from 0x40, "|" among them), a
// UTF-8 sequence or a surrogate pair.
TEST(ConversionEnTrozosTest, PiecesReadAsTheWholeText) {
  const std::wstring texto = L"VKJ1V\u30C6\u30B9\u30C8|02|\u8868\u793A\u30C6|20991231 \u4E2D\u6587|x\U0001F600y\r\n";
  for (const UINT pagina : {932u, 936u, 1252u, static_cast<UINT>(CP_UTF8)}) {
    const std::string bytes = APagina(pagina, texto);
    const std::wstring leido = DesdePagina(pagina, bytes);
    for (std::size_t maximo = 1; maximo <= 9; ++maximo) {
      EXPECT_EQ(M::DesdeAnsiEnTrozos(pagina, bytes.data(), bytes.size(), maximo), leido)
          << "code page " << pagina << ", pieces of " << maximo;
      EXPECT_EQ(M::AAnsiEnTrozos(pagina, texto, maximo), bytes) << "code page " << pagina << ", pieces of " << maximo;
    }
    EXPECT_EQ(M::DesdeAnsiEnTrozos(pagina, bytes.data(), bytes.size(), M::MaximoPorConversion), leido);
  }
  EXPECT_EQ(M::AAnsi(L""), "");
  EXPECT_EQ(M::DesdeAnsi("", 0), L"");
}

// --- EjecutarPrograma ------------------------------------------------------------------

// MetricaFalsa.exe in a folder whose name has a blank, logging to a file of the test.
class EjecutarProgramaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = tmp_.CrearCarpeta(L"Suite\\Programas de prueba");
    CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", carpeta_ + L"MetricaFalsa.exe");
  }
  std::vector<RegistroMetrica> Registros() const { return LeerRegistrosMetrica(log_); }

  CarpetaTemporal tmp_;
  std::wstring carpeta_;
  std::wstring log_ = tmp_ / L"metrica.log";
  VariableEntorno variableLog_{L"TARVIK_METRICA_LOG", log_};
};

TEST_F(EjecutarProgramaTest, StartsHiddenWithTheExactCommandLineInTheProgramsFolder) {
  // The argument text goes on unquoted and unchanged, quotes and blanks included.
  const std::wstring argumentos = L"C:\\Suite\\Datos\\Empresa01 07 \"con comillas\"  x";
  ASSERT_TRUE(M::EjecutarPrograma(carpeta_, L"MetricaFalsa.exe", argumentos, true));

  const auto registros = Registros();
  ASSERT_EQ(registros.size(), 1u);
  const RegistroMetrica& r = registros[0];
  EXPECT_EQ(r.linea, L"\"" + carpeta_ + L"MetricaFalsa.exe\" " + argumentos);
  EXPECT_EQ(r.modulo, carpeta_ + L"MetricaFalsa.exe");
  // GetCurrentDirectoryW gives a folder without its trailing backslash.
  EXPECT_EQ(r.carpeta + L"\\", carpeta_);
  EXPECT_TRUE(r.flags & STARTF_USESHOWWINDOW);
  EXPECT_EQ(r.mostrar, SW_HIDE);
}

TEST_F(EjecutarProgramaTest, EmptyArgumentTextLeavesTheBlankAfterTheProgram) {
  ASSERT_TRUE(M::EjecutarPrograma(carpeta_, L"MetricaFalsa.exe", L"", true));
  const auto registros = Registros();
  ASSERT_EQ(registros.size(), 1u);
  EXPECT_EQ(registros[0].linea, L"\"" + carpeta_ + L"MetricaFalsa.exe\" ");
}

TEST_F(EjecutarProgramaTest, MissingProgramGivesFalseAndStartsNothing) {
  // A folder with the program's name is not a program either.
  tmp_.CrearCarpeta(L"Suite\\Programas de prueba\\Carpeta.exe");
  for (const wchar_t* programa : {L"NoExiste.exe", L"Carpeta.exe", L""}) {
    SCOPED_TRACE(Utf8(programa));
    EXPECT_FALSE(M::EjecutarPrograma(carpeta_, programa, L"07", true));
  }
  EXPECT_FALSE(M::EjecutarPrograma(tmp_ / L"NoHay\\", L"MetricaFalsa.exe", L"07", true));
  EXPECT_TRUE(Registros().empty());
}

TEST_F(EjecutarProgramaTest, FolderWithoutTrailingBackslashIsJoinedAsItIs) {
  // "...\Suite\Prog" + "MetricaFalsa.exe" names "...\Suite\ProgMetricaFalsa.exe".
  const std::wstring suite = tmp_.CrearCarpeta(L"Suite");
  const std::wstring dentro = tmp_.CrearCarpeta(L"Suite\\Prog");
  CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", dentro + L"MetricaFalsa.exe");
  const std::wstring sinBarra = suite + L"Prog";

  EXPECT_FALSE(ExisteArchivo(sinBarra + L"MetricaFalsa.exe"));
  EXPECT_FALSE(M::EjecutarPrograma(sinBarra, L"MetricaFalsa.exe", L"07", true));
  EXPECT_TRUE(Registros().empty());

  CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", sinBarra + L"MetricaFalsa.exe");
  ASSERT_TRUE(M::EjecutarPrograma(sinBarra, L"MetricaFalsa.exe", L"07", true));
  const auto registros = Registros();
  ASSERT_EQ(registros.size(), 1u);
  EXPECT_EQ(registros[0].linea, L"\"" + sinBarra + L"MetricaFalsa.exe\" 07");
  EXPECT_EQ(registros[0].modulo, sinBarra + L"MetricaFalsa.exe");
  EXPECT_EQ(registros[0].carpeta + L"\\", suite);
}

TEST_F(EjecutarProgramaTest, FailingExitCodeStillCountsAsStarted) {
  VariableEntorno salida(L"TARVIK_METRICA_SALIDA", L"3");
  EXPECT_TRUE(M::EjecutarPrograma(carpeta_, L"MetricaFalsa.exe", L"07", true));
  EXPECT_EQ(Registros().size(), 1u);
}

TEST_F(EjecutarProgramaTest, WaitsForTheProgramToEnd) {
  VariableEntorno espera(L"TARVIK_METRICA_ESPERA", L"1500");
  const ULONGLONG antes = GetTickCount64();
  ASSERT_TRUE(M::EjecutarPrograma(carpeta_, L"MetricaFalsa.exe", L"07", true));
  EXPECT_GE(GetTickCount64() - antes, 1500u);
}

// --- ArchivoEnUso ----------------------------------------------------------------------

TEST(ArchivoEnUsoTest, MissingAndFreeFilesAreNotInUse) {
  CarpetaTemporal tmp;
  const std::wstring libre = tmp / L"libre.dat";
  EscribirBytes(libre, "x");
  tmp.CrearCarpeta(L"carpeta");
  for (const std::wstring& ruta : {tmp / L"no_existe.dat", libre, tmp / L"carpeta"}) {
    SCOPED_TRACE(Utf8(ruta));
    EXPECT_FALSE(M::ArchivoEnUso(ruta));
  }
  // The probe leaves the file as it was, and free.
  EXPECT_EQ(LeerBytes(libre), "x");
  EXPECT_FALSE(M::ArchivoEnUso(libre));
}

TEST(ArchivoEnUsoTest, ReadOnlyFileIsInUse) {
  CarpetaTemporal tmp;
  const std::wstring archivo = tmp / L"solo_lectura.dat";
  EscribirBytes(archivo, "x");
  ASSERT_TRUE(SetFileAttributesW(archivo.c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine keeps the attribute as Unix permission bits, which do not bind root.
  HANDLE h = CreateFileW(archivo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    SALTAR("this platform opens read-only files for writing (Wine running as root)");
  }
  EXPECT_TRUE(M::ArchivoEnUso(archivo));
}

TEST(ArchivoEnUsoTest, FileHeldOpenByAnotherProcessIsInUseUntilReleased) {
  CarpetaTemporal tmp;
  const std::wstring archivo = tmp / L"retenido.dat";
  EscribirBytes(archivo, "x");
  Arranque arranque;
  arranque.linea = L"\"" + CarpetaBin() + L"MetricaFalsa.exe\"";
  arranque.entorno = {{L"TARVIK_METRICA_RETENER", archivo},
                      {L"TARVIK_METRICA_LISTO", tmp / L"listo"},
                      {L"TARVIK_METRICA_PARADA", tmp / L"parada"}};
  Proceso retenedor(arranque);
  ASSERT_TRUE(EsperarArchivo(tmp / L"listo", std::chrono::minutes(2)));

  EXPECT_TRUE(M::ArchivoEnUso(archivo));

  EscribirBytes(tmp / L"parada", "");
  ASSERT_EQ(retenedor.Esperar(std::chrono::minutes(2)), std::optional<DWORD>(0));
  EXPECT_FALSE(M::ArchivoEnUso(archivo));
}

// --- ObtenerFechaArchivo ---------------------------------------------------------------

FILETIME Utc(WORD anio, WORD mes, WORD dia, WORD hora, WORD minuto) {
  SYSTEMTIME st{};
  st.wYear = anio;
  st.wMonth = mes;
  st.wDay = dia;
  st.wHour = hora;
  st.wMinute = minuto;
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) throw std::runtime_error("SystemTimeToFileTime");
  return ft;
}

// Sets the three times apart, so a routine that read the wrong one shows it.
void PonerTiempos(const std::wstring& ruta, FILETIME escritura) {
  HANDLE h = CreateFileW(ruta.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const FILETIME creacion = Utc(2001, 2, 3, 12, 0);
  const FILETIME acceso = Utc(2002, 3, 4, 12, 0);
  ASSERT_TRUE(SetFileTime(h, &creacion, &acceso, &escritura));
  CloseHandle(h);
}

TEST(ObtenerFechaArchivoTest, LastWriteDateInUtc) {
  CarpetaTemporal tmp;
  const std::wstring archivo = tmp / L"ControlManager.CFG";
  EscribirBytes(archivo, "lista");
  struct Caso {
    FILETIME escritura;
    const wchar_t* fecha;
  };
  for (const Caso& c : {Caso{Utc(2024, 1, 15, 0, 30), L"20240115"}, Caso{Utc(2024, 1, 15, 23, 30), L"20240115"},
                        Caso{Utc(1999, 12, 31, 23, 59), L"19991231"}, Caso{Utc(2030, 2, 1, 5, 0), L"20300201"}}) {
    SCOPED_TRACE(Utf8(c.fecha));
    PonerTiempos(archivo, c.escritura);
    EXPECT_EQ(M::ObtenerFechaArchivo(archivo, L"yyyymmdd"), c.fecha);
  }
}

TEST(ObtenerFechaArchivoTest, MissingFileGivesEmptyText) {
  CarpetaTemporal tmp;
  EXPECT_EQ(M::ObtenerFechaArchivo(tmp / L"no_existe.cfg", L"yyyymmdd"), L"");
  EXPECT_EQ(M::ObtenerFechaArchivo(tmp / L"NoHay\\ControlManager.CFG", L"yyyymmdd"), L"");
}

// West of UTC, an evening write has the next day's date in UTC; the helper gives that one.
// ctest runs this program with TZ=America/Bogota (UTC-5); Wine takes the zone from there.
TEST(ObtenerFechaArchivoTest, UtcDateWhereTheLocalDateDiffers) {
  CarpetaTemporal tmp;
  const std::wstring archivo = tmp / L"ControlManager.CFG";
  EscribirBytes(archivo, "lista");
  const FILETIME escritura = Utc(2024, 1, 16, 2, 0);
  FILETIME local{};
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&escritura, &local) && FileTimeToSystemTime(&local, &st));
  if (st.wDay == 16) SALTAR("needs a time zone west of UTC (ctest sets TZ=America/Bogota under Wine)");

  PonerTiempos(archivo, escritura);
  EXPECT_EQ(M::ObtenerFechaArchivo(archivo, L"yyyymmdd"), L"20240116");
}

// --- ExisteNetFramework45 --------------------------------------------------------------

const wchar_t* const kClaveNet = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

TEST(ExisteNetFramework45Test, KeyAbsentIsFalse) {
  TARVIK_SOLO_CON(Necesita::EscribirHklm);
  ValoresRegistro clave(kClaveNet);
  clave.BorrarClave();
  EXPECT_FALSE(M::ExisteNetFramework45());
}

TEST(ExisteNetFramework45Test, ReleaseNumberDecides) {
  TARVIK_SOLO_CON(Necesita::EscribirHklm);
  ValoresRegistro clave(kClaveNet);
  struct Caso {
    DWORD release;
    bool existe;
  };
  for (const Caso& c : {Caso{0, false}, Caso{378388, false}, Caso{378389, true}, Caso{528040, true}}) {
    SCOPED_TRACE(c.release);
    clave.PonerDword(L"Release", c.release);
    EXPECT_EQ(M::ExisteNetFramework45(), c.existe);
  }
}

TEST(ExisteNetFramework45Test, ReleaseThatIsNotAnIntegerReachesTheCallerAsAnError) {
  TARVIK_SOLO_CON(Necesita::EscribirHklm);
  ValoresRegistro clave(kClaveNet);
  clave.PonerDword(L"Version", 4);  // the key exists either way
  clave.PonerTexto(L"Release", L"378389");
  EXPECT_ANY_THROW(M::ExisteNetFramework45());
  clave.PonerBinario(L"Release", std::string("\x15\xC5\x05\x00", 4));
  EXPECT_ANY_THROW(M::ExisteNetFramework45());
  clave.BorrarValor(L"Release");
  EXPECT_ANY_THROW(M::ExisteNetFramework45());
}

TEST(ExisteNetFramework45Test, RegistryIsPutBackAfterwards) {
  TARVIK_SOLO_CON(Necesita::EscribirHklm);
  // The guard above must leave no key behind, or later tests see a .NET that is not there.
  {
    ValoresRegistro clave(kClaveNet);
    clave.BorrarClave();
  }
  {
    ValoresRegistro clave(kClaveNet);
    clave.PonerDword(L"Release", 378389);
  }
  HKEY h;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClaveNet, 0, KEY_READ, &h), ERROR_SUCCESS);
}

// --- ObtenerRutaPadre ------------------------------------------------------------------

TEST(ObtenerRutaPadreTest, CreatesTheSubfolderWithEveryMissingLevel) {
  CarpetaTemporal tmp;
  const std::wstring ruta = tmp / L"A\\B\\C\\Empresa01";
  ASSERT_FALSE(ExisteCarpeta(tmp / L"A"));
  EXPECT_EQ(M::ObtenerRutaPadre(ruta, L"iconfig"), tmp / L"A\\B\\C\\iconfig\\");
  EXPECT_TRUE(ExisteCarpeta(tmp / L"A\\B\\C\\iconfig"));
  // Blanks around both are trimmed; an existing folder is simply used.
  EXPECT_EQ(M::ObtenerRutaPadre(L"  " + ruta + L"\\ \t", L" iconfig "), tmp / L"A\\B\\C\\iconfig\\");
}

TEST(ObtenerRutaPadreTest, FallsBackToTheTrimmedPathWhenCreationFails) {
  CarpetaTemporal tmp;
  // A file stands where a folder level would have to be created.
  EscribirBytes(tmp / L"Archivo", "x");
  const std::wstring ruta = tmp / L"Archivo\\Datos\\Empresa01";
  EXPECT_EQ(M::ObtenerRutaPadre(L" " + ruta + L" ", L"iconfig"), ruta);
  EXPECT_TRUE(ExisteArchivo(tmp / L"Archivo"));
}

TEST(ObtenerRutaPadreTest, WithoutSubfolderCreatesNothing) {
  CarpetaTemporal tmp;
  EXPECT_EQ(M::ObtenerRutaPadre(tmp / L"X\\Y\\Z", L""), tmp / L"X\\Y\\");
  EXPECT_TRUE(ListarArbol(tmp.Ruta()).empty());
}

TEST(ObtenerRutaPadreTest, BlankPathGivesTheProgramsFolderAndCreatesNothing) {
  CarpetaTemporal tmp;
  for (const wchar_t* ruta : {L"", L"   ", L"\t"}) {
    SCOPED_TRACE(Utf8(ruta));
    EXPECT_EQ(M::ObtenerRutaPadre(ruta, L"iconfig"), CarpetaBin());
  }
  EXPECT_FALSE(ExisteCarpeta(CarpetaBin() + L"iconfig"));
}

TEST(ObtenerRutaPadreTest, OneLevelBelowARootJoinsTheSubfolderWithoutBackslash) {
  // The temporary folder is C:\tarvik-prueba-...: one level below the drive root.
  CarpetaTemporal tmp;
  const std::wstring sinBarra = tmp.Ruta().substr(0, tmp.Ruta().size() - 1);
  struct Limpieza {
    std::wstring ruta;
    ~Limpieza() { BorrarArbol(ruta); }
  } limpieza{sinBarra + L"iconfig"};

  EXPECT_EQ(M::ObtenerRutaPadre(sinBarra, L""), sinBarra);
  EXPECT_EQ(M::ObtenerRutaPadre(sinBarra, L"iconfig"), sinBarra + L"iconfig\\");
  EXPECT_TRUE(ExisteCarpeta(sinBarra + L"iconfig"));
  EXPECT_EQ(M::ObtenerRutaPadre(tmp.Ruta(), L"iconfig"), tmp.Ruta() + L"iconfig\\");
  EXPECT_TRUE(ExisteCarpeta(tmp.Ruta() + L"iconfig"));
}

// --- Folders on drives and shares that cannot be reached ---------------------------------

// Every form of path whose root is out of reach: a letter with no drive (an empty card
// reader, an unplugged stick), a mapped drive whose folder is gone, a share whose server
// cannot be reached; in long forms and with forward slashes.
std::vector<std::wstring> RutasInalcanzables() {
  const std::wstring u = UnidadInexistente();
  std::vector<std::wstring> rutas;
  if (const auto r = UnidadAusenteDePrueba())
    rutas = {*r + L"\\Suite\\iconfig\\", *r + L"\\", L"\\\\?\\" + *r + L"\\"};
  const std::vector<std::wstring> otras = {
      u + L"\\Suite\\iconfig\\",
      u + L"\\",
      u + L"\\Suite",
      u + L"/Suite/iconfig/",
      L"\\\\servidor-ausente\\recurso\\Suite\\iconfig\\",
      L"\\\\servidor-ausente\\recurso\\",
      L"\\\\servidor-ausente\\recurso",
      L"\\\\servidor-ausente\\",
      L"//servidor-ausente/recurso/Suite/iconfig/",
      L"\\\\?\\" + u + L"\\Suite\\iconfig\\",
      L"\\\\?\\UNC\\servidor-ausente\\recurso\\Suite\\iconfig\\",
      L"\\\\.\\" + u + L"\\Suite\\"};
  rutas.insert(rutas.end(), otras.begin(), otras.end());
  return rutas;
}

TEST(CrearCarpetaTest, UnreachableRootGivesFalseAndTheCallerGoesOn) {
  for (const std::wstring& ruta : RutasInalcanzables()) {
    SCOPED_TRACE(Utf8(ruta));
    EXPECT_FALSE(M::CrearCarpeta(ruta));
  }
}

TEST(CrearCarpetaTest, LongAndSlashFormsOfAReachablePathCreateEveryLevel) {
  CarpetaTemporal tmp;
  EXPECT_TRUE(M::CrearCarpeta(L"\\\\?\\" + tmp.Ruta() + L"Largo\\A\\B\\"));
  EXPECT_TRUE(ExisteCarpeta(tmp / L"Largo\\A\\B"));
  std::wstring barras = tmp.Ruta() + L"Barras\\C\\D";
  std::replace(barras.begin(), barras.end(), L'\\', L'/');
  EXPECT_TRUE(M::CrearCarpeta(barras));
  EXPECT_TRUE(ExisteCarpeta(tmp / L"Barras\\C\\D"));
  // A drive root that exists is simply there.
  EXPECT_TRUE(M::CrearCarpeta(L"C:\\"));
  EXPECT_TRUE(M::CrearCarpeta(L"\\\\?\\C:\\"));
}

TEST(ObtenerRutaPadreTest, SubfolderOnAnUnreachableDriveFallsBackToThePath) {
  const std::wstring u = UnidadInexistente();
  std::vector<std::wstring> rutas = {u + L"\\Suite\\Datos\\", L"\\\\servidor-ausente\\recurso\\Datos\\"};
  if (const auto r = UnidadAusenteDePrueba()) rutas.push_back(*r + L"\\Suite\\Datos\\");
  for (const std::wstring& ruta : rutas) {
    SCOPED_TRACE(Utf8(ruta));
    EXPECT_EQ(M::ObtenerRutaPadre(ruta, L"iconfig"), ruta);
  }
}

// --- ObtenerNombreMaquina --------------------------------------------------------------

TEST(ObtenerNombreMaquinaTest, GivesTheComputerName) {
  // Wine sets COMPUTERNAME from the same name; it is an independent reading of it.
  wchar_t entorno[256] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"COMPUTERNAME", entorno, 256), 0u);
  const std::wstring nombre = M::ObtenerNombreMaquina();
  EXPECT_FALSE(nombre.empty());
  EXPECT_EQ(nombre, entorno);
  EXPECT_EQ(nombre.find(L'\0'), std::wstring::npos);
}

}  // namespace
