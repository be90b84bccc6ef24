// End to end: Tarvik.exe on control files seeded through the real client library, with
// MetricaFalsa.exe standing in for the metric programs and LectorMensajes.exe reading the
// diagnostic boxes. "Today" is this machine's date, as Tarvik sees it.
#include <gtest/gtest.h>

#include <cstring>

#include "metricas/utilidades/metodos/metodos.h"
#include "pase_comun.h"

namespace {

using namespace Tarvik::PruebasWine;
using Metricas::Fecha::TFecha;
using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

// One control file with a record for every way a record can go.
struct Surtido {
  Programa unaVez{"MET1V01.EXE", "01", ""};
  Programa cadaSiete{"MET2V02.EXE", "02", "7", "02", Dias(30), Dias(-7)};
  Programa seisDias{"MET3V03.EXE", "02", "7", "01", Dias(30), Dias(-6)};
  Programa otraLinea{"MET4P04.EXE", "01", ""};
  Programa vencida{"MET5V05.EXE", "01", "", "01", Dias(0)};
  Programa todosLosDias{"MET6V06.EXE", "03", "DLMXJVS"};
  Programa otroDia{"MET7V07.EXE", "03", LetrasMenosHoy()};
  Programa ausente{"MET8V08.EXE", "  ", ""};
  Programa enUso{"MET9V09.EXE", "01", ""};
  Programa noEjecutable{"MTA0V10.EXE", "01", ""};

  std::vector<Programa> Todos() const {
    return {unaVez, cadaSiete, seisDias, otraLinea, vencida, todosLosDias, otroDia, ausente, enUso, noEjecutable};
  }
};

class PaseSurtido : public Pase {
 protected:
  void SetUp() override {
    Pase::SetUp();
    Sembrar(s_.Todos());
    for (const Programa& p : s_.Todos())
      if (p.nombre != s_.ausente.nombre && p.nombre != s_.noEjecutable.nombre) Instalar(p);
    EscribirBytes(programa_ + DesdeUtf8(s_.noEjecutable.nombre), "not a program\r\n");
  }

  // Holds the program file open with no sharing while Tarvik runs.
  struct EnUso {
    explicit EnUso(const std::wstring& ruta)
        : h(CreateFileW(ruta.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
      if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold the program file open");
    }
    ~EnUso() { CloseHandle(h); }
    HANDLE h;
  };

  Surtido s_;
};

TEST_F(PaseSurtido, StartsTheDueProgramsHiddenInKeyOrderAndStampsThem) {
  const auto antes = Registros();
  LectorMensajes lector(raiz_.Ruta());
  {
    EnUso retenido(programa_ + DesdeUtf8(s_.enUso.nombre));
    EXPECT_EQ(Correr(L" 07"), 0u);
  }
  // Diagnostic mode is off: not a single box.
  EXPECT_TRUE(lector.Textos().empty());

  const auto lanzados = LeerRegistrosMetrica(log_);
  const std::vector<Programa> esperados = {s_.unaVez, s_.cadaSiete, s_.todosLosDias};
  ASSERT_EQ(lanzados.size(), esperados.size());
  for (std::size_t i = 0; i < esperados.size(); ++i) {
    const Programa& p = esperados[i];
    EXPECT_EQ(lanzados[i].linea, LineaEsperada(p, L"07")) << p.nombre;
    std::wstring carpeta = Carpeta(p);
    carpeta.pop_back();
    EXPECT_EQ(lanzados[i].carpeta, carpeta) << p.nombre;
    EXPECT_TRUE(lanzados[i].flags & STARTF_USESHOWWINDOW) << p.nombre;
    EXPECT_EQ(lanzados[i].mostrar, SW_HIDE) << p.nombre;
  }

  // Only the programs started and waited for carry today's last send; nothing else moved.
  const auto despues = Registros();
  ASSERT_EQ(despues.size(), antes.size());
  for (const Programa& p : s_.Todos()) {
    TRegistroControlMetrica esperado = antes.at(Clave(p));
    const bool lanzado = p.nombre == s_.unaVez.nombre || p.nombre == s_.cadaSiete.nombre ||
                         p.nombre == s_.todosLosDias.nombre;
    if (lanzado) {
      LlenarCampo(esperado.FechaUltEnvioAnio, AAnsi(Hoy().AnioTexto()), 4);
      LlenarCampo(esperado.FechaUltEnvioMes, AAnsi(Hoy().MesTexto()), 2);
      LlenarCampo(esperado.FechaUltEnvioDia, AAnsi(Hoy().DiaTexto()), 2);
    }
    const TRegistroControlMetrica& real = despues.at(Clave(p));
    EXPECT_EQ(UltimoEnvio(real), UltimoEnvio(esperado)) << p.nombre;
    EXPECT_EQ(std::memcmp(&real, &esperado, sizeof real), 0) << p.nombre;
  }
}

TEST_F(PaseSurtido, DiagnosticModeShowsOneBoxPerDecisionInOrderAndASecondPassFindsThemSent) {
  EscribirBytes(config_ + L"CONTROLQA.CFG", "");
  const auto campo = [](const Programa& p) { return DesdeUtf8(Clave(p)); };
  const auto ejecutando = [&](const Programa& p) { return Carpeta(p) + DesdeUtf8(p.nombre) + L" Ejecutando"; };
  const auto error = [](const Programa& p) { return L"Error al ejecutar: " + DesdeUtf8(p.nombre); };

  std::vector<std::wstring> primera;
  {
    LectorMensajes lector(raiz_.Ruta());
    EnUso retenido(programa_ + DesdeUtf8(s_.enUso.nombre));
    EXPECT_EQ(Correr(L" 07"), 0u);
    primera = lector.Textos();
  }
  const std::vector<std::wstring> esperadaPrimera = {
      ejecutando(s_.unaVez),
      ejecutando(s_.cadaSiete),
      campo(s_.seisDias) + L" Hoy no me toca",
      campo(s_.vencida) + L" Estoy vencida",
      ejecutando(s_.todosLosDias),
      campo(s_.otroDia) + L" Hoy no es mi d\u00eda",
      ejecutando(s_.ausente), error(s_.ausente),
      ejecutando(s_.enUso), error(s_.enUso),
      ejecutando(s_.noEjecutable), error(s_.noEjecutable),
  };
  EXPECT_EQ(primera, esperadaPrimera);

  // A reader of its own: the first one's log and stop file stay behind.
  LectorMensajes lector(raiz_.CrearCarpeta(L"segunda"));
  EXPECT_EQ(Correr(L" 07"), 0u);
  const std::vector<std::wstring> esperadaSegunda = {
      campo(s_.unaVez) + L" Ya fui enviada",
      campo(s_.cadaSiete) + L" Hoy no me toca",
      campo(s_.seisDias) + L" Hoy no me toca",
      campo(s_.vencida) + L" Estoy vencida",
      campo(s_.todosLosDias) + L" Aunque si es mi d\u00eda ya fui enviado hoy",
      campo(s_.otroDia) + L" Hoy no es mi d\u00eda",
      ejecutando(s_.ausente), error(s_.ausente),
      ejecutando(s_.enUso),  // free now: it starts
      ejecutando(s_.noEjecutable), error(s_.noEjecutable),
  };
  EXPECT_EQ(lector.Textos(), esperadaSegunda);
  const auto lanzados = LeerRegistrosMetrica(log_);
  ASSERT_EQ(lanzados.size(), 4u) << "the second pass starts only what is still due";
  EXPECT_EQ(lanzados[3].linea, LineaEsperada(s_.enUso, L"07"));
}

TEST_F(Pase, AnEmptyArgumentTextLeavesOneBlankAndAFailingExitCodeStillCountsAsSent) {
  const Programa p{"MET1V01.EXE", "01", ""};
  Sembrar({p});
  Instalar(p);
  EXPECT_EQ(Correr(L"", {{L"TARVIK_METRICA_SALIDA", L"3"}}), 0u);

  const auto lanzados = LeerRegistrosMetrica(log_);
  ASSERT_EQ(lanzados.size(), 1u);
  EXPECT_EQ(lanzados[0].linea, LineaEsperada(p, L""));
  EXPECT_EQ(UltimoEnvio(Registros().at(Clave(p))), Texto8(Hoy()));
}

TEST_F(Pase, WithoutAControlFileNothingStartsNothingShowsAndNothingIsCreated) {
  const Programa p{"MET1V01.EXE", "01", ""};
  Instalar(p);
  EscribirBytes(config_ + L"CONTROLQA.CFG", "");
  const auto antes = ListarArbol(raiz_ / L"Suite\\");
  LectorMensajes lector(raiz_.Ruta());
  EXPECT_EQ(Correr(L" 07"), 0u);
  EXPECT_TRUE(lector.Textos().empty());
  EXPECT_TRUE(LeerRegistrosMetrica(log_).empty());
  EXPECT_EQ(ListarArbol(raiz_ / L"Suite\\"), antes);
}

// Metric programs start as if started normally: with the default error mode, not the one that
// keeps every box away from Tarvik. On Windows the program's own error mode shows it (without
// CREATE_DEFAULT_ERROR_MODE it would inherit Tarvik's). Wine neither hands an error mode on
// nor acts on that flag, but its process trace names it among those it ignores, so under
// Wine Tarvik runs with that trace on and the flags of each start are read from it. The test
// kit has no trace to read: on a Windows PC the error mode alone answers.
TEST_F(Pase, MetricProgramsStartWithTheDefaultErrorMode) {
  const Programa p{"MET1V01.EXE", "01", ""};
  Sembrar({p});
  Instalar(p);
  const VigiaErrores vigia;
  const bool sinTraza = MotivoParaSaltar(Necesita::InformeCaidas) != nullptr;
  if (!sinTraza) ASSERT_TRUE(vigia.Activo()) << "run through scripts/wine-run";
  EXPECT_EQ(Correr(L" 07", {{L"WINEDEBUG", L"-all,err+virtual,err+seh,warn+process"}}), 0u);

  const auto lanzados = LeerRegistrosMetrica(log_);
  ASSERT_EQ(lanzados.size(), 1u);
  EXPECT_EQ(lanzados[0].modoErrores, 0u);
  if (sinTraza) {
    if (BajoWine()) TARVIK_SALTAR(MotivoParaSaltar(Necesita::InformeCaidas));
    return;
  }
  std::vector<std::string> arranques;
  for (const auto& linea : vigia.Lineas())
    if (linea.find("ignoring some flags") != std::string::npos && linea.find(p.nombre) != std::string::npos)
      arranques.push_back(linea);
  ASSERT_EQ(arranques.size(), 1u) << "Tarvik started the program with no flag Wine ignores";
  // CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS
  EXPECT_NE(arranques[0].find("flags in 4000030"), std::string::npos) << arranques[0];
}

}  // namespace
