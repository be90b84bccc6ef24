#pragma once
// The import's merge over a real control file, natively: the control file object on the store
// engine in a temporary folder of its own. Shared by the import's tests and the support tool's
// cross-check of its dry run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maintenance/importar_control_manager.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/variables/variables.h"
#include "store/client/btrcall.h"

namespace Maintenance::Pruebas {

using Metricas::ArchivoControl::TControlMetrica;

class Importacion : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> contador{0};
    Metricas::Utilidades::Btrieve::FijarPuntoEntrada(&store::Call);
    raiz_ = std::filesystem::temp_directory_path() /
            ("tvk-imp-" + std::to_string(::getpid()) + "-" + std::to_string(++contador));
    std::filesystem::remove_all(raiz_);
    std::filesystem::create_directories(raiz_);
    const std::string carpeta = raiz_.string() + "/";
    Metricas::Utilidades::Variables::CodigoModulo = L"KZQ";
    Metricas::Utilidades::Variables::RutaConfiguracion.assign(carpeta.begin(), carpeta.end());
  }
  void TearDown() override {
    Metricas::Utilidades::Btrieve::FijarPuntoEntrada(nullptr);
    std::error_code error;
    std::filesystem::remove_all(raiz_, error);
  }

  void Sembrar(const std::vector<TRegistroControlMetrica>& registros) {
    TControlMetrica control(true);
    ASSERT_EQ(control.mObtenerEstado(), 0);
    for (const auto& r : registros) ASSERT_TRUE(control.mInsertarRegistro(r));
  }

  // Applies the lines to the control file (created when missing) and notes the removals.
  bool Aplicar(const std::vector<std::wstring>& lineas) {
    TControlMetrica control(true);
    EXPECT_EQ(control.mObtenerEstado(), 0);
    return AplicarLista(lineas, control, L"EQUIPO-1",
                        [this](const std::wstring& nombre) { borrados_.push_back(nombre); });
  }

  std::map<std::string, TRegistroControlMetrica> Registros() {
    std::map<std::string, TRegistroControlMetrica> todos;
    TControlMetrica control(false);
    for (bool hay = control.mIrAlPrimero(); hay; hay = control.mSiguiente()) {
      const TRegistroControlMetrica r = control.mObtenerRegistro();
      todos[std::string(r.ProgramaMetrica, 20)] = r;
    }
    return todos;
  }

  std::filesystem::path raiz_;
  std::vector<std::wstring> borrados_;
};

}  // namespace Maintenance::Pruebas
