// The programs tests start (tests/programas), under Wine: what the other Windows tests read
// through them must be exact.
#include <gtest/gtest.h>

#include <thread>

#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;

TEST(LanzadorTest, PassesTheExactLineAndTheExitCode) {
  CarpetaTemporal tmp;
  const std::wstring log = tmp / L"metrica.log";
  const std::wstring hija = L"\"" + CarpetaBin() + L"MetricaFalsa.exe\"  a \"b  c\"\\ d\"";
  Arranque arranque;
  arranque.entorno = {{L"TARVIK_METRICA_LOG", log}, {L"TARVIK_METRICA_SALIDA", L"5"}};

  arranque.linea = L"\"" + CarpetaBin() + L"Lanzador.exe\" " + hija;
  EXPECT_EQ(Ejecutar(arranque), 5u);

  // The same line from a UTF-8 file, with a non-ASCII character and a final line break.
  const std::wstring conAcento = hija + L" año";
  EscribirUtf8(tmp / L"linea.txt", conAcento + L"\r\n");
  arranque.linea = L"\"" + CarpetaBin() + L"Lanzador.exe\" @" + (tmp / L"linea.txt");
  EXPECT_EQ(Ejecutar(arranque), 5u);

  const auto registros = LeerRegistrosMetrica(log);
  ASSERT_EQ(registros.size(), 2u);
  EXPECT_EQ(registros[0].linea, hija);
  EXPECT_EQ(registros[1].linea, conAcento);
  EXPECT_EQ(registros[0].modulo, CarpetaBin() + L"MetricaFalsa.exe");
}

TEST(LanzadorTest, ProgramThatCannotStartGivesItsOwnCode) {
  Arranque arranque;
  arranque.linea = L"\"" + CarpetaBin() + L"Lanzador.exe\" \"C:\\no\\existe.exe\" 07";
  EXPECT_EQ(Ejecutar(arranque), 252u);
}

TEST(MetricaFalsaTest, RecordsTextsThatNeedEscaping) {
  CarpetaTemporal tmp;
  const std::wstring carpeta = tmp.CrearCarpeta(L"Carpeta 100%");
  CopiarDesdeBin({L"MetricaFalsa.exe"}, carpeta);
  const std::wstring log = tmp / L"metrica.log";
  Arranque arranque;
  arranque.linea = L"\"" + carpeta + L"MetricaFalsa.exe\" 50%25 ñ";
  arranque.carpeta = carpeta;
  arranque.entorno = {{L"TARVIK_METRICA_LOG", log}};
  EXPECT_EQ(Ejecutar(arranque), 0u);
  EXPECT_EQ(Ejecutar(arranque), 0u);

  const auto registros = LeerRegistrosMetrica(log);
  ASSERT_EQ(registros.size(), 2u);
  for (const auto& r : registros) {
    EXPECT_EQ(r.linea, arranque.linea);
    EXPECT_EQ(r.modulo, carpeta + L"MetricaFalsa.exe");
    EXPECT_EQ(r.carpeta + L"\\", carpeta);
    // Started without STARTF_USESHOWWINDOW.
    EXPECT_FALSE(r.flags & STARTF_USESHOWWINDOW);
  }
}

// A crash of a program, or of a program it started in a console of its own (as Tarvik starts
// the metric programs), shows in the crash reports although the exit status may say 0.
struct CasoCaida {
  const char* nombre;
  const wchar_t* como;  // TARVIK_METRICA_CAIDA
  bool atravesDeLanzador;
  DWORD banderas;
  const char* informe;  // what Wine's first line about it holds
};

class CaidaTest : public ::testing::TestWithParam<CasoCaida> {};

TEST_P(CaidaTest, WineReportsIt) {
  TARVIK_SOLO_CON(Necesita::InformeCaidas);
  const CasoCaida& caso = GetParam();
  CarpetaTemporal tmp;
  const std::wstring log = tmp / L"metrica.log";
  const std::wstring metrica = L"\"" + CarpetaBin() + L"MetricaFalsa.exe\"";
  Arranque arranque;
  arranque.linea = caso.atravesDeLanzador ? L"\"" + CarpetaBin() + L"Lanzador.exe\" " + metrica : metrica;
  arranque.banderas = caso.banderas;
  arranque.entorno = {{L"TARVIK_METRICA_LOG", log}, {L"TARVIK_METRICA_CAIDA", caso.como}};

  const auto caidas = EjecutarQueCae(arranque);
  ASSERT_EQ(LeerRegistrosMetrica(log).size(), 1u) << "it ran up to the crash";
  ASSERT_FALSE(caidas.empty());
  EXPECT_NE(caidas.front().find(caso.informe), std::string::npos) << caidas.front();
}

INSTANTIATE_TEST_SUITE_P(
    Herramientas, CaidaTest,
    ::testing::Values(
        CasoCaida{"StackOverflow", L"pila", false, 0, "stack overflow"},
        CasoCaida{"AccessViolation", L"acceso", false, 0, "Unhandled page fault"},
        CasoCaida{"StackOverflowOfAChild", L"pila", true, 0, "stack overflow"},
        CasoCaida{"AccessViolationOfAChildInANewConsole", L"acceso", true, CREATE_NEW_CONSOLE,
                  "Unhandled page fault"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(VigiaErroresTest, IsOnUnderWineRunAndQuietWhenNothingCrashes) {
  TARVIK_SOLO_CON(Necesita::InformeCaidas);
  const VigiaErrores vigia;
  ASSERT_TRUE(vigia.Activo()) << "scripts/wine-run names the crash report file";
  CarpetaTemporal tmp;
  Arranque arranque;
  arranque.linea = L"\"" + CarpetaBin() + L"Lanzador.exe\" \"" + CarpetaBin() + L"MetricaFalsa.exe\"";
  arranque.entorno = {{L"TARVIK_METRICA_LOG", tmp / L"metrica.log"}};
  EXPECT_EQ(Ejecutar(arranque), 0u);
  EXPECT_TRUE(vigia.Caidas().empty());
}

TEST(ActualizadorFalsoTest, BringsTheListIntoItsFolderWithTheChosenLocalTime) {
  CarpetaTemporal tmp;
  const std::wstring carpeta = tmp.CrearCarpeta(L"Descargas");
  CopiarArchivo(CarpetaBin() + L"ActualizadorFalso.exe", carpeta + L"Renvax.norvi");
  const std::string lista = std::string("\xFF\xFEM\0|\0", 6);
  EscribirBytes(tmp / L"origen.cfg", lista);
  Arranque arranque;
  arranque.linea = L"\"" + carpeta + L"Renvax.norvi\" a\u00ACb";
  arranque.entorno = {{L"TARVIK_ACTUALIZADOR_LOG", tmp / L"actualizador.log"},
                      {L"TARVIK_ACTUALIZADOR_LISTA", tmp / L"origen.cfg"},
                      {L"TARVIK_ACTUALIZADOR_FECHA", L"202401152130"},
                      {L"TARVIK_ACTUALIZADOR_SALIDA", L"4"}};
  EXPECT_EQ(Ejecutar(arranque), 4u);

  EXPECT_EQ(LeerBytes(carpeta + L"ControlManager.CFG"), lista);
  WIN32_FILE_ATTRIBUTE_DATA datos{};
  ASSERT_TRUE(GetFileAttributesExW((carpeta + L"ControlManager.CFG").c_str(), GetFileExInfoStandard, &datos));
  SYSTEMTIME utc{}, local{};
  ASSERT_TRUE(FileTimeToSystemTime(&datos.ftLastWriteTime, &utc));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  EXPECT_EQ(local.wYear * 100000000ull + local.wMonth * 1000000ull + local.wDay * 10000ull + local.wHour * 100ull +
                local.wMinute,
            202401152130ull);
  const auto registros = LeerRegistrosMetrica(tmp / L"actualizador.log");
  ASSERT_EQ(registros.size(), 1u);
  EXPECT_EQ(registros[0].linea, arranque.linea);

  // A list it cannot bring ends it with a code of its own.
  arranque.entorno[L"TARVIK_ACTUALIZADOR_FECHA"] = L"2024-01-15";
  EXPECT_EQ(Ejecutar(arranque), 203u);
  arranque.entorno[L"TARVIK_ACTUALIZADOR_LISTA"] = tmp / L"no-existe.cfg";
  EXPECT_EQ(Ejecutar(arranque), 201u);
}

TEST(LectorMensajesTest, ReadsAndClosesTarvikBoxesInOrder) {
  CarpetaTemporal tmp;
  LectorMensajes lector(tmp.Ruta());
  const std::vector<std::wstring> textos = {L"Primera caja", L"Dos líneas:\r\nañadida 100%", L""};
  // MessageBoxW returns only once the reader pressed OK, so the boxes come one by one.
  for (const auto& texto : textos) EXPECT_EQ(MessageBoxW(nullptr, texto.c_str(), L"Tarvik", MB_OK), IDOK);
  // A box does not normalise line breaks: what the reader logged is what was shown.
  EXPECT_EQ(lector.Textos(), textos);
}

TEST(LectorMensajesTest, LeavesBoxesOfOtherCaptionsAlone) {
  CarpetaTemporal tmp;
  LectorMensajes lector(tmp.Ruta());
  // Closes its own box after a while, unless the reader wrongly pressed OK first.
  std::thread cerrador([] {
    for (int i = 0; i < 200; ++i) {
      if (HWND caja = FindWindowW(L"#32770", L"Otro programa")) {
        Sleep(1000);
        PostMessageW(caja, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      Sleep(20);
    }
  });
  const int respuesta = MessageBoxW(nullptr, L"no es de Tarvik", L"Otro programa", MB_OKCANCEL);
  cerrador.join();
  EXPECT_EQ(respuesta, IDCANCEL);
  EXPECT_TRUE(lector.Textos().empty());
}

}  // namespace
