/*
 * Judges one control-file record against today: whether a run starts its program, why not, and on
 * which later day it would. Evaluar takes today's decision, checks the file, searches ahead with
 * BuscarProxima, draws the grid on a copy of the record and calls Avisar last, since the warnings
 * read the next day, folder and file result already stored in the TEstado. A record of another
 * line returns before the file check and the later steps. The remaining functions turn stored
 * fields into printable text and read typed dates.
 */
#include "tools/tarvik_estado/estado.h"

#include <algorithm>
#include <cwchar>

#include "metricas/utilidades/metodos/metodos.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;
using Scheduling::TDecision;

// Adds to the day number with no range check, so callers keep the index in bounds: BuscarProxima
// tests DiaMaximo and the grid asks DiasEnRejilla.
TFecha MasDias(TFecha fecha, int dias) {
  fecha.fValor += dias;
  return fecha;
}

// Characters that would print nothing, move the cursor or break a table's columns.
bool Invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xD800 && c < 0xE000);
}

std::wstring Visible(const std::wstring& texto) {
  std::wstring visible;
  visible.reserve(texto.size());
  for (const wchar_t c : texto) {
    // A signed 16-bit wchar_t would be sign-extended by the cast, and a character such as 0xFEFF
    // would then miss its range in Invisible; the mask keeps the low 16 bits.
    const auto codigo = static_cast<char32_t>(c) & (sizeof(wchar_t) == 2 ? 0xFFFF : 0xFFFFFFFF);
    if (!Invisible(codigo)) {
      visible += c;
      continue;
    }
    wchar_t escape[8];
    std::swprintf(escape, 8, codigo < 0x100 ? L"\\x%02x" : L"\\u%04x", static_cast<unsigned>(codigo));
    visible += escape;
  }
  return visible;
}

// The eight stored bytes of a date triplet, year first.
std::string Guardado(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]) {
  std::string bytes(anio, 4);
  bytes.append(mes, 2).append(dia, 2);
  return bytes;
}

std::wstring GuardadoVisible(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]) {
  return Visible(Metodos::DesdeAnsi(Guardado(anio, mes, dia)));
}

struct TBusqueda {
  std::optional<TFecha> proxima;
  std::wstring nunca;
};

// The first day from today the decision says "start". The search ends early where the
// decision can no longer change: the end date reached, a kind "01" already sent, a period
// that is no number, a week of days not one of which is named.
TBusqueda BuscarProxima(const TRegistroControlMetrica& registro, const TContexto& contexto,
                        const std::wstring& ruta) {
  const TIdioma idioma = contexto.idioma;
  int semana = 0;
  for (int i = 0; i < DiasBusqueda && contexto.hoy.Valor() + i <= Metricas::Fecha::DiaMaximo; ++i) {
    const TFecha dia = MasDias(contexto.hoy, i);
    switch (Scheduling::Decidir(registro, dia, ruta)) {
      case TDecision::Toca:
        return {dia, {}};
      // On the first step the end date has already passed today; on a later step it arrives before
      // any due day was found. The two cases get different reasons, and an end date that cannot be
      // read gets a third, having no date to quote.
      case TDecision::Vencida: {
        const auto fin = Scheduling::LeerFecha(registro.FechaFinEnvioAnio, registro.FechaFinEnvioMes,
                                               registro.FechaFinEnvioDia);
        if (!fin) return {{}, Texto(idioma, TClave::NuncaFinIlegible)};
        if (i == 0) return {{}, Texto(idioma, TClave::NuncaVencida, {TextoFecha(*fin)})};
        return {{}, Texto(idioma, TClave::NuncaTerminaAntes, {TextoFecha(*fin)})};
      }
      case TDecision::YaEnviada:
        return {{}, Texto(idioma, TClave::NuncaEnviada)};
      case TDecision::NoMeToca:
        // With a readable period a later day may still be due, so the search goes on.
        if (!Scheduling::LeerPeriodicidad(Metodos::DesdeAnsi(registro.Periodicidad, sizeof registro.Periodicidad)))
          return {{}, Texto(idioma, TClave::NuncaPeriodoNoNumero)};
        break;
      case TDecision::NoEsMiDia:
        // Seven such days in a row have tried each day of the week once. The continue skips the
        // reset below, which any other outcome reaches, so only consecutive days count.
        if (++semana == 7) return {{}, Texto(idioma, TClave::NuncaSinDia)};
        continue;
      default:
        break;
    }
    semana = 0;
  }
  // 3660 / 366 gives the 10 years quoted in the reason.
  return {{}, Texto(idioma, TClave::NuncaEnAnios, {std::to_wstring(DiasBusqueda / 366)})};
}

void Avisar(TEstado& estado, const TContexto& contexto) {
  const TRegistroControlMetrica& r = estado.registro;
  const TIdioma idioma = contexto.idioma;
  if (!Scheduling::LeerFecha(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia))
    estado.avisos.push_back(Texto(idioma, TClave::AvisoFinIlegible,
                                  {GuardadoVisible(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia)}));
  const auto envio = Scheduling::LeerFecha(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia);
  if (Scheduling::UltimoEnvioAnotado(r) && !envio)
    estado.avisos.push_back(Texto(idioma, TClave::AvisoEnvioIlegible,
                                  {GuardadoVisible(r.FechaUltEnvioAnio, r.FechaUltEnvioMes, r.FechaUltEnvioDia)}));
  // A last send later than today, say 2024-06-01 seen on 2024-05-10. The longer warning, with
  // period and next day, needs kind "02", a readable period and a next day after today; otherwise
  // only the date is quoted.
  if (envio && envio->Valor() > contexto.hoy.Valor()) {
    const auto dias = Scheduling::LeerPeriodicidad(Metodos::DesdeAnsi(r.Periodicidad, sizeof r.Periodicidad));
    if (std::string(r.TipoPeriodicidad, 2) == "02" && dias && estado.proxima &&
        estado.proxima->Valor() > contexto.hoy.Valor())
      estado.avisos.push_back(Texto(idioma, TClave::AvisoEnvioFuturoEspera,
                                    {TextoFecha(*envio), std::to_wstring(*dias), TextoFecha(*estado.proxima)}));
    else
      estado.avisos.push_back(Texto(idioma, TClave::AvisoEnvioFuturo, {TextoFecha(*envio)}));
  }
  // A blank package date is normal and gives no warning; only stored characters that form no date
  // do.
  if (!Metodos::EsVacio(Guardado(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia)) &&
      !Scheduling::LeerFecha(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia))
    estado.avisos.push_back(Texto(idioma, TClave::AvisoPaqueteIlegible,
                                  {GuardadoVisible(r.FechaActPaqteAnio, r.FechaActPaqteMes, r.FechaActPaqteDia)}));
  // A program that will be due but cannot start.
  if (!estado.proxima) return;
  // The name is checked first because Evaluar never looks for a file whose name leaves the folder.
  // An empty archivoExiste does not compare equal to false, so a file that was not looked for
  // gives no warning.
  const std::wstring nombre = Scheduling::NombrePrograma(r);
  if (!Scheduling::NombreDentroDeCarpeta(nombre))
    estado.avisos.push_back(Texto(idioma, TClave::AvisoNombreFuera));
  else if (estado.archivoExiste == false)
    estado.avisos.push_back(Texto(idioma, TClave::AvisoFaltaArchivo, {estado.carpeta + nombre}));
}

}  // namespace

TEstado Evaluar(const TRegistroControlMetrica& registro, const TContexto& contexto) {
  TEstado estado;
  estado.registro = registro;
  const std::wstring campo = Scheduling::CampoPrograma(registro);
  estado.linea = Scheduling::LineaDelPrograma(campo);
  // A line given by the caller wins; without one the record is judged in its own line.
  const std::wstring ruta = contexto.rutaParametro.empty() ? estado.linea : contexto.rutaParametro;
  estado.decision = Scheduling::Decidir(registro, contexto.hoy, ruta);
  if (estado.decision == TDecision::OtraLinea) {
    estado.motivo = Texto(contexto.idioma, TClave::MotivoOtraLinea);
    return estado;
  }

  const std::wstring nombre = Scheduling::NombrePrograma(registro);
  const bool dentro = Scheduling::NombreDentroDeCarpeta(nombre);
  estado.carpeta = Scheduling::CarpetaDelPrograma(registro, contexto.rutaPadre, contexto.rutaPrograma);
  if (dentro && !estado.carpeta.empty() && contexto.existeArchivo)
    estado.archivoExiste = contexto.existeArchivo(estado.carpeta + nombre);
  // An empty optional differs from false, so a file that could not be looked for counts as
  // startable. Only a confirmed absence blocks the start.
  const bool puedeIniciar = dentro && estado.archivoExiste != false;

  // The decision's own reason comes first: a bad name or a missing file is reported only on a day
  // the program is due.
  if (estado.decision != TDecision::Toca) {
    estado.motivo = Metodos::Recortar(Scheduling::MensajeDecision(estado.decision, L""));
    estado.mensaje = Scheduling::NumeroMensaje(estado.decision);
  } else if (!dentro) {
    estado.motivo = Texto(contexto.idioma, TClave::MotivoNombreFuera);
    estado.mensaje = 7;
  } else if (!puedeIniciar) {
    estado.motivo = Texto(contexto.idioma, TClave::MotivoFaltaArchivo);
    estado.mensaje = 7;
  } else {
    estado.iniciaHoy = true;
  }

  const TBusqueda busqueda = BuscarProxima(registro, contexto, ruta);
  estado.proxima = busqueda.proxima;
  estado.nunca = busqueda.nunca;

  // Each 'x' stamps its day as the last send on the copy, so the following days are decided from
  // it. A '!' stamps nothing, because no start took place. The caller's record and estado.registro
  // stay as they were.
  TRegistroControlMetrica simulado = registro;
  for (int i = 0; contexto.conRejilla && i < DiasEnRejilla(contexto.hoy); ++i) {
    const TFecha dia = MasDias(contexto.hoy, i);
    if (Scheduling::Decidir(simulado, dia, ruta) != TDecision::Toca) {
      estado.rejilla += L'.';
    } else if (!puedeIniciar) {
      estado.rejilla += L'!';
    } else {
      estado.rejilla += L'x';
      Metricas::Types::RegistroControlMetrica::EscribirFecha(dia, simulado.FechaUltEnvioAnio, simulado.FechaUltEnvioMes,
                                                             simulado.FechaUltEnvioDia);
    }
  }
  Avisar(estado, contexto);
  return estado;
}

int DiasEnRejilla(const TFecha& hoy) {
  // Both ends count, hence the + 1: on the last date itself the grid has 1 day, three days before
  // it 4, and from 13 days before it or earlier the full 14.
  return static_cast<int>(std::min<std::int32_t>(DiasRejilla, Metricas::Fecha::DiaMaximo - hoy.Valor() + 1));
}

std::wstring TextoFecha(const TFecha& fecha) {
  return fecha.AnioTexto() + L"-" + fecha.MesTexto() + L"-" + fecha.DiaTexto();
}

std::optional<TFecha> LeerFechaIso(const std::wstring& texto) {
  if (texto.size() != 10 || texto[4] != L'-' || texto[7] != L'-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (texto[i] < L'0' || texto[i] > L'9') return std::nullopt;
  TFecha fecha;
  // DesdeTexto is handed month/day/year, so "2024-03-09" goes in as "03/09/2024". The checks above
  // settle only the shape; whether the day exists in the calendar is left to this call.
  if (!fecha.DesdeTexto(texto.substr(5, 2) + L"/" + texto.substr(8, 2) + L"/" + texto.substr(0, 4)))
    return std::nullopt;
  return fecha;
}

std::wstring MostrarFecha(const char (&anio)[4], const char (&mes)[2], const char (&dia)[2]) {
  if (const auto fecha = Scheduling::LeerFecha(anio, mes, dia)) return TextoFecha(*fecha);
  if (Metodos::EsVacio(Guardado(anio, mes, dia))) return L"-";
  return L"!" + GuardadoVisible(anio, mes, dia);
}

std::wstring MostrarTexto(const std::wstring& texto) {
  // Only the fill is trimmed: any other control character is part of what is stored.
  const std::size_t inicio = texto.find_first_not_of(std::wstring(L" \0", 2));
  // The explicit length 2 keeps the zero character in the set, which a plain literal would lose.
  // For two blanks, "AB" and two zeros, inicio is 2 and the last kept index 3, so the length is 3
  // + 1 - 2 = 2.
  const std::wstring relleno = inicio == std::wstring::npos ? L"" : texto.substr(inicio, texto.find_last_not_of(std::wstring(L" \0", 2)) + 1 - inicio);
  const std::wstring visible = Visible(relleno);
  return visible.empty() ? L"-" : visible;
}

std::wstring Escapado(const std::wstring& texto) { return Visible(texto); }

std::wstring MostrarCampo(const char* campo, std::size_t ancho) { return MostrarTexto(Metodos::DesdeAnsi(campo, ancho)); }

std::wstring Crudo(const char* campo, std::size_t ancho) { return Metodos::DesdeAnsi(campo, ancho); }

}  // namespace Tarvik::Estado
