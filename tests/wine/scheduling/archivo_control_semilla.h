#pragma once
// Seeds and reads back a control file through the real client library, as another process
// on the same machine would: the tests see exactly what Tarvik wrote.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/btrieve/btrieve.h"

namespace Tarvik::PruebasWine {

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

class ClienteAlmacen {
 public:
  // Loads WBTRV32.DLL from the test's bin folder; throws when it or ordinal 1 is missing.
  ClienteAlmacen();
  ~ClienteAlmacen();
  ClienteAlmacen(const ClienteAlmacen&) = delete;
  ClienteAlmacen& operator=(const ClienteAlmacen&) = delete;

  // Creates the file (replacing nothing: it must not exist) and inserts the records.
  void Crear(const std::wstring& ruta, const std::vector<TRegistroControlMetrica>& registros);
  // Every record in key order.
  std::vector<TRegistroControlMetrica> Leer(const std::wstring& ruta);

 private:
  int Llamar(std::uint16_t operacion, unsigned char* posicion, void* datos, std::uint32_t longitud,
             void* clave);
  void Abrir(const std::wstring& ruta, unsigned char* posicion);
  void Cerrar(unsigned char* posicion);

  HMODULE biblioteca_ = nullptr;
  Metricas::Utilidades::Btrieve::TPuntoEntrada entrada_ = nullptr;
};

}  // namespace Tarvik::PruebasWine
