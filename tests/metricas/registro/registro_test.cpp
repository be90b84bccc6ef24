/*
 * Pins the byte layout of the creation specification and of the control record, so that a change
 * in field order, size or padding shows up here.
 */
#include <gtest/gtest.h>

#include <array>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"

namespace {

using namespace Metricas::Types::RegistroControlMetrica;

TEST(EspecificacionCreacion, IsTheThirtyTwoPublishedBytes) {
  unsigned char especificacion[LongitudEspecificacion];
  // Filled beforehand so that a byte the function fails to write shows as 0xEE and not as a chance
  // zero.
  std::fill(std::begin(especificacion), std::end(especificacion), 0xEE);
  LlenarEspecificacionCreacion(especificacion, LongitudRegistro);
  const std::array<unsigned char, 32> esperado = {
      0x5F, 0x04, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x14, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(especificacion[i], esperado[i]) << "byte " << i;
}

TEST(RegistroControlMetrica, FillerFourEndsAtTheLastByte) {
  TRegistroControlMetrica registro{};
  const auto* inicio = reinterpret_cast<const char*>(&registro);
  EXPECT_EQ(registro.Filler4 + sizeof registro.Filler4, inicio + LongitudRegistro);
}

}  // namespace
