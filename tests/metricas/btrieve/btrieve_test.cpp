// The binding's status rules and its call: which statuses come back to the caller and which
// end the process (silently, exit status 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/variables/variables.h"

namespace {

using namespace Metricas::Utilidades::Btrieve;
namespace Variables = Metricas::Utilidades::Variables;

// The tolerance table as data: an operation range and the nonzero statuses it tolerates.
struct TFilaTabla {
  // Both ends of the range are included.
  std::uint16_t desde;
  std::uint16_t hasta;
  std::set<std::int32_t> tolerados;
  // When false, no status is fatal for these operations and the set stays empty; when true, each
  // nonzero status outside the set is fatal.
  bool otrosFatales;
};

// The rows follow one another from 0 to 400 without a gap or overlap, so loops over them visit
// each operation once. A new row must keep that, or some codes would go untested or get two
// expectations.
const std::vector<TFilaTabla>& Tabla() {
  static const std::vector<TFilaTabla> tabla = {
      {0, 0, {}, false},          // open: every status goes back
      {1, 1, {3, 20}, true},      // close
      {2, 2, {5}, true},          // insert
      {3, 3, {5, 10}, true},      // update
      {4, 4, {}, true},           // delete
      {5, 5, {4}, true},          // get equal
      {6, 13, {9}, true},         // next .. last
      {14, 14, {}, true},         // create
      {15, 21, {}, false},
      {22, 23, {4}, true},        // get position, get direct
      {24, 24, {9}, true},        // step next
      {25, 54, {}, false},
      {55, 55, {4}, true},        // key-only get equal
      {56, 63, {9}, true},        // key-only next .. last
      {64, 400, {}, false},
  };
  return tabla;
}

// The run from 1 to 120 covers the tolerated statuses and their neighbours; the others try
// negative numbers, values over a byte and both ends of the signed 16-bit range. Zero is left out
// because it is never fatal and is checked on its own.
std::vector<std::int32_t> EstadosDePrueba() {
  std::vector<std::int32_t> estados;
  for (std::int32_t e = 1; e <= 120; ++e) estados.push_back(e);
  for (std::int32_t e : {-1, -32768, 255, 1000, 2012, 32767}) estados.push_back(e);
  return estados;
}

// The module code is a global that changes the rules, so it is saved and put back around each test
// to keep one test from altering the next.
class ConModulo : public ::testing::Test {
 protected:
  void SetUp() override { anterior_ = Variables::CodigoModulo; }
  void TearDown() override { Variables::CodigoModulo = anterior_; }
  std::wstring anterior_;
};

using EsErrorFatalTest = ConModulo;

TEST_F(EsErrorFatalTest, TablaPorOperacionParaElModuloDelSistema) {
  // None of these is exactly QXL or PQJ: they differ in case, in a trailing blank or in length.
  // The table must hold for all of them, so the comparison of the code has to be exact.
  for (const std::wstring codigo : {L"KZQ", L"", L"qxl", L"Pqj", L"QXL ", L"QX"}) {
    Variables::CodigoModulo = codigo;
    for (const auto& fila : Tabla()) {
      for (std::uint32_t op = fila.desde; op <= fila.hasta; ++op) {
        EXPECT_FALSE(EsErrorFatal(0, static_cast<std::uint16_t>(op))) << "op " << op;
        for (std::int32_t estado : EstadosDePrueba()) {
          // For example, insert tolerates 5, so 5 is not fatal and 4 is; for open otrosFatales is
          // false, so nothing is.
          const bool esperado = fila.otrosFatales && fila.tolerados.count(estado) == 0;
          EXPECT_EQ(EsErrorFatal(estado, static_cast<std::uint16_t>(op)), esperado)
              << "module '" << std::string(codigo.begin(), codigo.end()) << "' op " << op
              << " status " << estado;
        }
      }
    }
  }
  Variables::CodigoModulo = L"KZQ";
  // The highest operation code lies far beyond the last row and still follows its rule that every
  // status goes back.
  EXPECT_FALSE(EsErrorFatal(7, 65535));
}

TEST_F(EsErrorFatalTest, ReglaDelCodigoDeModuloSoloParaInsertarActualizarEliminar) {
  // One set serves the three operations and takes the place of their table rows. A delete answered
  // with 5 is fatal under the table but comes back under these module codes.
  const std::set<std::int32_t> tolerados = {5, 8, 10, 77, 78, 80, 81, 82, 84, 85};
  for (const std::wstring codigo : {L"QXL", L"PQJ"}) {
    Variables::CodigoModulo = codigo;
    for (std::uint16_t op : {BInsertar, BActualizar, BEliminar}) {
      EXPECT_FALSE(EsErrorFatal(0, op));
      for (std::int32_t estado : EstadosDePrueba()) {
        EXPECT_EQ(EsErrorFatal(estado, op), tolerados.count(estado) == 0)
            << "op " << op << " status " << estado;
      }
    }
    // Outside codes 2 to 4 the table stands.
    for (const auto& fila : Tabla()) {
      for (std::uint32_t op = fila.desde; op <= fila.hasta; ++op) {
        if (op >= 2 && op <= 4) continue;
        for (std::int32_t estado : EstadosDePrueba()) {
          EXPECT_EQ(EsErrorFatal(estado, static_cast<std::uint16_t>(op)),
                    fila.otrosFatales && fila.tolerados.count(estado) == 0)
              << "op " << op << " status " << estado;
        }
      }
    }
  }
}

TEST_F(EsErrorFatalTest, CasosSenalados) {
  struct TCaso {
    const wchar_t* modulo;
    std::uint16_t op;
    std::int32_t estado;
    bool fatal;
  };
  // These pairs are written out by hand, so they still hold the rules in place if the table above
  // is edited wrongly. Status 84 on a delete shows the contrast: it comes back for QXL and is
  // fatal for qxl and KZQ.
  const TCaso casos[] = {
      {L"KZQ", BCerrar, 2, true},          {L"KZQ", BObtenerIgual, 9, true},
      {L"KZQ", BObtenerSiguiente, 4, true}, {L"KZQ", BObtenerPrimero, 9, false},
      {L"KZQ", BAbrir, 12, false},          {L"KZQ", 26, 2, false},
      {L"QXL", BEliminar, 84, false},       {L"QXL", BInsertar, 4, true},
      {L"QXL", BObtenerSiguiente, 9, false}, {L"QXL", BActualizar, 10, false},
      {L"PQJ", BInsertar, 77, false},       {L"qxl", BEliminar, 84, true},
      {L"Pqj", BInsertar, 77, true},        {L"KZQ", BEliminar, 84, true},
  };
  for (const auto& caso : casos) {
    Variables::CodigoModulo = caso.modulo;
    EXPECT_EQ(EsErrorFatal(caso.estado, caso.op), caso.fatal)
        << "op " << caso.op << " status " << caso.estado;
  }
}

// A stand-in for the client library's entry: records what it was given, answers as told.
struct TLlamadaVista {
  std::uint16_t operacion;
  void* bloque;
  void* datos;
  std::uint32_t longitudEntrada;
  void* clave;
  std::uint8_t longitudClave;
  std::int8_t numeroClave;
};
// The entry is a plain function pointer and cannot carry state, so what it saw and what it should
// answer live in globals that SetUp resets.
std::vector<TLlamadaVista> gVistas;
int gRespuesta = 0;
std::uint32_t gLongitudDevuelta = 0;

int EntradaFalsa(std::uint16_t op, void* bloque, void* datos, std::uint32_t* longitud,
                 void* clave, std::uint8_t longitudClave, std::int8_t numeroClave) {
  // The incoming length is recorded before the next line overwrites it through the same pointer.
  gVistas.push_back({op, bloque, datos, *longitud, clave, longitudClave, numeroClave});
  *longitud = gLongitudDevuelta;
  return gRespuesta;
}

class LlamarBtrieveTest : public ConModulo {
 protected:
  void SetUp() override {
    // The base must run first, so that the code it saves is the earlier one and not the KZQ set
    // below.
    ConModulo::SetUp();
    Variables::CodigoModulo = L"KZQ";
    gVistas.clear();
    gRespuesta = 0;
    gLongitudDevuelta = 1119;
    FijarPuntoEntrada(&EntradaFalsa);
  }
  void TearDown() override {
    // The false entry is dropped after each test, so a later one cannot call it by accident.
    FinalizarBtrieve();
    ConModulo::TearDown();
  }
  std::int32_t Llamar(std::uint16_t op, int respuesta) {
    gRespuesta = respuesta;
    // The length is set afresh for each call, since the entry writes its own value back into it.
    std::uint32_t longitud = 1119;
    return LlamarBtrieve(op, bloque_, datos_, longitud, clave_, 0);
  }
  bposblock bloque_ = {};
  char datos_[1119] = {};
  char clave_[100] = {};
};

TEST_F(LlamarBtrieveTest, PasaLosArgumentosConLongitudDeClave255) {
  std::uint32_t longitud = 1119;
  gLongitudDevuelta = 1000;
  EXPECT_EQ(LlamarBtrieve(BObtenerIgual, bloque_, datos_, longitud, clave_, 3), 0);
  ASSERT_EQ(gVistas.size(), 1u);
  const auto& vista = gVistas[0];
  EXPECT_EQ(vista.operacion, BObtenerIgual);
  EXPECT_EQ(vista.bloque, static_cast<void*>(bloque_));
  EXPECT_EQ(vista.datos, static_cast<void*>(datos_));
  EXPECT_EQ(vista.longitudEntrada, 1119u);
  EXPECT_EQ(vista.clave, static_cast<void*>(clave_));
  // LlamarBtrieve takes no key length from its caller, so 255 is what the entry receives whatever
  // the size of the key buffer.
  EXPECT_EQ(vista.longitudClave, 255);
  EXPECT_EQ(vista.numeroClave, 3);
  EXPECT_EQ(longitud, 1000u) << "the data length is passed by reference";
}

TEST_F(LlamarBtrieveTest, DevuelveLosEstadosTolerados) {
  struct TCaso {
    std::uint16_t op;
    int respuesta;
    std::int32_t esperado;
  };
  // In the last rows the high bits are dropped before the status is judged: 0x30005 leaves 5,
  // which insert tolerates, and 0x10000 leaves 0, a success. 0x8000 becomes -32768, which open
  // hands back like any other status.
  const TCaso casos[] = {
      {BAbrir, 0, 0},       {BAbrir, 12, 12},          {BAbrir, 11, 11},
      {BAbrir, 94, 94},     {BCerrar, 3, 3},           {BCerrar, 20, 20},
      {BInsertar, 5, 5},    {BActualizar, 5, 5},       {BActualizar, 10, 10},
      {BObtenerIgual, 4, 4}, {BObtenerPrimero, 9, 9},   {BObtenerSiguiente, 9, 9},
      {26, 2, 2},           {BEliminar, 0, 0},         {BCrear, 0, 0},
      // Only the low 16 bits are the status, read with their sign.
      {BAbrir, 0xFFFF, -1}, {BInsertar, 0x30005, 5},   {BCrear, 0x10000, 0},
      {BAbrir, 0x8000, -32768},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Llamar(caso.op, caso.respuesta), caso.esperado)
        << "op " << caso.op << " answer " << caso.respuesta;
  }
  // Each case must have reached the entry exactly once, with no retry and no answer made up on the
  // way.
  EXPECT_EQ(gVistas.size(), std::size(casos));
}

using LlamarBtrieveDeathTest = LlamarBtrieveTest;

TEST_F(LlamarBtrieveDeathTest, UnEstadoFatalTerminaConCeroSinMensaje) {
  struct TCaso {
    std::uint16_t op;
    int respuesta;
  };
  // 0x10009 keeps only 9 after the cut to 16 bits, and 9 is not tolerated for an update.
  const TCaso casos[] = {
      {BCerrar, 2},         {BObtenerIgual, 9}, {BObtenerSiguiente, 4}, {BCrear, 1},
      {BEliminar, 84},      {BInsertar, 4},     {BActualizar, 0x10009}, {BObtenerPrimero, 4},
  };
  for (const auto& caso : casos) {
    // The statement runs in a child process, so the test itself survives the exit. If the call did
    // return, the text on stderr and exit code 1 would each break the expectation of code 0 with
    // empty output.
    EXPECT_EXIT(
        {
          Llamar(caso.op, caso.respuesta);
          std::fputs("came back", stderr);
          std::exit(1);
        },
        ::testing::ExitedWithCode(0), "^$")
        << "op " << caso.op << " answer " << caso.respuesta;
  }
}

// The code changes between calls while the entry stays bound, so the rule has to be read at each
// call and not stored when the entry is set.
TEST_F(LlamarBtrieveDeathTest, LaReglaDelModuloCambiaQueTermina) {
  Variables::CodigoModulo = L"QXL";
  EXPECT_EQ(Llamar(BEliminar, 84), 84);
  EXPECT_EXIT(Llamar(BInsertar, 4), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(Llamar(BObtenerSiguiente, 9), 9);
  Variables::CodigoModulo = L"qxl";
  EXPECT_EXIT(Llamar(BEliminar, 84), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(LlamarBtrieveDeathTest, SinBibliotecaEnlazadaElGestorCuentaComoInactivo) {
  FinalizarBtrieve();
  EXPECT_FALSE(InicializarBtrieve());
  std::uint32_t longitud = 1119;
  // BInactivo goes through the same rules as an answer from the store: open hands back any status
  // and close tolerates this one, but a get first ends the process.
  EXPECT_EQ(LlamarBtrieve(BAbrir, bloque_, datos_, longitud, clave_, 0), BInactivo);
  EXPECT_EQ(LlamarBtrieve(BCerrar, bloque_, datos_, longitud, clave_, 0), BInactivo);
  EXPECT_EXIT(LlamarBtrieve(BObtenerPrimero, bloque_, datos_, longitud, clave_, 0),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_TRUE(gVistas.empty());
}

}  // namespace
