// The version resource of each shipped file, as Windows' file properties read it: the fixed
// file and product numbers and the texts, all from the one version the build sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "soporte.h"
#include "tarvik_release_files.h"
#include "tarvik_version.h"

namespace {

using namespace Tarvik::PruebasWine;

// Loads a file's version block once and answers from memory. When loading fails `datos` stays
// empty, and then Fijo gives null and Texto gives "(missing)". Fijo's pointer leads into `datos`,
// so it is good only while the object lives.
struct Recurso {
  std::vector<unsigned char> datos;

  explicit Recurso(const std::wstring& ruta) {
    DWORD nada = 0;
    const DWORD tamano = GetFileVersionInfoSizeW(ruta.c_str(), &nada);
    if (tamano == 0) return;
    datos.resize(tamano);
    if (!GetFileVersionInfoW(ruta.c_str(), 0, tamano, datos.data())) datos.clear();
  }

  const VS_FIXEDFILEINFO* Fijo() const {
    void* valor = nullptr;
    UINT largo = 0;
    // The path "\" asks for the root block, and its length is checked before the cast so that a
    // short block is not read as the full structure.
    if (datos.empty() ||
        !VerQueryValueW(datos.data(), L"\\", &valor, &largo) || largo < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(valor);
  }

  std::wstring Texto(const std::wstring& nombre) const {
    void* valor = nullptr;
    UINT largo = 0;
    const std::wstring consulta = L"\\StringFileInfo\\040904B0\\" + nombre;
    if (datos.empty() || !VerQueryValueW(datos.data(), consulta.c_str(), &valor, &largo))
      return L"(missing)";
    // The value is copied into the returned string, so unlike Fijo's pointer it does not depend on
    // `datos`.
    return static_cast<const wchar_t*>(valor);
  }
};

// "1.2.3" as the fixed info's two 32-bit halves: 1.2 and 3.0.
void Numeros(DWORD& alto, DWORD& bajo) {
  // MAKELONG takes the low half first: 1.2.3 gives 0x00010002 and 0x00030000. The results go out
  // through references because ASSERT_EQ needs a function returning void.
  unsigned mayor = 0, menor = 0, parche = 0;
  ASSERT_EQ(std::sscanf(TARVIK_VERSION, "%u.%u.%u", &mayor, &menor, &parche), 3);
  alto = MAKELONG(menor, mayor);
  bajo = MAKELONG(0, parche);
}

TEST(VersionTest, EveryShippedFileCarriesTheBuildVersion) {
  DWORD alto = 0, bajo = 0;
  Numeros(alto, bajo);
  const std::wstring version = DesdeUtf8(TARVIK_VERSION);
  const std::vector<std::wstring> archivos = {TARVIK_RELEASE_FILES};
  ASSERT_GE(archivos.size(), 2u);
  for (const auto& nombre : archivos) {
    SCOPED_TRACE(Utf8(nombre));
    const Recurso recurso(CarpetaBin() + nombre);
    const VS_FIXEDFILEINFO* fijo = recurso.Fijo();
    // Stops here on null, since the lines below read through the pointer.
    ASSERT_NE(fijo, nullptr);
    EXPECT_EQ(fijo->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fijo->dwFileVersionMS, alto);
    EXPECT_EQ(fijo->dwFileVersionLS, bajo);
    EXPECT_EQ(fijo->dwProductVersionMS, alto);
    EXPECT_EQ(fijo->dwProductVersionLS, bajo);
    // The last four characters decide, whatever their case; the length test keeps the pointer from
    // starting before the name.
    const bool biblioteca = nombre.size() > 4 && _wcsicmp(nombre.c_str() + nombre.size() - 4, L".DLL") == 0;
    EXPECT_EQ(fijo->dwFileType, biblioteca ? DWORD{VFT_DLL} : DWORD{VFT_APP});
    EXPECT_EQ(recurso.Texto(L"FileVersion"), version);
    EXPECT_EQ(recurso.Texto(L"ProductVersion"), version);
    EXPECT_EQ(recurso.Texto(L"ProductName"), L"Tarvik");
    EXPECT_EQ(recurso.Texto(L"OriginalFilename"), nombre);
  }
}

}  // namespace
