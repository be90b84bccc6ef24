#pragma once
// A control record for the TarvikEstado tests, field by field.

#include <cstring>
#include <string>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace Tarvik::Estado::Pruebas {

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

// A record of the VKJ line as the import leaves it: zero bytes where nothing was written.
struct TPrueba {
  std::string nombre = "METRV01.EXE";
  std::string tipo;
  std::string periodicidad;
  std::string localizacion = "01";
  std::string fin = "20240301";       // yyyymmdd as stored
  std::string ultimoEnvio;            // empty: never sent
  std::string paquete = "20240110";

  TRegistroControlMetrica Registro() const {
    TRegistroControlMetrica r;
    std::memset(&r, 0, sizeof r);
    Metricas::Utilidades::Metodos::LlenarCampo(r.ProgramaMetrica, nombre, 20);
    Metricas::Utilidades::Metodos::LlenarCampo(r.NombreMaquina, "PC-07", 50);
    Metricas::Utilidades::Metodos::LlenarCampo(r.TipoPeriodicidad, tipo, 2);
    Metricas::Utilidades::Metodos::LlenarCampo(r.Periodicidad, periodicidad, 20);
    Metricas::Utilidades::Metodos::LlenarCampo(r.Localizacion, localizacion, 2);
    std::memcpy(r.FechaFinEnvioAnio, fin.data(), 8);
    std::memcpy(r.FechaActPaqteAnio, paquete.data(), 8);
    if (!ultimoEnvio.empty()) std::memcpy(r.FechaUltEnvioAnio, ultimoEnvio.data(), 8);
    return r;
  }
};

}  // namespace Tarvik::Estado::Pruebas
