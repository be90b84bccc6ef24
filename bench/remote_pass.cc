// Times a whole scheduling pass over a control file on the local disk and over the same file
// as if it lay on a share: a layer below the store adds a delay to every round trip to the
// server (read, write, sync, lock, unlock, size query) and counts them. The pass makes the
// scheduling pass's own calls (open, get first, get next to the end, an update stamping the
// last send of every due record, close), decides each record with the pass's own decision,
// and launches nothing. Each pass starts from the same seeded file.
//   remote_pass FOLDER [RECORDS [DUE [DELAY_MS [PASSES]]]]   (default 1000 50 1 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "metricas/fecha/fecha.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "store/client/btrcall.h"
#include "store/engine/os.h"

using namespace Metricas::Types::RegistroControlMetrica;
using Metricas::Utilidades::Metodos::LlenarCampo;

namespace {

struct Trips {
  long reads = 0, writes = 0, syncs = 0, locks = 0, unlocks = 0, sizes = 0;
  long Total() const { return reads + writes + syncs + locks + unlocks + sizes; }
};

// Every call that would cross the network waits `delay` first.
class DelayFile final : public store::File {
 public:
  DelayFile(std::unique_ptr<store::File> file, std::chrono::microseconds delay, bool remote, Trips* trips)
      : file_(std::move(file)), delay_(delay), remote_(remote), trips_(trips) {}
  store::Status Read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* got) override {
    Trip(&trips_->reads);
    return file_->Read(offset, buffer, length, got);
  }
  store::Status Write(std::uint64_t offset, const void* buffer, std::size_t length) override {
    Trip(&trips_->writes);
    return file_->Write(offset, buffer, length);
  }
  store::Status Sync() override {
    Trip(&trips_->syncs);
    return file_->Sync();
  }
  store::Status Size(std::uint64_t* size) override {
    Trip(&trips_->sizes);
    return file_->Size(size);
  }
  store::Status Lock() override {
    Trip(&trips_->locks);
    return file_->Lock();
  }
  store::Status Unlock() override {
    Trip(&trips_->unlocks);
    return file_->Unlock();
  }
  store::Status Map(std::uint64_t length, const std::uint8_t** base) override { return file_->Map(length, base); }
  bool IsRemote() override { return remote_; }

 private:
  // A sleep overshoots a little (more on a busy machine): the pass's figures count the round
  // trips too, so that the delay they stand for can be told from the sleeps' own cost.
  void Trip(long* count) {
    ++*count;
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
  }
  std::unique_ptr<store::File> file_;
  std::chrono::microseconds delay_;
  bool remote_;
  Trips* trips_;
};

class DelayFileSystem final : public store::FileSystem {
 public:
  DelayFileSystem(std::chrono::microseconds delay, bool remote) : delay_(delay), remote_(remote) {}
  Trips trips;
  store::Status Open(const std::string& path, store::OpenMode mode, std::unique_ptr<store::File>* file) override {
    std::unique_ptr<store::File> real;
    store::Status s = base_.Open(path, mode, &real);
    if (s == store::kOk) *file = std::make_unique<DelayFile>(std::move(real), delay_, remote_, &trips);
    return s;
  }
  store::Status CreateNew(const std::string& path, std::unique_ptr<store::File>* file) override {
    return base_.CreateNew(path, file);
  }
  store::Status RenameNoReplace(const std::string& from, const std::string& to) override {
    return base_.RenameNoReplace(from, to);
  }
  store::Status Delete(const std::string& path) override { return base_.Delete(path); }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  std::uint32_t ProcessId() override { return base_.ProcessId(); }

 private:
  store::FileSystem& base_ = store::DefaultFileSystem();
  std::chrono::microseconds delay_;
  bool remote_;
};

int Llamar(std::uint16_t op, unsigned char* pos, void* datos, void* clave) {
  std::uint32_t largo = sizeof(TRegistroControlMetrica);
  return static_cast<std::int16_t>(store::Call(op, pos, datos, &largo, clave, 255, 0));
}

// `records` records of the "VKJ" line's kind 01, `due` of them never sent (due today); of the
// rest a third belong to another line, a third have expired, a third were sent once already.
bool Seed(const std::string& path, long records, long due) {
  store::SetDurability(store::Durability::kNoSync);
  unsigned char pos[128] = {};
  char nombre[64];
  LlenarCampo(nombre, path.c_str(), sizeof nombre);
  unsigned char espec[LongitudEspecificacion];
  LlenarEspecificacionCreacion(espec, LongitudRegistro);
  std::uint32_t largo = sizeof espec;
  int estado = store::Call(14, pos, espec, &largo, nombre, 255, 0);
  TRegistroControlMetrica r{};
  if (estado == 0) estado = Llamar(0, pos, &r, nombre);
  const long every = due > 0 ? records / due : records + 1;
  for (long i = 0; estado == 0 && i < records; ++i) {
    r = TRegistroControlMetrica{};
    const bool toca = due > 0 && i % every == 0 && i / every < due;
    const int clase = static_cast<int>(i % 3);
    char programa[21];
    std::snprintf(programa, sizeof programa, "BNCH%c%07ld.EXE", !toca && clase == 0 ? 'P' : 'V', i);
    LlenarCampo(r.ProgramaMetrica, programa, 20);
    LlenarCampo(r.TipoPeriodicidad, "01", 2);
    LlenarCampo(r.Localizacion, "01", 2);
    LlenarCampo(r.FechaFinEnvioAnio, !toca && clase == 1 ? "2000" : "3999", 4);
    LlenarCampo(r.FechaFinEnvioMes, "12", 2);
    LlenarCampo(r.FechaFinEnvioDia, "31", 2);
    if (!toca && clase == 2) {
      LlenarCampo(r.FechaUltEnvioAnio, "2020", 4);
      LlenarCampo(r.FechaUltEnvioMes, "01", 2);
      LlenarCampo(r.FechaUltEnvioDia, "01", 2);
    }
    char clave[100] = {};
    estado = Llamar(2, pos, &r, clave);
  }
  char clave[64] = {};
  const int cierre = Llamar(1, pos, &r, clave);
  store::SetDurability(store::Durability::kSyncEachOperation);
  return estado == 0 && cierre == 0;
}

struct PassResult {
  double seconds = 0;
  long calls = 0, records = 0, due = 0;
  bool ok = false;
};

// The pass's calls, with the store's default durability as Tarvik runs it.
PassResult Pass(const std::string& path) {
  PassResult result;
  const Metricas::Fecha::TFecha hoy = Metricas::Fecha::FechaHoy();
  const std::wstring rutaParametro = L"C:\\Suite\\Datos\\EmpresaVKJ01";
  unsigned char pos[128] = {};
  char nombre[64];
  LlenarCampo(nombre, path.c_str(), sizeof nombre);
  TRegistroControlMetrica r{};
  char clave[255] = {};
  const auto inicio = std::chrono::steady_clock::now();
  int estado = Llamar(0, pos, &r, nombre);
  ++result.calls;
  if (estado != 0) return result;
  estado = Llamar(12, pos, &r, clave);
  ++result.calls;
  for (; estado == 0; estado = Llamar(6, pos, &r, clave), ++result.calls) {
    ++result.records;
    if (Scheduling::Decidir(r, hoy, rutaParametro) != Scheduling::TDecision::Toca) continue;
    ++result.due;
    TRegistroControlMetrica sellado = r;
    EscribirFecha(hoy, sellado.FechaUltEnvioAnio, sellado.FechaUltEnvioMes, sellado.FechaUltEnvioDia);
    ++result.calls;
    if (Llamar(3, pos, &sellado, clave) != 0) return result;
    r = sellado;
  }
  const int cierre = Llamar(1, pos, &r, clave);
  ++result.calls;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  result.ok = estado == 9 && cierre == 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: remote_pass FOLDER [RECORDS [DUE [DELAY_MS [PASSES]]]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long records = argc > 2 ? std::atol(argv[2]) : 1000;
  const long due = argc > 3 ? std::atol(argv[3]) : 50;
  const double delay_ms = argc > 4 ? std::atof(argv[4]) : 1.0;
  const int passes = argc > 5 ? std::atoi(argv[5]) : 3;
  const std::string seeded = folder + "/SEMILLA.BTV";
  const std::string path = folder + "/CTLPRG07.BTV";
  std::error_code ignored;
  std::filesystem::remove(seeded, ignored);
  if (!Seed(seeded, records, due)) {
    std::fprintf(stderr, "remote_pass: cannot seed %s\n", seeded.c_str());
    return 1;
  }
  const double pages = static_cast<double>(std::filesystem::file_size(seeded)) / 4096;
  std::printf("%ld records, %ld due, %.0f pages of 4096 bytes, %.2f ms a round trip\n", records, due, pages, delay_ms);
  const auto delay = std::chrono::microseconds(static_cast<long>(delay_ms * 1000));
  // Local; the remote way with no delay (the store's own work on it); the remote way over a
  // network of `delay` a round trip.
  struct Way {
    const char* name;
    bool remote;
    bool delayed;
  };
  for (const Way way : {Way{"local", false, false}, Way{"remote, no delay", true, false}, Way{"remote", true, true}}) {
    const bool remote = way.delayed;
    for (int vez = 0; vez < passes; ++vez) {
      std::filesystem::copy_file(seeded, path, std::filesystem::copy_options::overwrite_existing);
      DelayFileSystem fs(way.delayed ? delay : std::chrono::microseconds(0), way.remote);
      store::SetFileSystem(&fs);
      const PassResult p = Pass(path);
      store::SetFileSystem(nullptr);
      if (!p.ok || p.records != records || p.due != due) {
        std::fprintf(stderr, "remote_pass: the pass failed (%ld records, %ld due)\n", p.records, p.due);
        return 1;
      }
      const Trips& t = fs.trips;
      std::printf("%-16s %.3f s  %ld calls  %ld round trips (%ld reads, %ld writes, %ld syncs, %ld locks, %ld unlocks, %ld sizes)",
                  way.name, p.seconds, p.calls, t.Total(), t.reads, t.writes, t.syncs, t.locks,
                  t.unlocks, t.sizes);
      if (remote) {
        const double bound = (pages + 3.0 * static_cast<double>(p.calls)) * delay_ms / 1000;
        std::printf("\n                 round trips x delay %.3f s; target bound (pages + 3 x calls) x delay %.3f s; ratio %.2f",
                    static_cast<double>(t.Total()) * delay_ms / 1000, bound, p.seconds / bound);
      }
      std::printf("\n");
    }
  }
  std::filesystem::remove(seeded, ignored);
  std::filesystem::remove(path, ignored);
  return 0;
}
