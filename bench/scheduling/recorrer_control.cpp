// Times the scheduling pass's own work on a seeded control file, without Wine and without
// launching anything: a walk through the store alone, then the walk with the due-today
// decision for every record, each repeated (the first walk also pays for mapping the file).
//   recorrer_control FILE [REPEATS]
// With --actualizar, times the synced writes an import of as many entries as records makes
// instead (a rewrite and a stamp each): PASSES walks that update every record as it is, with
// the store's default durability (one sync per update), and prints their seconds alone.
//   recorrer_control --actualizar FILE [PASSES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metricas/fecha/fecha.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "store/client/btrcall.h"

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;

namespace {

int Llamar(std::uint16_t op, unsigned char* pos, void* datos, void* clave) {
  std::uint32_t largo = sizeof(TRegistroControlMetrica);
  return static_cast<std::int16_t>(store::Call(op, pos, datos, &largo, clave, 255, 0));
}

}  // namespace

int main(int argc, char** argv) {
  const bool actualizar = argc > 1 && std::string(argv[1]) == "--actualizar";
  if (argc < 2 + actualizar) {
    std::fprintf(stderr, "usage: recorrer_control FILE [REPEATS] | --actualizar FILE [PASSES]\n");
    return 2;
  }
  const int repeticiones = argc > 2 + actualizar ? std::atoi(argv[2 + actualizar]) : (actualizar ? 2 : 3);
  unsigned char pos[128] = {};
  char nombre[64];
  Metricas::Utilidades::Metodos::LlenarCampo(nombre, argv[1 + actualizar], sizeof nombre);
  TRegistroControlMetrica r{};
  if (int estado = Llamar(0, pos, &r, nombre); estado != 0) {
    std::fprintf(stderr, "recorrer_control: open gave status %d\n", estado);
    return 1;
  }
  if (actualizar) {
    const auto inicio = std::chrono::steady_clock::now();
    for (int vez = 0; vez < repeticiones; ++vez) {
      char clave[255] = {};
      int estado = Llamar(12, pos, &r, clave);
      for (; estado == 0; estado = Llamar(6, pos, &r, clave)) {
        if (int escrito = Llamar(3, pos, &r, clave); escrito != 0) {
          std::fprintf(stderr, "recorrer_control: update gave status %d\n", escrito);
          return 1;
        }
      }
    }
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
    char clave[64] = {};
    return Llamar(1, pos, &r, clave) == 0 ? 0 : 1;
  }
  const Metricas::Fecha::TFecha hoy = Metricas::Fecha::FechaHoy();
  const std::wstring rutaParametro = L"C:\\Suite\\Datos\\EmpresaVKJ01";

  for (const bool decidir : {false, true}) {
    for (int vez = 0; vez < repeticiones; ++vez) {
      const auto inicio = std::chrono::steady_clock::now();
      long registros = 0, tocan = 0;
      char clave[255] = {};
      int estado = Llamar(12, pos, &r, clave);
      for (; estado == 0; estado = Llamar(6, pos, &r, clave)) {
        ++registros;
        if (decidir) tocan += Scheduling::Decidir(r, hoy, rutaParametro) == Scheduling::TDecision::Toca;
      }
      const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      if (estado != 9) {
        std::fprintf(stderr, "recorrer_control: walk ended with status %d\n", estado);
        return 1;
      }
      std::printf("%-18s %ld records, %ld due, %.3f s\n", decidir ? "walk and decide" : "walk", registros,
                  tocan, segundos);
    }
  }
  char clave[64] = {};
  return Llamar(1, pos, &r, clave) == 0 ? 0 : 1;
}
