// The control file's name value: the path travels whole or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "metricas/archivocontrol/archivocontrol.h"

namespace {

using namespace Metricas::ArchivoControl;

// Takes the whole array by its size, since the value is filled with blanks and has no terminator
// to stop at.
std::string Valor(const bfname& nombre) { return std::string(nombre.valor, sizeof nombre.valor); }

// An empty path gives 64 blanks, which is what the refused cases expect. Paths over 64 characters
// must not be passed, as the subtraction would wrap.
std::string Esperado(const std::string& ruta) { return ruta + std::string(64 - ruta.size(), ' '); }

struct TCaso {
  const char* nombre;
  std::wstring carpeta;
  std::wstring corta;       // what the short-form lookup gives ("" = none)
  bool construye;
  std::string valor;        // the path in the value, without its blanks
  bool consultaCorta;       // whether the short form had to be asked for
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const TCaso& caso, std::ostream* salida) { *salida << caso.nombre; }

class ConstruirNombreArchivoTest : public ::testing::TestWithParam<TCaso> {};

TEST_P(ConstruirNombreArchivoTest, Caso) {
  const TCaso& caso = GetParam();
  int consultas = 0;
  // Counts the requests and checks that the folder arrives unchanged, closing backslash included.
  TRutaCorta corta = [&](const std::wstring& carpeta) {
    ++consultas;
    EXPECT_EQ(carpeta, caso.carpeta);
    return caso.corta;
  };
  bfname nombre;
  // Filling with 'Z' first exposes any byte that is not written, so a refused path has to blank
  // the entire value as well.
  std::memset(nombre.valor, 'Z', sizeof nombre.valor);

  EXPECT_EQ(ConstruirNombreArchivo(caso.carpeta, corta, nombre), caso.construye);

  EXPECT_EQ(Valor(nombre), Esperado(caso.valor)) << "a refused path leaves only blanks";
  // The short form is asked for once at most, and not at all when the long path already fits.
  EXPECT_EQ(consultas, caso.consultaCorta ? 1 : 0);
}

// Three characters of drive, 47 letters and one backslash make 51. A path of 63 is the longest
// accepted, so at least one blank remains in the 64 bytes; one letter more and the short form is
// needed.
const std::wstring Carpeta51 = L"C:\\" + std::wstring(47, L'a') + L"\\";  // 51 + 12 = 63
const std::wstring Carpeta52 = L"C:\\" + std::wstring(48, L'a') + L"\\";  // 52 + 12 = 64

// A path can fail by length, by a character with no exact single-byte form, or by a zero inside
// it. U+00F3 fits as byte F3, while U+0144 is refused instead of being turned into a plain n. The
// short form must pass the same tests. In the last case the length 7 keeps the inner zero in the
// string.
INSTANTIATE_TEST_SUITE_P(
    Rutas, ConstruirNombreArchivoTest,
    ::testing::Values(
        TCaso{"Corta", L"C:\\Suite\\iconfig\\", L"", true, "C:\\Suite\\iconfig\\CTLPRG07.BTV",
              false},
        TCaso{"Justo63", Carpeta51, L"", true,
              "C:\\" + std::string(47, 'a') + "\\CTLPRG07.BTV", false},
        TCaso{"De64SinFormaCorta", Carpeta52, L"", false, "", true},
        TCaso{"De64ConFormaCorta", Carpeta52, L"C:\\AAAAAA~1\\", true,
              "C:\\AAAAAA~1\\CTLPRG07.BTV", true},
        TCaso{"FormaCortaTambienLarga", Carpeta52, Carpeta52, false, "", true},
        TCaso{"Latin1Cabe", L"C:\\Configuraci\u00f3n\\", L"", true,
              "C:\\Configuraci\xf3n\\CTLPRG07.BTV", false},
        TCaso{"FueraDelCodigoSinFormaCorta", L"C:\\\u0414\u0430\u0442\u0430\\", L"", false, "",
              true},
        TCaso{"FueraDelCodigoConFormaCorta", L"C:\\\u0414\u0430\u0442\u0430\\",
              L"C:\\DATA~1\\", true, "C:\\DATA~1\\CTLPRG07.BTV", true},
        TCaso{"ParecidoNoBasta", L"C:\\Ma\u0144ana\\", L"", false, "", true},
        TCaso{"FormaCortaFueraDelCodigo", L"C:\\\u0414\\", L"C:\\\u0414\\", false, "", true},
        TCaso{"NulDentro", std::wstring(L"C:\\A\0B\\", 7), L"", false, "", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
