// The merge of a list into the control file, natively against the store engine: what every
// kind of entry does to the records, and where an entry with too few fields stops it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maintenance/importar_control_manager.h"
#include "maintenance/lista_control_manager.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"
#include "store/client/btrcall.h"

namespace {

using namespace Maintenance;
using Metricas::ArchivoControl::TControlMetrica;
namespace Metodos = Metricas::Utilidades::Metodos;
namespace fs = std::filesystem;

std::string Clave(const std::string& nombre) { return nombre + std::string(20 - nombre.size(), ' '); }

// A stored record as the scheduling pass leaves one: last send and fillers set.
TRegistroControlMetrica Guardado(const std::string& nombre) {
  TRegistroControlMetrica r;
  std::memset(&r, 'g', sizeof r);
  std::memcpy(r.ProgramaMetrica, Clave(nombre).data(), 20);
  std::memcpy(r.FechaActPaqteAnio, "20240115", 8);
  std::memcpy(r.FechaUltEnvioAnio, "20240110", 8);
  return r;
}

class Importacion : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> contador{0};
    Metricas::Utilidades::Btrieve::FijarPuntoEntrada(&store::Call);
    raiz_ = fs::temp_directory_path() /
            ("tvk-imp-" + std::to_string(::getpid()) + "-" + std::to_string(++contador));
    fs::remove_all(raiz_);
    fs::create_directories(raiz_);
    const std::string carpeta = raiz_.string() + "/";
    Metricas::Utilidades::Variables::CodigoModulo = L"KZQ";
    Metricas::Utilidades::Variables::RutaConfiguracion.assign(carpeta.begin(), carpeta.end());
  }
  void TearDown() override {
    Metricas::Utilidades::Btrieve::FijarPuntoEntrada(nullptr);
    std::error_code error;
    fs::remove_all(raiz_, error);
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

  fs::path raiz_;
  std::vector<std::wstring> borrados_;
};

bool Iguales(const TRegistroControlMetrica& a, const TRegistroControlMetrica& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(Importacion, AddsRewritesAndRemovesLeavingUnlistedRecordsAlone) {
  const TRegistroControlMetrica reescrito = Guardado("MET1V01.EXE");
  const TRegistroControlMetrica intacto = Guardado("MET4P04.EXE");
  Sembrar({reescrito, intacto, Guardado("MET9V09.EXE")});

  EXPECT_TRUE(Aplicar({L"MET1V01.EXE|02|7|20991231|02|+|S",
                       L"",
                       L"MET3V03.EXE|03|LMXJV|20991130|01||N",
                       L"  \t",
                       L"MET9V09.EXE|01||20991231|01|-"}));

  const auto despues = Registros();
  ASSERT_EQ(despues.size(), 3u);
  EXPECT_TRUE(Iguales(despues.at(Clave("MET4P04.EXE")), intacto));
  EXPECT_EQ(despues.count(Clave("MET9V09.EXE")), 0u);
  EXPECT_EQ(borrados_, std::vector<std::wstring>{L"MET9V09.EXE"});

  // The rewrite: the listed fields and the computer's name over the stored record.
  const TEntradaLista entrada1 = LeerEntrada(L"MET1V01.EXE|02|7|20991231|02|+|S");
  EXPECT_TRUE(Iguales(despues.at(Clave("MET1V01.EXE")), RegistroEscrito(reescrito, entrada1, L"EQUIPO-1")));
  EXPECT_EQ(std::string(despues.at(Clave("MET1V01.EXE")).FechaUltEnvioAnio, 8), "20240110");

  // The addition: zero bytes wherever the list says nothing.
  const TEntradaLista entrada3 = LeerEntrada(L"MET3V03.EXE|03|LMXJV|20991130|01||N");
  const TRegistroControlMetrica nuevo = despues.at(Clave("MET3V03.EXE"));
  EXPECT_TRUE(Iguales(nuevo, RegistroEscrito(RegistroInicial(entrada3), entrada3, L"EQUIPO-1")));
  EXPECT_EQ(std::string(nuevo.FechaUltEnvioAnio, 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(nuevo.Filler4, 250), std::string(250, '\0'));
}

TEST_F(Importacion, TheChangedFlagCountsEveryNonBlankEntryApplied) {
  Sembrar({Guardado("MET1V01.EXE")});
  EXPECT_FALSE(Aplicar({L"", L" ", L"\t\r"}));
  // A removal of a program the file does not hold still counts, and still deletes its file.
  EXPECT_TRUE(Aplicar({L"AUSENTE.EXE|||||-"}));
  EXPECT_EQ(borrados_, std::vector<std::wstring>{L"AUSENTE.EXE"});
  EXPECT_EQ(Registros().size(), 1u);
}

TEST_F(Importacion, AProgramListedTwiceIsRewrittenByItsSecondEntry) {
  EXPECT_TRUE(Aplicar({L"MET1V01.EXE|01||20991231|01||A", L"MET1V01.EXE|02|3|20991231|02||B"}));
  const auto despues = Registros();
  ASSERT_EQ(despues.size(), 1u);
  const TRegistroControlMetrica& r = despues.begin()->second;
  EXPECT_EQ(std::string(r.TipoPeriodicidad, 2), "02");
  EXPECT_EQ(std::string(r.Localizacion, 2), "02");
  EXPECT_EQ(r.EjecucionMet, 'B');
}

TEST_F(Importacion, KeysAreTheFirstTwentyCharactersBlanksIncludedAndFileNamesAreTrimmed) {
  EXPECT_TRUE(Aplicar({L"PROGRAMA_DE_VEINTICINCO.EXE|01||20991231|01||A",
                       L"PROGRAMA_DE_VEINTICI_OTRO|02||20991231|01||B",
                       L"  LEJOS.EXE|01||20991231|01||C"}));
  auto despues = Registros();
  ASSERT_EQ(despues.size(), 2u);
  EXPECT_EQ(despues.at("PROGRAMA_DE_VEINTICI").EjecucionMet, 'B');
  EXPECT_EQ(despues.count(Clave("  LEJOS.EXE")), 1u);

  // "LEJOS.EXE" is another key; "  LEJOS.EXE" is removed, and its file named trimmed.
  EXPECT_TRUE(Aplicar({L"LEJOS.EXE|||||-", L"  LEJOS.EXE  |||||-"}));
  EXPECT_EQ(Registros().count(Clave("  LEJOS.EXE")), 0u);
  EXPECT_EQ(borrados_, (std::vector<std::wstring>{L"LEJOS.EXE", L"LEJOS.EXE"}));
}

TEST_F(Importacion, ABlankNameAddsNothingAndRemovesNothing) {
  Sembrar({Guardado("MET1V01.EXE")});
  EXPECT_TRUE(Aplicar({L"   |01||20991231|01||A", L"|||||-", L"\"\"|||||-"}));
  EXPECT_EQ(Registros().size(), 1u);
  EXPECT_TRUE(borrados_.empty());
}

TEST_F(Importacion, AnEntryWithTooFewFieldsStopsThereWithTheEarlierOnesApplied) {
  Sembrar({Guardado("MET1V01.EXE"), Guardado("MET2V02.EXE")});
  const auto antes = Registros();
  const std::vector<std::wstring> lineas = {
      L"MET1V01.EXE|||||-",                  // six fields: a removal reads no further
      L"",
      L"MET2V02.EXE|02|7|20991231|01|x",     // six fields for a rewrite: line 3 stops it
      L"MET3V03.EXE|01||20991231|01||A"};
  try {
    Aplicar(lineas);
    FAIL() << "no error";
  } catch (const TErrorEntradaLista& error) {
    EXPECT_EQ(error.NumeroLinea(), 3u);
    EXPECT_NE(std::string(error.what()).find(MotivoPocosCampos), std::string::npos);
  }
  const auto despues = Registros();
  ASSERT_EQ(despues.size(), 1u) << "MET1 is gone, MET3 never came";
  EXPECT_TRUE(Iguales(despues.at(Clave("MET2V02.EXE")), antes.at(Clave("MET2V02.EXE"))))
      << "nothing of the stopping entry is written";

  EXPECT_THROW(Aplicar({L"MET3V03.EXE|01||20991231|01||A", L"X|Y|Z"}), TErrorEntradaLista);
  EXPECT_EQ(Registros().count(Clave("MET3V03.EXE")), 1u);
}

}  // namespace
