/*
 * Prepares what goes into the control record and its file, all of it as fixed-width bytes: dates
 * and key are text without a terminator, and the creation block is made of 16-bit numbers.
 */
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"

#include <cstring>
#include <string>

#include "metricas/utilidades/metodos/metodos.h"

namespace Metricas::Types::RegistroControlMetrica {

namespace {
// Stores the low byte first whatever the host's byte order: 1119 (0x045F) becomes 5F 04.
void Poner16(unsigned char* destino, unsigned short valor) {
  destino[0] = static_cast<unsigned char>(valor & 0xFF);
  destino[1] = static_cast<unsigned char>(valor >> 8);
}
}  // namespace

void EscribirFecha(const Metricas::Fecha::TFecha& fecha, Pkd4& anio, Pkd2& mes, Pkd2& dia) {
  namespace Metodos = Metricas::Utilidades::Metodos;
  // The fields arrive by reference, so sizeof gives each field's own width and a longer text is
  // cut there.
  Metodos::LlenarCampo(anio, Metodos::AAnsi(fecha.AnioTexto()), sizeof anio);
  Metodos::LlenarCampo(mes, Metodos::AAnsi(fecha.MesTexto()), sizeof mes);
  Metodos::LlenarCampo(dia, Metodos::AAnsi(fecha.DiaTexto()), sizeof dia);
}

bool ProgramaEnBlanco(const TRegistroControlMetrica& registro) {
  // The length is passed because the key field carries no terminator.
  return Metricas::Utilidades::Metodos::EsVacio(std::string(registro.ProgramaMetrica, sizeof registro.ProgramaMetrica));
}

void LlenarEspecificacionCreacion(unsigned char (&especificacion)[LongitudEspecificacion],
                                  unsigned short longitudRegistro) {
  // Every byte not written below must stay zero.
  std::memset(especificacion, 0, sizeof especificacion);
  Poner16(especificacion + 0, longitudRegistro);
  Poner16(especificacion + 2, 4096);
  Poner16(especificacion + 4, 1);   // keys
  Poner16(especificacion + 10, 8);  // file flags: data compression
  Poner16(especificacion + 16, 1);  // key position, from 1
  Poner16(especificacion + 18, 20); // key length
  Poner16(especificacion + 20, 2);  // key flags: modifiable, unique, string, ascending
}

}  // namespace Metricas::Types::RegistroControlMetrica
