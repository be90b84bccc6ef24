// The binding as Tarvik starts it: which client library the loading order picks, and which
// statuses come back or end the program silently (exit status 0, no marker, library
// released). SondaBtrieve.exe runs in a folder of its own with recording libraries copied
// in under the names a case needs.
#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "soporte.h"

namespace {

namespace W = Tarvik::PruebasWine;

// The path is relative to HKEY_LOCAL_MACHINE. The cases vary its DLLName value, which names the
// library to load, so the fixture holds a guard on this key.
constexpr wchar_t ClaveCliente[] = L"Software\\Zarnet\\Btrieve\\Btrieve Client";
constexpr wchar_t Grabadora[] = L"BtrGrabadora.dll";
// A copy of this one loads, but the program then ends before making a call, and no other library
// is tried after it (SinOrdinal6TerminaEnSilencio).
constexpr wchar_t GrabadoraSin6[] = L"BtrGrabadoraSin6.dll";

// What one run of the probe left behind. The exit code is 0 whether the program went on or ended
// silently, so volvio and registro are what tell the two apart.
struct TCorrida {
  // The cases expect 0, so a result that was never filled in fails them.
  DWORD salida = 99;
  bool volvio = false;       // the marker exists: LlamarBtrieve came back
  std::string estado;        // what came back
  // Lines of the recording library's log: the load first, then the calls, and the release last. It
  // stays empty when no log was written.
  std::vector<std::string> registro;
};

// Changes ASCII letters only, which covers the library names compared here and does not depend on
// the locale.
std::string Mayusculas(std::string texto) {
  for (char& c : texto) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return texto;
}

// The file names (upper case) of the libraries that loaded, in order.
std::vector<std::string> Cargadas(const TCorrida& corrida) {
  std::vector<std::string> nombres;
  for (const auto& linea : corrida.registro) {
    if (linea.rfind("carga ", 0) == 0) {
      // Keeps what follows the last backslash: a line ending in \Propia.dll gives PROPIA.DLL.
      // Without a backslash, find_last_of returns npos, npos + 1 wraps to 0 and the whole line is
      // kept, prefix included.
      nombres.push_back(Mayusculas(linea.substr(linea.find_last_of('\\') + 1)));
    }
  }
  return nombres;
}

// Each case starts the probe once. A 32-bit Wine process runs under qemu emulation here and
// takes minutes to start, so the 32-bit run keeps only the cases marked for it (the
// 32-bit-specific part is the __stdcall entry found by ordinal): W::CasosDeEsteRun.

class ConSonda : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_SOLO_CON(W::Necesita::EscribirHklm);
    // The folder and the registry guard are optionals filled here, not plain members, so that
    // neither exists before the requirement above has been checked.
    carpetaPropia_.emplace();
    registroPropio_.emplace(ClaveCliente);
    W::CopiarDesdeBin({L"SondaBtrieve.exe"}, carpeta_().Ruta());
    // Each case starts with no DLLName, whatever the machine holds. The status cases count on it:
    // they copy just WBTRV32.DLL, which is the first choice only when the value is absent.
    registro_().BorrarValor(L"DLLName");
  }
  // Valid only once SetUp has filled the optional, and the same goes for registro_().
  W::CarpetaTemporal& carpeta_() { return *carpetaPropia_; }
  W::ValoresRegistro& registro_() { return *registroPropio_; }

  void Copiar(const wchar_t* origen, const std::wstring& destino) {
    W::CopiarArchivo(W::CarpetaBin() + origen, carpeta_() / destino);
  }

  // Runs the probe to its end and gathers the exit code, the marker and the log. The operation
  // number and the module code go on the command line, while the statuses to answer with reach the
  // recording library through the environment.
  TCorrida Correr(const std::wstring& operacion, const std::wstring& estados = L"",
                  const std::wstring& modulo = L"KZQ",
                  std::map<std::wstring, std::wstring> entorno = {}) {
    const std::wstring marca = carpeta_() / L"marca.txt";
    const std::wstring log = carpeta_() / L"grabadora.log";
    // A marker left by an earlier run would pass for a call that came back, and old log lines
    // would shift the positions the tests index.
    W::BorrarArbol(marca);
    W::BorrarArbol(log);
    W::Arranque arranque;
    // The two paths are quoted because they may contain spaces. The operation and the module are
    // not, so they must be single words.
    arranque.linea = L"\"" + (carpeta_() / L"SondaBtrieve.exe") + L"\" \"" + marca + L"\" " +
                     operacion + L" " + modulo;
    arranque.carpeta = carpeta_().Ruta();
    // Set after the caller's variables were taken in, so these two names win over an entry of the
    // same name in entorno.
    entorno[L"TARVIK_GRABADORA_REGISTRO"] = log;
    entorno[L"TARVIK_GRABADORA_ESTADOS"] = estados;
    arranque.entorno = std::move(entorno);
    TCorrida corrida;
    corrida.salida = W::Ejecutar(arranque);
    corrida.volvio = W::ExisteArchivo(marca);
    if (corrida.volvio) corrida.estado = W::LeerBytes(marca);
    if (W::ExisteArchivo(log)) corrida.registro = W::Lineas(W::LeerBytes(log));
    return corrida;
  }

  // Members are destroyed in reverse order, so the registry guard goes before the folder that
  // DLLName may point into.
  std::optional<W::CarpetaTemporal> carpetaPropia_;
  std::optional<W::ValoresRegistro> registroPropio_;
};

// --- Loading order -----------------------------------------------------------------------

enum class TRegistro { SinClave, SinValor, Texto, TextoExpandible };

struct TCasoCarga {
  const char* nombre;
  TRegistro registro;
  std::wstring valor;  // "{c}" stands for the probe's folder
  std::vector<std::pair<const wchar_t*, std::wstring>> copias;
  // Differs from intentadas when a library loads but cannot be used: SIN6.DLL is listed there
  // while this is nullptr.
  const char* cargada;  // the library bound, or nullptr: the program ends silently
  std::vector<std::string> intentadas;  // every library that loaded, in order
  bool en32 = false;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const TCasoCarga& caso, std::ostream* salida) { *salida << caso.nombre; }

class OrdenDeCarga : public ConSonda, public ::testing::WithParamInterface<TCasoCarga> {};

TEST_P(OrdenDeCarga, EligeLaBibliotecaOTerminaEnSilencio) {
  const TCasoCarga& caso = GetParam();
  for (const auto& [origen, destino] : caso.copias) Copiar(origen, destino);
  std::wstring valor = caso.valor;
  // Only the first {c} is replaced and the values put no separator after it, so {c}Propia.dll
  // needs a folder path that already ends in a backslash.
  if (const auto p = valor.find(L"{c}"); p != std::wstring::npos) {
    valor.replace(p, 3, carpeta_().Ruta());
  }
  switch (caso.registro) {
    case TRegistro::SinClave: registro_().BorrarClave(); break;
    case TRegistro::SinValor: registro_().BorrarValor(L"DLLName"); break;
    case TRegistro::Texto: registro_().PonerTexto(L"DLLName", valor); break;
    case TRegistro::TextoExpandible: {
      HKEY clave = nullptr;
      // The value is written through the API here because this case needs the type REG_EXPAND_SZ.
      // RegCreateKeyExW opens the key if it is there and creates it if not.
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ClaveCliente, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &clave, nullptr),
                ERROR_SUCCESS);
      registro_().PonerTexto(L"DLLName", L"");  // noted, so the guard puts it back
      // Replaces the empty text just stored, type included. The size is in bytes and counts the
      // terminating null: 10 characters make 22 bytes.
      ASSERT_EQ(RegSetValueExW(clave, L"DLLName", 0, REG_EXPAND_SZ,
                               reinterpret_cast<const BYTE*>(valor.c_str()),
                               static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
      RegCloseKey(clave);
      break;
    }
  }

  // TARVIKCARPETA is set so that TextoExpandibleNoSeExpande proves something: if the value were
  // expanded, Propia.dll would be found and bound, where the case expects WBTR32.DLL.
  const TCorrida corrida =
      Correr(L"0", L"", L"KZQ", {{L"TARVIKCARPETA", carpeta_().Ruta()}});

  EXPECT_EQ(corrida.salida, 0u);
  EXPECT_EQ(Cargadas(corrida), caso.intentadas);
  if (caso.cargada != nullptr) {
    EXPECT_TRUE(corrida.volvio) << "the probe should have run its operation";
    EXPECT_EQ(corrida.estado, "0");
    // Load, call and release make three lines. The assertion stops the test before it indexes a
    // shorter log.
    ASSERT_GE(corrida.registro.size(), 3u);
    EXPECT_EQ(corrida.registro[1].rfind("llamada n=1 op=0 ", 0), 0u) << corrida.registro[1];
  } else {
    EXPECT_FALSE(corrida.volvio) << "the load failed, yet the program went on";
    for (const auto& linea : corrida.registro) {
      EXPECT_EQ(linea.rfind("llamada", 0), std::string::npos) << "no call may be made";
    }
  }
  if (!caso.intentadas.empty()) {
    // The library is released, not just dropped at the end of the process.
    EXPECT_EQ(corrida.registro.back(), "descarga liberada");
  }
}

// Longer than MAX_PATH (260). It is plain ASCII, so the case below can widen it character by
// character.
const std::string Largo(300, 'x');

// WBTRV32.DLL comes first only when the key or the value is absent. A value that is present but
// unusable (no such file, empty, too long) leads to WBTR32.DLL, even with WBTRV32.DLL beside it.
// Once a library has loaded the search is over: without the entries it needs, the program ends
// although WBTR32.DLL is there.
INSTANTIATE_TEST_SUITE_P(
    Wine, OrdenDeCarga,
    ::testing::ValuesIn(W::CasosDeEsteRun(std::vector<TCasoCarga>{
        TCasoCarga{"DllNameQueNoCargaPasaAWbtr32",
                   TRegistro::Texto, L"{c}NoEsta.dll",
                   {{Grabadora, L"WBTRV32.DLL"}, {Grabadora, L"WBTR32.DLL"}},
                   "WBTR32.DLL", {"WBTR32.DLL"}, true},
        TCasoCarga{"DllNameQueNoCargaNoVuelveAWbtrv32",
                   TRegistro::Texto, L"{c}NoEsta.dll",
                   {{Grabadora, L"WBTRV32.DLL"}}, nullptr, {}, true},
        TCasoCarga{"SinClaveCargaWbtrv32",
                   TRegistro::SinClave, L"",
                   {{Grabadora, L"WBTRV32.DLL"}, {Grabadora, L"WBTR32.DLL"}},
                   "WBTRV32.DLL", {"WBTRV32.DLL"}},
        TCasoCarga{"SinValorYSinWbtrv32CargaWbtr32",
                   TRegistro::SinValor, L"",
                   {{Grabadora, L"WBTR32.DLL"}}, "WBTR32.DLL", {"WBTR32.DLL"}},
        TCasoCarga{"DllNameVacioPasaAWbtr32",
                   TRegistro::Texto, L"",
                   {{Grabadora, L"WBTRV32.DLL"}, {Grabadora, L"WBTR32.DLL"}},
                   "WBTR32.DLL", {"WBTR32.DLL"}},
        TCasoCarga{"DllNameNombraLaBiblioteca",
                   TRegistro::Texto, L"{c}Propia.dll",
                   {{Grabadora, L"Propia.dll"}, {Grabadora, L"WBTRV32.DLL"},
                    {Grabadora, L"WBTR32.DLL"}},
                   "PROPIA.DLL", {"PROPIA.DLL"}},
        TCasoCarga{"TextoExpandibleSeUsaTalCual",
                   TRegistro::TextoExpandible, L"{c}Propia.dll",
                   {{Grabadora, L"Propia.dll"}, {Grabadora, L"WBTR32.DLL"}},
                   "PROPIA.DLL", {"PROPIA.DLL"}},
        TCasoCarga{"TextoExpandibleNoSeExpande",
                   TRegistro::TextoExpandible, L"%TARVIKCARPETA%Propia.dll",
                   {{Grabadora, L"Propia.dll"}, {Grabadora, L"WBTR32.DLL"}},
                   "WBTR32.DLL", {"WBTR32.DLL"}},
        TCasoCarga{"DllNameDemasiadoLargoPasaAWbtr32",
                   TRegistro::Texto, std::wstring(Largo.begin(), Largo.end()),
                   {{Grabadora, L"WBTRV32.DLL"}, {Grabadora, L"WBTR32.DLL"}},
                   "WBTR32.DLL", {"WBTR32.DLL"}},
        TCasoCarga{"SinOrdinal6TerminaEnSilencio",
                   TRegistro::Texto, L"{c}Sin6.dll",
                   {{GrabadoraSin6, L"Sin6.dll"}, {Grabadora, L"WBTR32.DLL"}},
                   nullptr, {"SIN6.DLL"}, true},
        TCasoCarga{"NingunaBibliotecaTerminaEnSilencio",
                   TRegistro::SinClave, L"", {}, nullptr, {}}})),
    [](const auto& info) { return std::string(info.param.nombre); });

// --- Statuses ----------------------------------------------------------------------------

struct TCasoEstado {
  const char* nombre;
  const wchar_t* operacion;
  // Pairs of operation and status: 0:12 makes operation 0 answer 12. A pair with # goes by the
  // number of the call instead, so in 1:3,#1:2 the first call answers 2, not 3. Left empty, the
  // library gives its own answers, such as 4 for operation 5.
  const wchar_t* estados;
  const wchar_t* modulo;
  // Text, because it is compared with the bytes of the marker.
  const char* devuelto;  // nullptr: the program ends silently
  bool en32 = false;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const TCasoEstado& caso, std::ostream* salida) { *salida << caso.nombre; }

class EstadosDevueltos : public ConSonda, public ::testing::WithParamInterface<TCasoEstado> {};

// Makes one call with a chosen status and checks whether it came back. The lengths and the key
// number are checked in both outcomes, since the call is logged even when its status ends the
// program.
TEST_P(EstadosDevueltos, ToleradoVuelveFatalTerminaConCero) {
  const TCasoEstado& caso = GetParam();
  Copiar(Grabadora, L"WBTRV32.DLL");

  const TCorrida corrida = Correr(caso.operacion, caso.estados, caso.modulo);

  EXPECT_EQ(corrida.salida, 0u);
  ASSERT_GE(corrida.registro.size(), 2u);
  const std::string& llamada = corrida.registro[1];
  // Only the length passed in is fixed; what follows the arrow is left open.
  EXPECT_NE(llamada.find(" longitud=1119->"), std::string::npos) << llamada;
  EXPECT_NE(llamada.find(" longclave=255 numclave=0 "), std::string::npos) << llamada;
  // The library must be released after a fatal status too, not just after a normal end.
  EXPECT_EQ(corrida.registro.back(), "descarga liberada");
  if (caso.devuelto != nullptr) {
    EXPECT_TRUE(corrida.volvio);
    EXPECT_EQ(corrida.estado, caso.devuelto);
  } else {
    EXPECT_FALSE(corrida.volvio) << "a fatal status came back as " << corrida.estado;
  }
}

// Whether a status is fatal depends on the operation: 5 comes back from operation 2 but ends the
// program from 4, and 9 comes back from 12 but not from 5. It also depends on the module, matched
// by case: 84 from operation 4 comes back for QXL and is fatal for qxl.
INSTANTIATE_TEST_SUITE_P(
    Wine, EstadosDevueltos,
    ::testing::ValuesIn(W::CasosDeEsteRun(std::vector<TCasoEstado>{
        TCasoEstado{"AbrirNoEncontrado", L"0", L"0:12", L"KZQ", "12"},
        TCasoEstado{"AbrirCualquierOtro", L"0", L"0:46", L"KZQ", "46"},
        TCasoEstado{"CerrarNoAbierto", L"1", L"1:3", L"KZQ", "3", true},
        TCasoEstado{"CerrarInactivo", L"1", L"1:20", L"KZQ", "20"},
        TCasoEstado{"CerrarDosTermina", L"1", L"1:2", L"KZQ", nullptr, true},
        TCasoEstado{"IgualNoEncontrado", L"5", L"", L"KZQ", "4"},
        TCasoEstado{"IgualFinTermina", L"5", L"5:9", L"KZQ", nullptr},
        TCasoEstado{"PrimeroArchivoVacio", L"12", L"", L"KZQ", "9"},
        TCasoEstado{"SiguienteNoEncontradoTermina", L"6", L"6:4", L"KZQ", nullptr},
        TCasoEstado{"CrearFallaTermina", L"14", L"14:18", L"KZQ", nullptr},
        TCasoEstado{"EliminarFallaTermina", L"4", L"4:5", L"KZQ", nullptr},
        TCasoEstado{"InsertarDuplicado", L"2", L"2:5", L"KZQ", "5"},
        TCasoEstado{"ActualizarNoModificable", L"3", L"3:10", L"KZQ", "10"},
        TCasoEstado{"OperacionSinReglas", L"26", L"26:2", L"KZQ", "2"},
        TCasoEstado{"EnesimaLlamada", L"1", L"1:3,#1:2", L"KZQ", nullptr},
        TCasoEstado{"ModuloQxlEliminar84", L"4", L"4:84", L"QXL", "84"},
        TCasoEstado{"ModuloQxlInsertar4Termina", L"2", L"2:4", L"QXL", nullptr},
        TCasoEstado{"ModuloQxlSiguienteFin", L"6", L"", L"QXL", "9"},
        TCasoEstado{"ModuloEnMinusculasSinRegla", L"4", L"4:84", L"qxl", nullptr}})),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
