// The store's Windows OS layer tells a file on a share from a local one: a drive letter Wine
// reports as a network drive, a \\server\share\ path and its \\?\UNC\ form take the remote
// way (no map); a file on C: keeps the map. TarvikEstado's status and check say which way
// they read the file. Registered with the drives "n:=network" and "unc:tarvikserver/compartida".

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "store/engine/os.h"
#include "store/engine/table.h"
#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;
namespace Registro = Metricas::Types::RegistroControlMetrica;

std::string Ansi(const std::wstring& texto) { return std::string(texto.begin(), texto.end()); }

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// A control file at `ruta` with one record, made and read back through the store.
void CrearControl(const std::wstring& ruta) {
  unsigned char espec[Registro::LongitudEspecificacion];
  Registro::LlenarEspecificacionCreacion(espec, Registro::LongitudRegistro);
  ASSERT_EQ(store::Table::Create(store::DefaultFileSystem(), Ansi(ruta), espec, sizeof espec, true), store::kOk);
  std::unique_ptr<store::Table> tabla;
  ASSERT_EQ(store::Table::Open(store::DefaultFileSystem(), Ansi(ruta), false, true, &tabla), store::kOk);
  std::vector<std::uint8_t> registro(Registro::LongitudRegistro, ' ');
  const std::string nombre = "REMOV01.EXE         ";
  std::copy(nombre.begin(), nombre.end(), registro.begin());
  store::Table::Cursor cursor;
  ASSERT_EQ(tabla->Insert(cursor, registro.data()), store::kOk);
  ASSERT_EQ(tabla->Close(), store::kOk);
}

struct Caso {
  const char* nombre;
  std::wstring carpeta;  // ending in a backslash
  bool remoto;
};

std::vector<Caso> Casos(const CarpetaTemporal& local) {
  return {
      {"a network drive letter", UnidadDePrueba(L"network") + L"\\", true},
      {"a \\\\server\\share\\ path", L"\\\\tarvikserver\\compartida\\", true},
      {"the same share as \\\\?\\UNC\\", L"\\\\?\\UNC\\tarvikserver\\compartida\\unc\\", true},
      {"a local disk", local.Ruta(), false},
  };
}

TEST(CaminoRemoto, UnaUnidadDeRedYUnaRutaUncTomanElCaminoRemotoYElDiscoLocalNo) {
  TARVIK_SOLO_CON(Necesita::UnidadRed);
  CarpetaTemporal local;
  CreateDirectoryW(L"\\\\tarvikserver\\compartida\\unc", nullptr);
  for (const Caso& c : Casos(local)) {
    SCOPED_TRACE(c.nombre);
    const std::wstring ruta = c.carpeta + L"CTLPRG07.BTV";
    CrearControl(ruta);
    if (HasFatalFailure()) return;
    std::unique_ptr<store::File> archivo;
    ASSERT_EQ(store::DefaultFileSystem().Open(Ansi(ruta), store::OpenMode::kReadOnly, &archivo), store::kOk);
    EXPECT_EQ(archivo->IsRemote(), c.remoto);
    // Two opens, one of them remote or not: what one writes the other reads.
    std::unique_ptr<store::Table> a, b;
    ASSERT_EQ(store::Table::Open(store::DefaultFileSystem(), Ansi(ruta), false, true, &a), store::kOk);
    ASSERT_EQ(store::Table::Open(store::DefaultFileSystem(), Ansi(ruta), false, true, &b), store::kOk);
    EXPECT_EQ(a->remote(), c.remoto);
    std::vector<std::uint8_t> registro(Registro::LongitudRegistro);
    store::Table::Cursor ca, cb;
    ASSERT_EQ(a->GetFirst(ca, registro.data()), store::kOk);
    ASSERT_EQ(b->GetFirst(cb, registro.data()), store::kOk);
    registro[100] = 'X';
    ASSERT_EQ(a->Update(ca, registro.data()), store::kOk);
    std::vector<std::uint8_t> leido(Registro::LongitudRegistro);
    ASSERT_EQ(b->GetFirst(cb, leido.data()), store::kOk);
    EXPECT_EQ(leido, registro);
    archivo.reset();
    a.reset();
    b.reset();
    DeleteFileW(ruta.c_str());
  }
}

TEST(CaminoRemoto, TarvikEstadoDiceDeQueFormaLeyoElArchivo) {
  TARVIK_SOLO_CON(Necesita::UnidadRed);
  CarpetaTemporal local;
  for (const Caso& c : Casos(local)) {
    if (Contiene(c.nombre, "UNC")) continue;  // one share path is enough here
    SCOPED_TRACE(c.nombre);
    const std::wstring ruta = c.carpeta + L"CTLPRG07.BTV";
    CrearControl(ruta);
    if (HasFatalFailure()) return;
    for (const wchar_t* comando : {L"status", L"check"}) {
      SCOPED_TRACE(Utf8(comando));
      Arranque arranque;
      arranque.linea = L"\"" + CarpetaBin() + L"TarvikEstado.exe\" " + comando + L" \"" + ruta + L"\" --lang en";
      arranque.carpeta = local.Ruta();
      arranque.salida = local / L"salida.txt";
      arranque.errores = local / L"errores.txt";
      const DWORD codigo = Ejecutar(arranque, std::chrono::minutes(2));
      const std::string salida = LeerBytes(arranque.salida);
      EXPECT_LE(codigo, 1u) << salida << LeerBytes(arranque.errores);
      bool dicho = false;
      for (const std::string& linea : Lineas(salida)) {
        if (linea.rfind("Read ", 0) != 0) continue;
        dicho = true;
        EXPECT_EQ(Contiene(linea, "through the file: it lies on a network share"), c.remoto) << linea;
        EXPECT_EQ(Contiene(linea, "through a shared map"), !c.remoto) << linea;
      }
      EXPECT_TRUE(dicho) << salida;
    }
    DeleteFileW(ruta.c_str());
  }
}

}  // namespace
