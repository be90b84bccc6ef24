/*
 * Works out whether a control record's metric program is due, and builds the names, folders,
 * arguments and messages that go with the answer. Decidir tests product line, end date, last send
 * and weekday in that order, and the first test that fails settles the result. Fields are
 * fixed-width bytes: plain ASCII is widened on the stack, and anything else goes through the code
 * page conversion.
 */
#include "scheduling/decision.h"

#include <cstring>
#include <string_view>

#include "metricas/fecha/paquetefecha.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace Scheduling {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;

constexpr wchar_t LetrasSemana[] = L"DLMXJVS";  // Sunday first

// N comes from the array type, so the whole field is read without needing a terminator. The fill
// stays in the result, and callers that want it gone must trim.
template <std::size_t N>
std::wstring Texto(const char (&campo)[N]) {
  return Metodos::DesdeAnsi(campo, N);
}

// Whether a field is plain ASCII, whose bytes are the same characters in every ANSI code page;
// its text, as Texto would give it, is then in `ancho`. The pass reads fields of every record,
// and this spares it a heap allocation for each (under Wine, each takes the heap's lock).
template <std::size_t N>
bool AsciiEn(const char (&campo)[N], wchar_t* ancho) {
  // ancho needs room for N characters. On false it may already be partly written, so its contents
  // must not be used.
  for (std::size_t i = 0; i < N; ++i) {
    const auto c = static_cast<unsigned char>(campo[i]);
    if (c >= 0x80) return false;
    ancho[i] = static_cast<wchar_t>(c);
  }
  return true;
}

// The N + 1 leaves room for the literal's terminator, so a literal of the wrong length does not
// compile. The stored bytes must match exactly: a field holding "1 " is not "01".
template <std::size_t N>
bool Es(const char (&campo)[N], const char (&valor)[N + 1]) {
  return std::memcmp(campo, valor, N) == 0;
}

wchar_t MayusculaAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

// Tries every start position and folds both sides, ASCII letters only, so the result does not
// depend on the locale. An empty codigo would match any text.
bool ContieneSinMayusculas(std::wstring_view texto, std::wstring_view codigo) {
  if (codigo.size() > texto.size()) return false;
  for (std::size_t i = 0; i + codigo.size() <= texto.size(); ++i) {
    std::size_t j = 0;
    while (j < codigo.size() && MayusculaAscii(texto[i + j]) == MayusculaAscii(codigo[j])) ++j;
    if (j == codigo.size()) return true;
  }
  return false;
}

}  // namespace

std::optional<TFecha> LeerFecha(const char (&anio)[4], const char (&mes)[2],
                                const char (&dia)[2]) {
  // Laid out as mm/dd/yyyy: month at 0, day at 3, year at 6, slashes at 2 and 5. Year "2024",
  // month "03" and day "15" give "03/15/2024".
  wchar_t ancho[10];
  if (AsciiEn(mes, ancho) && AsciiEn(dia, ancho + 3) && AsciiEn(anio, ancho + 6)) {
    ancho[2] = ancho[5] = L'/';
    TFecha fecha;
    if (!fecha.DesdeTexto(std::wstring_view(ancho, 10))) return std::nullopt;
    return fecha;
  }
  // A byte that needs the code page: the fields as converted.
  std::wstring texto = Texto(mes);
  texto.reserve(texto.size() + 12);
  texto += L'/';
  texto += Texto(dia);
  texto += L'/';
  texto += Texto(anio);
  TFecha fecha;
  if (!fecha.DesdeTexto(texto)) return std::nullopt;
  return fecha;
}

// Joins the three fields so that one printable character in any of them counts as a recorded send,
// even when they form no valid date.
bool UltimoEnvioAnotado(const TRegistroControlMetrica& registro) {
  std::string fecha(registro.FechaUltEnvioDia, sizeof registro.FechaUltEnvioDia);
  fecha.append(registro.FechaUltEnvioMes, sizeof registro.FechaUltEnvioMes);
  fecha.append(registro.FechaUltEnvioAnio, sizeof registro.FechaUltEnvioAnio);
  return !Metodos::EsVacio(fecha);
}

int NumeroMensaje(TDecision decision) {
  switch (decision) {
    case TDecision::Vencida: return 1;
    case TDecision::YaEnviada: return 2;
    case TDecision::NoMeToca: return 3;
    case TDecision::NoEsMiDia: return 4;
    case TDecision::YaEnviadaHoy: return 5;
    case TDecision::OtraLinea:
    case TDecision::Toca: break;
  }
  return 0;
}

TDecision Decidir(const TRegistroControlMetrica& registro, const TFecha& hoy,
                  const std::wstring& rutaParametro) {
  wchar_t ancho[sizeof registro.ProgramaMetrica];
  // Must outlive campo, which views this string when the field is not plain ASCII; a temporary
  // would leave the view dangling.
  std::wstring convertido;
  const std::wstring_view campo = AsciiEn(registro.ProgramaMetrica, ancho)
                                      ? std::wstring_view(ancho, sizeof registro.ProgramaMetrica)
                                      : std::wstring_view(convertido = CampoPrograma(registro));
  // Tested first, so a record of another line is skipped silently even if it has also expired.
  if (!EsProgramaDeLaLinea(campo, rutaParametro)) return TDecision::OtraLinea;

  // The end date itself is already too late: with an end date of the 15th, the last possible
  // launch is on the 14th.
  const std::optional<TFecha> fin =
      LeerFecha(registro.FechaFinEnvioAnio, registro.FechaFinEnvioMes, registro.FechaFinEnvioDia);
  // No end date to go by: the record is not started.
  if (!fin || hoy.Valor() >= fin->Valor()) return TDecision::Vencida;

  // Left as a lambda so that the last-send date is parsed only in the branches that compare it.
  const auto ultimo = [&registro] {
    return LeerFecha(registro.FechaUltEnvioAnio, registro.FechaUltEnvioMes,
                     registro.FechaUltEnvioDia);
  };

  // Without a recorded send, kinds "01" and "02" are due at once, and the number of days is not
  // even read.
  if (UltimoEnvioAnotado(registro)) {
    if (Es(registro.TipoPeriodicidad, "01")) return TDecision::YaEnviada;
    if (Es(registro.TipoPeriodicidad, "02")) {
      const std::optional<std::int32_t> dias = LeerPeriodicidad(Texto(registro.Periodicidad));
      if (!dias) return TDecision::NoMeToca;
      // An unreadable last send counts as long ago.
      const std::optional<TFecha> envio = ultimo();
      // Widened to 64 bits so that subtracting two day numbers cannot overflow. With 7 days and a
      // send on day 100, day 106 gives 6 and is too early, while day 107 gives 7 and is due.
      if (envio && std::int64_t{hoy.Valor()} - envio->Valor() < *dias) {
        return TDecision::NoMeToca;
      }
    }
  }

  if (Es(registro.TipoPeriodicidad, "03")) {
    const std::wstring periodicidad = Metodos::Recortar(Texto(registro.Periodicidad));
    // The field is a set of day letters: "LXV" stands for Monday, Wednesday and Friday. The search
    // is case-sensitive, so a lowercase letter does not match.
    if (periodicidad.find(LetraDiaSemana(hoy)) == std::wstring::npos) {
      return TDecision::NoEsMiDia;
    }
    const std::optional<TFecha> envio = ultimo();
    // An unreadable or empty last send does not block the launch on a named day.
    if (envio && envio->Valor() == hoy.Valor()) return TDecision::YaEnviadaHoy;
  }
  // Also reached by a kind other than "01", "02" and "03", which is therefore due until its end
  // date.
  return TDecision::Toca;
}

bool EsProgramaDeLaLinea(std::wstring_view campoPrograma, const std::wstring& rutaParametro) {
  // Trimmed in place, without a copy: this runs for every record.
  const std::wstring_view nombre = Metodos::RecortarVista(campoPrograma);
  // Protects the read of the fifth character, since a shorter name can belong to no line.
  if (nombre.size() < 5) return false;
  const wchar_t quinta = nombre[4];
  for (const TLineaProducto& linea : LineasProducto) {
    // The fifth character must match in upper case, while the code is found in any case:
    // "ABCDV1.EXE" matches an argument containing "vkj", but "ABCDv1.EXE" does not.
    if (quinta == linea.letra && ContieneSinMayusculas(rutaParametro, linea.codigo)) {
      return true;
    }
  }
  return false;
}

std::vector<std::wstring> LineasNombradas(const std::wstring& rutaParametro) {
  std::vector<std::wstring> codigos;
  for (const TLineaProducto& linea : LineasProducto)
    if (ContieneSinMayusculas(rutaParametro, linea.codigo)) codigos.emplace_back(linea.codigo);
  return codigos;
}

// Looks only at the program name, so it can return a line that the run's argument does not
// mention.
std::wstring LineaDelPrograma(const std::wstring& campoPrograma) {
  const std::wstring_view nombre = Metodos::RecortarVista(campoPrograma);
  if (nombre.size() < 5) return std::wstring();
  for (const TLineaProducto& linea : LineasProducto)
    if (nombre[4] == linea.letra) return std::wstring(linea.codigo);
  return std::wstring();
}

std::wstring LetraDiaSemana(const TFecha& fecha) {
  // The day number is used directly as an index, so it must run from 0 for Sunday to 6 for
  // Saturday: 3 gives "X".
  return std::wstring(1, LetrasSemana[Metricas::Fecha::DiaSemana(fecha.Valor())]);
}

std::wstring CampoPrograma(const TRegistroControlMetrica& registro) {
  return Texto(registro.ProgramaMetrica);
}

std::wstring NombrePrograma(const TRegistroControlMetrica& registro) {
  return Metodos::Recortar(CampoPrograma(registro));
}

bool EnCarpetaPadre(const TRegistroControlMetrica& registro) {
  return Es(registro.Localizacion, "02");
}

std::wstring CarpetaDelPrograma(const TRegistroControlMetrica& registro,
                                const std::wstring& rutaPadre, const std::wstring& rutaPrograma) {
  return EnCarpetaPadre(registro) ? rutaPadre : rutaPrograma;
}

std::wstring TextoArgumentos(const std::wstring& rutaParametro, const std::wstring& argumentos) {
  // The blank is added even when argumentos is empty, so the text then ends in a blank.
  return rutaParametro + L" " + argumentos;
}

std::optional<std::int32_t> LeerPeriodicidad(const std::wstring& periodicidad) {
  return Metricas::Fecha::Paquete::LeerEntero(Metodos::Recortar(periodicidad));
}

bool NombreDentroDeCarpeta(const std::wstring& nombrePrograma) {
  if (nombrePrograma.find_first_of(L"/\\:") != std::wstring::npos) return false;
  // An empty name and one made only of dots both find nothing here, so one test refuses both: ".."
  // fails, "a.." passes.
  return nombrePrograma.find_first_not_of(L'.') != std::wstring::npos;
}

std::wstring MensajeDecision(TDecision decision, const std::wstring& campoPrograma) {
  const wchar_t* motivo = nullptr;
  switch (decision) {
    case TDecision::Vencida: motivo = L" Estoy vencida"; break;
    case TDecision::YaEnviada: motivo = L" Ya fui enviada"; break;
    case TDecision::NoMeToca: motivo = L" Hoy no me toca"; break;
    case TDecision::NoEsMiDia: motivo = L" Hoy no es mi d\u00eda"; break;
    case TDecision::YaEnviadaHoy: motivo = L" Aunque si es mi d\u00eda ya fui enviado hoy"; break;
    case TDecision::OtraLinea:
    // Returns before motivo is used, since these two decisions leave it null and appending a null
    // pointer is undefined.
    case TDecision::Toca: return std::wstring();
  }
  return campoPrograma + motivo;
}

std::wstring MensajeEjecutando(const std::wstring& carpeta, const std::wstring& nombrePrograma) {
  return carpeta + nombrePrograma + L" Ejecutando";
}

std::wstring MensajeErrorEjecutar(const std::wstring& nombrePrograma) {
  return L"Error al ejecutar: " + nombrePrograma;
}

}  // namespace Scheduling
