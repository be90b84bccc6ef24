// What the control file object asks of the store, call by call, seen through a scripted
// stand-in for the client library's entry.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/variables/variables.h"

namespace {

using namespace Metricas::ArchivoControl;
namespace Btrieve = Metricas::Utilidades::Btrieve;
namespace Variables = Metricas::Utilidades::Variables;
namespace fs = std::filesystem;

// One call as Entrada saw it. The buffers are copied into strings, so a test can still compare
// them after the caller has reused or released its own; bloque stays a bare pointer, good for
// telling whether two calls used the same block but not for reading it.
struct TLlamada {
  std::uint16_t op;
  std::string datos;  // the data buffer as passed, data-length bytes
  std::uint32_t longitud;
  std::string clave;  // the key buffer's bytes the operation may use
  std::int8_t numero;
  const void* bloque;
};

// One scripted answer, used up by a single call. With datos empty the caller's buffer keeps its
// contents, so an answer can carry a status alone.
struct TRespuesta {
  int estado;
  std::string datos;  // written to the data buffer when not empty
};

std::vector<TLlamada> gLlamadas;
// Answers are taken from the front, one per call. Once the script runs out Entrada answers 0, so
// the tests need no entry for the close made by the destructor.
std::deque<TRespuesta> gGuion;

// Entrada ignores the key length it is handed, so the number of key bytes to record is chosen from
// the operation: 64 for a file name, 20 for the look-up key, 100 otherwise. The caller's key
// buffer must hold at least that many, because the copy has no other bound.
std::size_t LongitudClave(std::uint16_t op) {
  switch (op) {
    case Btrieve::BAbrir: case Btrieve::BCerrar: case Btrieve::BCrear: return 64;
    case Btrieve::BObtenerIgual: return 20;
    default: return 100;
  }
}

int Entrada(std::uint16_t op, void* bloque, void* datos, std::uint32_t* longitud, void* clave,
            std::uint8_t, std::int8_t numero) {
  // The call is recorded before the answer is written, because the answer goes into the same data
  // buffer and would replace what the caller had sent.
  gLlamadas.push_back({op, std::string(static_cast<char*>(datos), *longitud), *longitud,
                       std::string(static_cast<char*>(clave), LongitudClave(op)), numero,
                       bloque});
  if (gGuion.empty()) return 0;
  TRespuesta respuesta = gGuion.front();
  gGuion.pop_front();
  if (!respuesta.datos.empty()) {
    // An answer longer than the caller's length is cut to it, and a shorter one leaves the rest of
    // the buffer as it was. The length itself is not changed.
    std::memcpy(datos, respuesta.datos.data(), std::min<std::size_t>(respuesta.datos.size(), *longitud));
  }
  return respuesta.estado;
}

std::vector<std::uint16_t> Operaciones() {
  std::vector<std::uint16_t> ops;
  for (const auto& l : gLlamadas) ops.push_back(l.op);
  return ops;
}

class LlamadasTest : public ::testing::Test {
 protected:
  // The folder, the module code and the entry must all be in place before a test builds a
  // TControlMetrica, since its constructor already opens the file.
  void SetUp() override {
    gLlamadas.clear();
    gGuion.clear();
    // The process id keeps test processes that run at the same time out of each other's folder.
    raiz_ = fs::temp_directory_path() / ("cf-llamadas-" + std::to_string(::getpid()));
    fs::remove_all(raiz_);
    fs::create_directories(raiz_);
    // This folder is named but not created, so a test can tell whether the control made it. The
    // closing slash is needed because the file name is appended directly.
    carpeta_ = raiz_.string() + "/iconfig/";
    Variables::CodigoModulo = L"KZQ";
    Variables::RutaConfiguracion = std::wstring(carpeta_.begin(), carpeta_.end());
    Btrieve::FijarPuntoEntrada(&Entrada);
  }
  void TearDown() override {
    Btrieve::FinalizarBtrieve();
    fs::remove_all(raiz_);
  }
  // Fills the path with blanks to the 64 bytes of the name buffer. The path may not be longer than
  // 64, or the unsigned subtraction wraps and the string constructor throws.
  std::string NombreEsperado() const {
    const std::string ruta = carpeta_ + "CTLPRG07.BTV";
    return ruta + std::string(64 - ruta.size(), ' ');
  }
  // Bytes after a short name stay zero: "METRICA.EXE" gives 11 letters and 9 zeros. A name over 20
  // bytes is cut, and zeros inside the name are copied because its size is used, not a terminator.
  static TRegistroControlMetrica Registro(const std::string& nombre) {
    TRegistroControlMetrica r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.ProgramaMetrica, nombre.data(), std::min<std::size_t>(nombre.size(), 20));
    return r;
  }
  fs::path raiz_;
  std::string carpeta_;
};

TEST_F(LlamadasTest, AbrirPasaElNombreYElRegistroEnCeros) {
  {
    // The inner block ends the control's life before the last checks, so that the close from its
    // destructor is among the recorded calls.
    TControlMetrica control(false);
    EXPECT_EQ(control.mObtenerEstado(), 0);
    ASSERT_EQ(gLlamadas.size(), 1u);
    const auto& abrir = gLlamadas[0];
    EXPECT_EQ(abrir.op, Btrieve::BAbrir);
    EXPECT_EQ(abrir.longitud, 1119u);
    EXPECT_EQ(abrir.datos, std::string(1119, '\0'));
    EXPECT_EQ(abrir.clave, NombreEsperado());
    EXPECT_EQ(abrir.numero, 0);
  }
  ASSERT_EQ(Operaciones(), (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(gLlamadas[1].clave, NombreEsperado());
  // The close has to use the position block that the open was given, as that block is what ties
  // the two calls to one file.
  EXPECT_EQ(gLlamadas[1].bloque, gLlamadas[0].bloque);
}

struct TCasoApertura {
  const char* nombre;
  bool crear;
  // Statuses are answered in call order. With {12, 0, 0} the first open gets 12, the create gets 0
  // and the second open gets 0, which matches the operations {0, 14, 0}.
  std::vector<int> estados;
  std::vector<std::uint16_t> operaciones;  // before the destructor's close
  std::int32_t estadoFinal;
  bool carpetaCreada;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const TCasoApertura& caso, std::ostream* salida) { *salida << caso.nombre; }

class AperturaTest : public LlamadasTest, public ::testing::WithParamInterface<TCasoApertura> {};

TEST_P(AperturaTest, CreaSoloCuandoPuedeYHaceFalta) {
  const auto& caso = GetParam();
  for (int e : caso.estados) gGuion.push_back({e, ""});
  {
    TControlMetrica control(caso.crear);
    // The final status is that of the last open, so a failed reopening shows: {12, 0, 46} ends in
    // 46 although the create succeeded.
    EXPECT_EQ(control.mObtenerEstado(), caso.estadoFinal);
    EXPECT_EQ(Operaciones(), caso.operaciones);
  }
  EXPECT_EQ(fs::exists(carpeta_), caso.carpetaCreada);
  EXPECT_EQ(gLlamadas.back().op, Btrieve::BCerrar) << "the destructor closes in every case";
  for (const auto& llamada : gLlamadas) {
    if (llamada.op != Btrieve::BCrear) continue;
    // Only 24 bytes are listed; the language sets the other eight to zero, and the comparison
    // covers them too. The length is given explicitly because the zeros would otherwise end the
    // string early.
    const unsigned char especificacion[32] = {0x5F, 0x04, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x01, 0x00, 0x14, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(llamada.longitud, 32u);
    EXPECT_EQ(llamada.datos, std::string(reinterpret_cast<const char*>(especificacion), 32));
    EXPECT_EQ(llamada.clave, NombreEsperado());
  }
}

// Permission alone is not enough to create: only statuses 11 and 12 lead to it, and only 11 also
// makes the folder. The case names become test names, so they must be unique and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Guiones, AperturaTest,
    ::testing::Values(
        TCasoApertura{"SinPermisoNoEncontrado", false, {12}, {0}, 12, false},
        TCasoApertura{"SinPermisoCarpetaFalta", false, {11}, {0}, 11, false},
        TCasoApertura{"ConPermisoTras12", true, {12, 0, 0}, {0, 14, 0}, 0, false},
        TCasoApertura{"ConPermisoTras11CreaLaCarpeta", true, {11, 0, 0}, {0, 14, 0}, 0, true},
        TCasoApertura{"SegundaAperturaFalla", true, {12, 0, 46}, {0, 14, 0}, 46, false},
        TCasoApertura{"OtroEstadoNoCrea", true, {46}, {0}, 46, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(LlamadasTest, UnaRutaQueNoCabeNoLlegaAlAlmacen) {
  // The folder has 62 characters and the file name adds 12, so the path needs 74 where the name
  // buffer has 64. The control reports 11 by itself, with no open, create or close and no folder
  // made, even with permission to create.
  Variables::RutaConfiguracion = L"/" + std::wstring(60, L'x') + L"/";
  {
    TControlMetrica control(true);
    EXPECT_EQ(control.mObtenerEstado(), 11);
  }
  EXPECT_TRUE(gLlamadas.empty());
  EXPECT_FALSE(fs::exists(fs::path(Variables::RutaConfiguracion)));
}

TEST_F(LlamadasTest, NombreEnBlancoOCerosNoHaceLlamadas) {
  TControlMetrica control(false);
  // The third name mixes tab, blank, zero and newline; its length of 6 is given so that the zero
  // does not end it. Registro then fills the field up to 20 bytes with zeros.
  for (const std::string& nombre : {std::string(20, ' '), std::string(20, '\0'),
                                   std::string("\t \0\n  ", 6)}) {
    // Clearing here drops the open made by the constructor in the first round, so an empty list
    // really means that neither insert nor delete reached the store.
    gLlamadas.clear();
    gGuion.assign({{0, ""}});  // a look-up would "find" it
    EXPECT_FALSE(control.mInsertarRegistro(Registro(nombre)));
    EXPECT_EQ(control.mObtenerEstado(), 12);
    EXPECT_FALSE(control.mEliminarRegistro(Registro(nombre)));
    EXPECT_EQ(control.mObtenerEstado(), 12);
    EXPECT_TRUE(gLlamadas.empty());
  }
}

TEST_F(LlamadasTest, BusquedaConClaveDeVeinteRellenaDeBlancos) {
  TControlMetrica control(false);
  gLlamadas.clear();
  gGuion.assign({{4, ""}, {0, ""}});
  EXPECT_FALSE(control.mGetEq(L"abc"));
  EXPECT_EQ(control.mObtenerEstado(), 4);
  // This name has 24 characters and the key takes 20, so the last four are cut and no blanks are
  // added, whereas "abc" gets 17 blanks.
  EXPECT_TRUE(control.mGetEq(L"Programa_de_25_letras_XY"));
  ASSERT_EQ(Operaciones(), (std::vector<std::uint16_t>{5, 5}));
  EXPECT_EQ(gLlamadas[0].clave, "abc" + std::string(17, ' '));
  EXPECT_EQ(gLlamadas[1].clave, "Programa_de_25_letra");
  EXPECT_EQ(gLlamadas[0].longitud, 1119u);
}

TEST_F(LlamadasTest, InsertarYEliminarMiranAntes) {
  TControlMetrica control(false);
  TRegistroControlMetrica nuevo = Registro("METRICA.EXE");
  // The two records share a name but differ elsewhere, nuevo in Filler2 and guardado in
  // NombreMaquina, so the byte comparisons below can tell which of them travelled.
  std::memset(nuevo.Filler2, 0x5A, sizeof nuevo.Filler2);
  TRegistroControlMetrica guardado = Registro("METRICA.EXE");
  std::memset(guardado.NombreMaquina, 'G', sizeof guardado.NombreMaquina);
  const std::string imagenGuardada(reinterpret_cast<const char*>(&guardado), sizeof guardado);
  const std::string imagenNueva(reinterpret_cast<const char*>(&nuevo), sizeof nuevo);

  // Already there: true from the look-up, nothing written, the stored record in hand.
  gLlamadas.clear();
  gGuion.assign({{0, imagenGuardada}});
  EXPECT_TRUE(control.mInsertarRegistro(nuevo));
  EXPECT_EQ(Operaciones(), (std::vector<std::uint16_t>{5}));
  // Unlike mGetEq, which pads its argument with blanks, this look-up sends the field's 20 bytes
  // unchanged, zeros included.
  EXPECT_EQ(gLlamadas[0].clave, std::string("METRICA.EXE") + std::string(9, '\0'))
      << "the stored name is looked up as it is";
  const auto enMano = control.mObtenerRegistro();
  EXPECT_EQ(std::memcmp(&enMano, &guardado, sizeof guardado), 0);

  // Absent: inserted from the caller's record.
  gLlamadas.clear();
  gGuion.assign({{4, ""}, {0, ""}});
  EXPECT_TRUE(control.mInsertarRegistro(nuevo));
  ASSERT_EQ(Operaciones(), (std::vector<std::uint16_t>{5, 2}));
  // The control still holds guardado from the step before, so this shows that the insert sends the
  // record passed in and not the one in hand.
  EXPECT_EQ(gLlamadas[1].datos, imagenNueva);
  EXPECT_EQ(control.mObtenerEstado(), 0);

  // Delete of an absent program: false, no delete.
  gLlamadas.clear();
  gGuion.assign({{4, ""}});
  EXPECT_FALSE(control.mEliminarRegistro(nuevo));
  EXPECT_EQ(control.mObtenerEstado(), 4);
  EXPECT_EQ(Operaciones(), (std::vector<std::uint16_t>{5}));

  // Delete of a present one: deleted with the caller's record as data.
  gLlamadas.clear();
  // The look-up loads guardado into the control first; the delete must nevertheless send nuevo.
  gGuion.assign({{0, imagenGuardada}, {0, ""}});
  EXPECT_TRUE(control.mEliminarRegistro(nuevo));
  ASSERT_EQ(Operaciones(), (std::vector<std::uint16_t>{5, 4}));
  EXPECT_EQ(gLlamadas[1].datos, imagenNueva);
}

TEST_F(LlamadasTest, FechaDePaqueteTalComoEsta) {
  TControlMetrica control(false);
  // Builds a whole record image whose eight bytes from the start of FechaActPaqteAnio are the
  // given text, so ocho must have at least eight characters.
  auto primero = [](const std::string& ocho) {
    TRegistroControlMetrica r = Registro("A");
    std::memcpy(r.FechaActPaqteAnio, ocho.data(), 8);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
  };
  gGuion.assign({{9, ""}});
  // Status 9 gives an empty string. That differs from a record whose date is eight zeros or eight
  // blanks, which comes back as eight characters with no trimming or checking.
  EXPECT_EQ(control.mObtenerFechaActPaquete(), L"");
  EXPECT_EQ(control.mObtenerEstado(), 9);
  gGuion.assign({{0, primero(std::string(8, '\0'))}});
  EXPECT_EQ(control.mObtenerFechaActPaquete(), std::wstring(8, L'\0'));
  gGuion.assign({{0, primero(std::string(8, ' '))}});
  EXPECT_EQ(control.mObtenerFechaActPaquete(), std::wstring(8, L' '));
  gGuion.assign({{0, primero(" 2024 1x")}});
  EXPECT_EQ(control.mObtenerFechaActPaquete(), L" 2024 1x");
}

}  // namespace
