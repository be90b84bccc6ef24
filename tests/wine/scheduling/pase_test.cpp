// End to end: Tarvik.exe on control files seeded through the real client library, with
// MetricaFalsa.exe standing in for the metric programs and LectorMensajes.exe reading the
// diagnostic boxes. "Today" is this machine's date, as Tarvik sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "archivo_control_semilla.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "soporte.h"

namespace {

using namespace Tarvik::PruebasWine;
using Metricas::Fecha::TFecha;
using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

TFecha Hoy() {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  wchar_t texto[16];
  swprintf(texto, 16, L"%02u/%02u/%04u", ahora.wMonth, ahora.wDay, ahora.wYear);
  TFecha hoy;
  if (!hoy.DesdeTexto(texto)) throw std::runtime_error("today does not read as a date");
  return hoy;
}

TFecha Dias(int desplazamiento) {
  TFecha fecha = Hoy();
  fecha.fValor += desplazamiento;
  return fecha;
}

// A record as the list import leaves it: zero bytes where nothing was written.
struct Programa {
  std::string nombre;
  std::string tipo;
  std::string periodicidad;
  std::string localizacion = "01";
  TFecha fin = Dias(30);
  std::optional<TFecha> ultimoEnvio = std::nullopt;  // never sent

  TRegistroControlMetrica Registro() const {
    TRegistroControlMetrica r{};
    LlenarCampo(r.ProgramaMetrica, nombre, 20);
    LlenarCampo(r.NombreMaquina, "SEMILLA", 50);
    LlenarCampo(r.TipoPeriodicidad, tipo, 2);
    LlenarCampo(r.Periodicidad, periodicidad, 20);
    LlenarCampo(r.Localizacion, localizacion, 2);
    LlenarCampo(r.FechaFinEnvioAnio, AAnsi(fin.AnioTexto()), 4);
    LlenarCampo(r.FechaFinEnvioMes, AAnsi(fin.MesTexto()), 2);
    LlenarCampo(r.FechaFinEnvioDia, AAnsi(fin.DiaTexto()), 2);
    if (ultimoEnvio) {
      LlenarCampo(r.FechaUltEnvioAnio, AAnsi(ultimoEnvio->AnioTexto()), 4);
      LlenarCampo(r.FechaUltEnvioMes, AAnsi(ultimoEnvio->MesTexto()), 2);
      LlenarCampo(r.FechaUltEnvioDia, AAnsi(ultimoEnvio->DiaTexto()), 2);
    }
    std::memset(r.Filler2, 0x5A, sizeof r.Filler2);  // reserved bytes must survive a stamp
    return r;
  }
};

std::string UltimoEnvio(const TRegistroControlMetrica& r) {
  return std::string(r.FechaUltEnvioAnio, 4) + std::string(r.FechaUltEnvioMes, 2) + std::string(r.FechaUltEnvioDia, 2);
}

std::string Texto8(const TFecha& f) { return AAnsi(f.AnioTexto() + f.MesTexto() + f.DiaTexto()); }

// Files and folders of one run, laid out like an installation:
//   Suite\Descargas\  Tarvik.exe, WBTRV32.DLL and the programs kept in the program folder
//   Suite\Datos\      the parent of the first argument, for programs located "02"
//   Suite\iconfig\    the control file and the diagnostic switch
class Pase : public testing::Test {
 protected:
  void SetUp() override {
    programa_ = raiz_.CrearCarpeta(L"Suite\\Descargas");
    datos_ = raiz_.CrearCarpeta(L"Suite\\Datos");
    config_ = raiz_.CrearCarpeta(L"Suite\\iconfig");
    rutaParametro_ = datos_ + L"EmpresaVKJ01";
    log_ = raiz_ / L"metricas.log";
    CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
  }

  std::wstring ArchivoControl() const { return config_ + L"CTLPRG07.BTV"; }

  void Sembrar(const std::vector<Programa>& programas) {
    std::vector<TRegistroControlMetrica> registros;
    for (const Programa& p : programas) registros.push_back(p.Registro());
    ClienteAlmacen().Crear(ArchivoControl(), registros);
  }

  // A stand-in metric program under the name, in the folder its location code names.
  void Instalar(const Programa& p) {
    CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", Carpeta(p) + DesdeUtf8(p.nombre));
  }

  std::wstring Carpeta(const Programa& p) const { return p.localizacion == "02" ? datos_ : programa_; }

  DWORD Correr(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno = {}) {
    entorno[L"TARVIK_METRICA_LOG"] = log_;
    Arranque arranque;
    arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + rutaParametro_ + argumentos;
    arranque.carpeta = raiz_.Ruta();
    arranque.entorno = entorno;
    return Ejecutar(arranque);
  }

  std::wstring LineaEsperada(const Programa& p, const std::wstring& argumentos) const {
    return L"\"" + Carpeta(p) + DesdeUtf8(p.nombre) + L"\" " + rutaParametro_ + L" " + argumentos;
  }

  std::map<std::string, TRegistroControlMetrica> Registros() {
    std::map<std::string, TRegistroControlMetrica> porNombre;
    for (const auto& r : ClienteAlmacen().Leer(ArchivoControl()))
      porNombre[std::string(r.ProgramaMetrica, 20)] = r;
    return porNombre;
  }

  static std::string Clave(const Programa& p) { return p.nombre + std::string(20 - p.nombre.size(), ' '); }

  CarpetaTemporal raiz_;
  std::wstring programa_, datos_, config_, rutaParametro_, log_;
};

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

}  // namespace
