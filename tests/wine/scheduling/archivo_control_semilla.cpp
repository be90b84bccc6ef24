/*
 * Writes and reads back control record files by calling the entry point of WBTRV32.DLL directly,
 * loaded from the tests' binary folder. Each operation goes through one call wrapper, and a
 * nonzero status becomes an exception, except the one that ends a read. The position block filled
 * by the open must go unchanged to every later call on that file, up to the close.
 */
#include "archivo_control_semilla.h"

#include <cstring>
#include <stdexcept>

#include "metricas/utilidades/metodos/metodos.h"
#include "soporte.h"

namespace Tarvik::PruebasWine {

using namespace Metricas::Types::RegistroControlMetrica;

namespace {
void NombreEnClave(const std::wstring& ruta, char (&clave)[64]) {
  Metricas::Utilidades::Metodos::LlenarCampo(clave, Metricas::Utilidades::Metodos::AAnsi(ruta), 64);
}

void Exigir(int estado, const char* que) {
  if (estado != 0) throw std::runtime_error(std::string(que) + " returned status " + std::to_string(estado));
}
}  // namespace

ClienteAlmacen::ClienteAlmacen() {
  biblioteca_ = LoadLibraryW((CarpetaBin() + L"WBTRV32.DLL").c_str());
  if (!biblioteca_) throw std::runtime_error("WBTRV32.DLL does not load");
  entrada_ = reinterpret_cast<Metricas::Utilidades::Btrieve::TPuntoEntrada>(reinterpret_cast<void*>(GetProcAddress(biblioteca_, MAKEINTRESOURCEA(1))));
  if (!entrada_) throw std::runtime_error("WBTRV32.DLL has no ordinal 1");
}

ClienteAlmacen::~ClienteAlmacen() { FreeLibrary(biblioteca_); }

// The length arrives by value and the library gets the address of this copy, so a length it writes
// back never reaches the caller. Only the low 16 bits of the result count as status, read as
// signed.
int ClienteAlmacen::Llamar(std::uint16_t operacion, unsigned char* posicion, void* datos,
                           std::uint32_t longitud, void* clave) {
  return static_cast<std::int16_t>(entrada_(operacion, posicion, datos, &longitud, clave, 255, 0));
}

// The file name travels in the key argument, converted to ANSI in a 64-byte field.
void ClienteAlmacen::Abrir(const std::wstring& ruta, unsigned char* posicion) {
  char clave[64];
  NombreEnClave(ruta, clave);
  TRegistroControlMetrica datos{};
  Exigir(Llamar(0, posicion, &datos, sizeof datos, clave), "open");
}

void ClienteAlmacen::Cerrar(unsigned char* posicion) {
  TRegistroControlMetrica datos{};
  char clave[64] = {};
  Exigir(Llamar(1, posicion, &datos, sizeof datos, clave), "close");
}

void ClienteAlmacen::Crear(const std::wstring& ruta, const std::vector<TRegistroControlMetrica>& registros) {
  unsigned char posicion[128] = {};
  unsigned char especificacion[LongitudEspecificacion];
  LlenarEspecificacionCreacion(especificacion, LongitudRegistro);
  char clave[64];
  NombreEnClave(ruta, clave);
  Exigir(Llamar(14, posicion, especificacion, sizeof especificacion, clave), "create");
  Abrir(ruta, posicion);
  // Each record is copied because the library takes a writable buffer and the caller's list is
  // const.
  for (TRegistroControlMetrica registro : registros) {
    char claveRegistro[100] = {};
    Exigir(Llamar(2, posicion, &registro, sizeof registro, claveRegistro), "insert");
  }
  Cerrar(posicion);
}

std::vector<TRegistroControlMetrica> ClienteAlmacen::Leer(const std::wstring& ruta) {
  unsigned char posicion[128] = {};
  Abrir(ruta, posicion);
  std::vector<TRegistroControlMetrica> registros;
  TRegistroControlMetrica registro{};
  char clave[100] = {};
  // Status 9 ends the loop before the check, so a file without records gives an empty list; other
  // nonzero statuses throw.
  for (int estado = Llamar(12, posicion, &registro, sizeof registro, clave); estado != 9;
       estado = Llamar(6, posicion, &registro, sizeof registro, clave)) {
    Exigir(estado, "get");
    registros.push_back(registro);
  }
  Cerrar(posicion);
  return registros;
}

}  // namespace Tarvik::PruebasWine
