/*
 * Converts between date text, day numbers and calendar parts: DesdeTexto stores a single day
 * number, and the getters work their part out from it again at each call, through the Paquete
 * functions.
 */
#include "metricas/fecha/fecha.h"

#include <chrono>

#include "metricas/fecha/paquetefecha.h"

namespace Metricas::Fecha {

namespace Pq = Paquete;

bool TFecha::DesdeTexto(std::wstring_view texto) {
  const std::wstring_view formato = FormatoFecha;
  // Longer text is cut at ten characters. Shorter text fails the size match in LeerConFormato, so
  // it reads as day 1 of the default month and year.
  const std::wstring_view tomado = texto.substr(0, formato.size());
  Pq::TDMA leida;
  if (!Pq::LeerConFormato(formato, tomado, leida)) return false;
  const std::int32_t valor = Pq::DMAaDia(leida.Dia, leida.Mes, leida.Anio, Pq::BaseAnioDosDigitos);
  if (valor == Pq::FechaInvalida) return false;
  fValor = valor;
  return true;
}

int TFecha::Anio() const { return Pq::DiaADMA(fValor).Anio; }

int TFecha::Mes() const { return Pq::DiaADMA(fValor).Mes; }

int TFecha::Dia() const { return Pq::DiaADMA(fValor).Dia; }

std::wstring TFecha::AnioTexto() const { return Pq::FormatearDia(FormatoAnio, fValor); }

std::wstring TFecha::MesTexto() const { return Pq::FormatearDia(FormatoMes, fValor); }

std::wstring TFecha::DiaTexto() const { return Pq::FormatearDia(FormatoDia, fValor); }

void InicializarFecha() { Pq::AnotarDefectosLectura(); }

std::wstring FechaActualTexto(const std::wstring& formato) {
  return Pq::FormatearConFormato(formato, Pq::FechaLocalActual());
}

TFecha FechaHoy() {
  TFecha hoy;
  hoy.DesdeTexto(FechaActualTexto(FormatoFecha));
  return hoy;
}

int DiaSemana(std::int32_t valor) {
  using namespace std::chrono;
  // Chrono counts from 1970, so the offset comes off first; day 0, 1 January 1600, gives 6, a
  // Saturday.
  const sys_days dia{days{static_cast<long long>(valor) - Pq::DiaEpoca1970}};
  return static_cast<int>(weekday{dia}.c_encoding());
}

}  // namespace Metricas::Fecha
