#include "scheduling/ejecutar_metricas.h"

#include "metricas/archivocontrol/archivocontrol.h"
#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/aplicacion/aplicacion.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"
#include "scheduling/decision.h"

namespace Scheduling {

using Metricas::ArchivoControl::TControlMetrica;
using Metricas::Fecha::TFecha;
using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;
using namespace Metricas::Utilidades::Metodos;
using namespace Metricas::Utilidades::Variables;
namespace Aplicacion = Metricas::Utilidades::Aplicacion;

namespace {

void Mostrar(const std::wstring& texto) {
  if (ModoQA) Aplicacion::MostrarMensaje(texto);
}

void Lanzar(TControlMetrica& control, const TRegistroControlMetrica& registro,
            const std::wstring& argumentos) {
  const std::wstring carpeta = CarpetaDelPrograma(registro, RutaPadre, RutaPrograma);
  const std::wstring nombre = NombrePrograma(registro);
  Mostrar(MensajeEjecutando(carpeta, nombre));

  // A name that would reach outside its folder is never started.
  if (!NombreDentroDeCarpeta(nombre) || ArchivoEnUso(carpeta + nombre)) {
    Mostrar(MensajeErrorEjecutar(nombre));
    return;
  }
  if (EjecutarPrograma(carpeta, nombre, TextoArgumentos(RutaParametro, argumentos), true))
    control.mActualziarFechaEnvioMetrica();
  else
    Mostrar(MensajeErrorEjecutar(nombre));
}

void ManejarRegistro(TControlMetrica& control, const TFecha& hoy, const std::wstring& argumentos) {
  const TRegistroControlMetrica registro = control.mObtenerRegistro();
  const TDecision decision = Decidir(registro, hoy, RutaParametro);
  if (decision == TDecision::OtraLinea) return;
  if (decision == TDecision::Toca) {
    Lanzar(control, registro, argumentos);
    return;
  }
  // The message is built only when it is shown: the pass decides every record.
  if (ModoQA) Mostrar(MensajeDecision(decision, CampoPrograma(registro)));
}

}  // namespace

void EjecutarMetricas(const std::wstring& argumentos) {
  TControlMetrica control(false);
  if (control.mObtenerEstado() != 0 || !control.mIrAlPrimero()) return;

  // Today is fixed for the whole pass, read the same way the stamps write it.
  const TFecha hoy = Metricas::Fecha::FechaHoy();
  do {
    ManejarRegistro(control, hoy, argumentos);
  } while (control.mSiguiente());
}

}  // namespace Scheduling
