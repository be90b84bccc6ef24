// Seeds a control file for the scheduling and import benchmarks: N records, none due for a
// first argument naming the "VKJ" line. A third belong to another line, a third have expired,
// a third were sent once already. The file format is the same natively and on Windows.
// With LIST, also writes the list "ControlManager.CFG" that rewrites every record with the
// fields it already holds, so an import changes no decision of the pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "store/client/btrcall.h"

using namespace Metricas::Types::RegistroControlMetrica;
using Metricas::Utilidades::Metodos::LlenarCampo;

namespace {
int Llamar(std::uint16_t op, unsigned char* pos, void* datos, std::uint32_t largo, void* clave) {
  return static_cast<std::int16_t>(store::Call(op, pos, datos, &largo, clave, 255, 0));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: sembrar_control FILE COUNT [LIST]\n");
    return 2;
  }
  std::FILE* lista = argc == 4 ? std::fopen(argv[3], "wb") : nullptr;
  if (argc == 4 && lista == nullptr) {
    std::fprintf(stderr, "sembrar_control: cannot write %s\n", argv[3]);
    return 1;
  }
  const long cuantos = std::strtol(argv[2], nullptr, 10);
  store::SetDurability(store::Durability::kNoSync);

  unsigned char pos[128] = {};
  char nombre[64];
  LlenarCampo(nombre, argv[1], sizeof nombre);
  unsigned char espec[LongitudEspecificacion];
  LlenarEspecificacionCreacion(espec, LongitudRegistro);
  int estado = Llamar(14, pos, espec, sizeof espec, nombre);
  TRegistroControlMetrica r{};
  if (estado == 0) estado = Llamar(0, pos, &r, sizeof r, nombre);
  for (long i = 0; estado == 0 && i < cuantos; ++i) {
    r = TRegistroControlMetrica{};
    char programa[21];
    const int clase = static_cast<int>(i % 3);
    std::snprintf(programa, sizeof programa, "BNCH%c%07ld.EXE", clase == 0 ? 'P' : 'V', i);
    LlenarCampo(r.ProgramaMetrica, programa, 20);
    LlenarCampo(r.TipoPeriodicidad, "01", 2);
    LlenarCampo(r.Localizacion, "01", 2);
    LlenarCampo(r.FechaFinEnvioAnio, clase == 1 ? "2000" : "3999", 4);
    LlenarCampo(r.FechaFinEnvioMes, "12", 2);
    LlenarCampo(r.FechaFinEnvioDia, "31", 2);
    if (clase == 2) {
      LlenarCampo(r.FechaUltEnvioAnio, "2020", 4);
      LlenarCampo(r.FechaUltEnvioMes, "01", 2);
      LlenarCampo(r.FechaUltEnvioDia, "01", 2);
    }
    if (lista) std::fprintf(lista, "%s|01||%s1231|01||S\r\n", programa, clase == 1 ? "2000" : "3999");
    char clave[100] = {};
    estado = Llamar(2, pos, &r, sizeof r, clave);
  }
  if (lista && std::fclose(lista) != 0) estado = -1;
  char clave[64] = {};
  const int cierre = Llamar(1, pos, &r, sizeof r, clave);
  if (estado != 0 || cierre != 0) {
    std::fprintf(stderr, "sembrar_control: status %d (close %d)\n", estado, cierre);
    return 1;
  }
  return 0;
}
