// The merge of a list into the control file, natively against the store engine: what every
// kind of entry does to the records, and where an entry with too few fields stops it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "importacion_prueba.h"
#include "maintenance/importar_control_manager.h"
#include "maintenance/lista_control_manager.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace {

using namespace Maintenance;
using Maintenance::Pruebas::Importacion;
using Metricas::ArchivoControl::TControlMetrica;
namespace Metodos = Metricas::Utilidades::Metodos;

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
