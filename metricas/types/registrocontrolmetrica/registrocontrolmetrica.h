#pragma once
// The 1119-byte record of the control file, keyed by ProgramaMetrica. The layout is the
// file format: every offset is fixed and checked at compile time.

#include <cstddef>

#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/tipodatos/tipodatos.h"

namespace Metricas::Types::RegistroControlMetrica {

using namespace Metricas::Utilidades::TipoDatos;

struct TRegistroControlMetrica {
  Pkd20 ProgramaMetrica;
  Pkd50 NombreMaquina;
  Pkd2 TipoPeriodicidad;
  Pkd20 Periodicidad;
  Pkd2 Localizacion;
  Pkd4 FechaActPaqteAnio;
  Pkd2 FechaActPaqteMes;
  Pkd2 FechaActPaqteDia;
  Pkd4 FechaUltEnvioAnio;
  Pkd2 FechaUltEnvioMes;
  Pkd2 FechaUltEnvioDia;
  Pkd4 FechaFinEnvioAnio;
  Pkd2 FechaFinEnvioMes;
  Pkd2 FechaFinEnvioDia;
  char EjecucionMet;
  char Filler1[250];
  char Filler2[250];
  char Filler3[250];
  char Filler4[250];
};

inline constexpr std::size_t LongitudRegistro = 1119;
inline constexpr std::size_t LongitudClave = 20;

static_assert(sizeof(TRegistroControlMetrica) == LongitudRegistro);
static_assert(alignof(TRegistroControlMetrica) == 1);
static_assert(offsetof(TRegistroControlMetrica, ProgramaMetrica) == 0);
static_assert(offsetof(TRegistroControlMetrica, NombreMaquina) == 20);
static_assert(offsetof(TRegistroControlMetrica, TipoPeriodicidad) == 70);
static_assert(offsetof(TRegistroControlMetrica, Periodicidad) == 72);
static_assert(offsetof(TRegistroControlMetrica, Localizacion) == 92);
static_assert(offsetof(TRegistroControlMetrica, FechaActPaqteAnio) == 94);
static_assert(offsetof(TRegistroControlMetrica, FechaActPaqteMes) == 98);
static_assert(offsetof(TRegistroControlMetrica, FechaActPaqteDia) == 100);
static_assert(offsetof(TRegistroControlMetrica, FechaUltEnvioAnio) == 102);
static_assert(offsetof(TRegistroControlMetrica, FechaUltEnvioMes) == 106);
static_assert(offsetof(TRegistroControlMetrica, FechaUltEnvioDia) == 108);
static_assert(offsetof(TRegistroControlMetrica, FechaFinEnvioAnio) == 110);
static_assert(offsetof(TRegistroControlMetrica, FechaFinEnvioMes) == 114);
static_assert(offsetof(TRegistroControlMetrica, FechaFinEnvioDia) == 116);
static_assert(offsetof(TRegistroControlMetrica, EjecucionMet) == 118);
static_assert(offsetof(TRegistroControlMetrica, Filler1) == 119);
static_assert(offsetof(TRegistroControlMetrica, Filler2) == 369);
static_assert(offsetof(TRegistroControlMetrica, Filler3) == 619);
static_assert(offsetof(TRegistroControlMetrica, Filler4) == 869);

// Writes a date into one of the record's (year, month, day) triplets: four and two digits,
// as every stamp writes them.
void EscribirFecha(const Metricas::Fecha::TFecha& fecha, Pkd4& anio, Pkd2& mes, Pkd2& dia);

// True when ProgramaMetrica holds nothing but characters at or below the space: the control
// file object refuses to insert or delete such a record.
bool ProgramaEnBlanco(const TRegistroControlMetrica& registro);

// Name of the control file inside the configuration folder.
inline constexpr wchar_t NombreArchivoControl[] = L"CTLPRG07";
inline constexpr wchar_t ExtensionArchivoControl[] = L".BTV";

// The 32-byte creation specification: one fixed-length file of 1119-byte records,
// 4096-byte pages, one modifiable unique ascending string key of 20 bytes at byte 1.
inline constexpr std::size_t LongitudEspecificacion = 32;
void LlenarEspecificacionCreacion(unsigned char (&especificacion)[LongitudEspecificacion],
                                  unsigned short longitudRegistro);

}  // namespace Metricas::Types::RegistroControlMetrica
