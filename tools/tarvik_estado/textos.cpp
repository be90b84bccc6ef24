#include "tools/tarvik_estado/textos.h"

#include <array>
#include <iterator>

namespace Tarvik::Estado {

namespace {

// How to add a text (other commands add theirs the same way):
//   1. a key in TClave (textos.h), in the group of the file that uses it;
//   2. one row with that key in Ingles and one in Espanol below, in the same group;
//   3. Texto(idioma, TClave::Key, {values}) where it is shown; {1}, {2}... are the values.
// Both tables must hold every key exactly once, with the same {n} in each language: the
// test TextosTest checks it. Singular and plural are two keys (TextoCuenta picks one).

const TFilaTexto Ingles[] = {
    // comandos.cpp, orden.cpp: the command line and the target
    {TClave::Ayuda,
     L"TarvikEstado {1}: what Tarvik will do with a control file, and whether the file is sound.\n"
     L"It only reads: it creates, writes and starts nothing, and works while Tarvik runs.\n"
     L"\n"
     L"Usage:\n"
     L"  TarvikEstado status TARGET [--today yyyy-mm-dd] [--line CODE] [--program-folder DIR]\n"
     L"                             [--grid] [--json]\n"
     L"  TarvikEstado list LIST [TARGET] [--today yyyy-mm-dd] [--program-folder DIR] [--json]\n"
     L"  TarvikEstado check TARGET [--json]\n"
     L"  TarvikEstado --help | --version          every command also takes --lang es|en\n"
     L"\n"
     L"TARGET is a control file (CTLPRG07.BTV), or on Windows the first argument Tarvik is\n"
     L"started with: the control file is then found the way Tarvik finds it.\n"
     L"\n"
     L"status  per program: what a run today does and why, the next day it is due, warnings.\n"
     L"        --line gives the product line (VKJ, PQJ, WOMBEL) for a bare file; else each\n"
     L"        program is judged in its own line. --program-folder is where program files are\n"
     L"        looked for (Tarvik.exe's; with a first argument, this program's). --grid: 14 days.\n"
     L"list    what importing LIST (a ControlManager.CFG) into TARGET would do, line by line,\n"
     L"        and what it writes that will not run as meant; without TARGET, into no records.\n"
     L"check   every page's checksum, the key order and links, the record count, the free\n"
     L"        pages and the journal; each damaged page is named.\n"
     L"--today asks about another day; --json prints one JSON object a line, not the table.\n"
     L"\n"
     L"Exit status: 0 all is well, 1 something to look at, 2 bad usage or unreadable input.\n"},
    {TClave::VerAyuda, L"{1} (see --help)"},
    {TClave::SinComando, L"no command"},
    {TClave::ComandoDesconocido, L"unknown command {1}"},
    {TClave::OpcionDesconocida, L"unknown option {1}"},
    {TClave::OpcionSinValor, L"{1} takes no value"},
    {TClave::OpcionNecesitaValor, L"{1} needs a value"},
    {TClave::OpcionNoAdmitida, L"{1} does not take {2}"},
    {TClave::AyudaSola, L"{1} is given alone: {2} is not taken with it"},
    {TClave::TomaUnArchivo, L"{1} takes one control file or first argument"},
    {TClave::TomaListaYArchivo, L"{1} takes a list and at most one control file or first argument"},
    {TClave::IdiomaDesconocido, L"--lang {1}: give es or en"},
    {TClave::NoSeEscribe, L"the output could not be written: {1}"},
    {TClave::PrimerArgumentoEnBlanco, L"a blank first argument: Tarvik ends at once and reads no control file"},
    {TClave::EstadoNoExiste, L"no such file"},
    {TClave::EstadoNoEsArchivo, L"a folder or a device, not a file"},
    {TClave::EstadoCarpetaNoExiste, L"no such folder"},
    {TClave::EstadoRutaLarga, L"the path is too long"},
    {TClave::EstadoAccesoDenegado, L"access denied"},
    {TClave::EstadoNoEsControl, L"not a control file"},
    {TClave::EstadoBloqueado, L"another program holds it and lets no one read it"},
    {TClave::EstadoLecturaFallida, L"a read failed"},
    {TClave::EstadoAlmacen, L"store status {1}"},
    {TClave::Danado, L"{1}: damaged ({2}); see TarvikEstado check"},
    {TClave::ProblemaUno, L"{1} problem"},
    {TClave::ProblemaVarios, L"{1} problems"},
    {TClave::NoEsControl, L"{1}: a store file, but not a control file (records of {2} bytes)"},
    {TClave::FechaNoValida, L"--today {1}: not a date of the form yyyy-mm-dd"},
    {TClave::FechaFueraDeRango, L"--today {1}: outside the dates Tarvik reads, {2} to {3}"},
    {TClave::PrimerArgumentoLineas, L"{1}, from the first argument {2}"},
    {TClave::LineaNinguna, L"none"},
    {TClave::ListaDemasiadoGrande,
     L"nothing is imported: the list is {1} bytes, over the {2} Tarvik reads; the run goes on without it"},
    {TClave::DiaTexto, L"{1}, {2} (letter {3})"},
    {TClave::Domingo, L"Sunday"},
    {TClave::Lunes, L"Monday"},
    {TClave::Martes, L"Tuesday"},
    {TClave::Miercoles, L"Wednesday"},
    {TClave::Jueves, L"Thursday"},
    {TClave::Viernes, L"Friday"},
    {TClave::Sabado, L"Saturday"},
};

const TFilaTexto Espanol[] = {
    // comandos.cpp, orden.cpp: the command line and the target
    {TClave::Ayuda,
     L"TarvikEstado {1}: qué hará Tarvik con un archivo de control, y si el archivo está sano.\n"
     L"Solo lee: no crea, no escribe ni inicia nada, y funciona mientras Tarvik trabaja.\n"
     L"\n"
     L"Uso:\n"
     L"  TarvikEstado status DESTINO [--today aaaa-mm-dd] [--line CÓDIGO] [--program-folder DIR]\n"
     L"                              [--grid] [--json]\n"
     L"  TarvikEstado list LISTA [DESTINO] [--today aaaa-mm-dd] [--program-folder DIR] [--json]\n"
     L"  TarvikEstado check DESTINO [--json]\n"
     L"  TarvikEstado --help | --version          todos admiten también --lang es|en\n"
     L"\n"
     L"DESTINO es un archivo de control (CTLPRG07.BTV) o, en Windows, el primer argumento con\n"
     L"que se inicia Tarvik: el archivo de control se busca entonces como lo busca Tarvik.\n"
     L"\n"
     L"status  por programa: qué hace hoy una ejecución y por qué, el próximo día que toca, avisos.\n"
     L"        --line da la línea de producto (VKJ, PQJ, WOMBEL) de un archivo suelto; si no,\n"
     L"        cada programa se juzga en su propia línea. --program-folder es donde se buscan los\n"
     L"        programas (la de Tarvik.exe; con primer argumento, la de este). --grid: 14 días.\n"
     L"list    qué haría importar LISTA (un ControlManager.CFG) en DESTINO, línea a línea, y\n"
     L"        qué escribe que no funcionará como se quiere; sin DESTINO, sobre ningún registro.\n"
     L"check   la suma de cada página, el orden y los enlaces de las claves, la cuenta de\n"
     L"        registros, las páginas libres y el diario; nombra cada página dañada.\n"
     L"--today pregunta por otro día; --json escribe un objeto JSON por línea, no la tabla.\n"
     L"\n"
     L"Salida: 0 todo bien, 1 algo que revisar, 2 uso incorrecto o entrada ilegible.\n"},
    {TClave::VerAyuda, L"{1} (véase --help)"},
    {TClave::SinComando, L"falta el comando"},
    {TClave::ComandoDesconocido, L"comando desconocido {1}"},
    {TClave::OpcionDesconocida, L"opción desconocida {1}"},
    {TClave::OpcionSinValor, L"{1} no lleva valor"},
    {TClave::OpcionNecesitaValor, L"{1} necesita un valor"},
    {TClave::OpcionNoAdmitida, L"{1} no admite {2}"},
    {TClave::AyudaSola, L"{1} va solo: no admite {2}"},
    {TClave::TomaUnArchivo, L"{1} toma un archivo de control o un primer argumento"},
    {TClave::TomaListaYArchivo, L"{1} toma una lista y como mucho un archivo de control o un primer argumento"},
    {TClave::IdiomaDesconocido, L"--lang {1}: indique es o en"},
    {TClave::NoSeEscribe, L"no se pudo escribir la salida: {1}"},
    {TClave::PrimerArgumentoEnBlanco,
     L"un primer argumento en blanco: Tarvik termina en el acto y no lee ningún archivo de control"},
    {TClave::EstadoNoExiste, L"no existe el archivo"},
    {TClave::EstadoNoEsArchivo, L"es una carpeta o un dispositivo, no un archivo"},
    {TClave::EstadoCarpetaNoExiste, L"no existe la carpeta"},
    {TClave::EstadoRutaLarga, L"la ruta es demasiado larga"},
    {TClave::EstadoAccesoDenegado, L"acceso denegado"},
    {TClave::EstadoNoEsControl, L"no es un archivo de control"},
    {TClave::EstadoBloqueado, L"otro programa lo tiene abierto y no deja leerlo"},
    {TClave::EstadoLecturaFallida, L"falló una lectura"},
    {TClave::EstadoAlmacen, L"estado del almacén {1}"},
    {TClave::Danado, L"{1}: dañado ({2}); véase TarvikEstado check"},
    {TClave::ProblemaUno, L"{1} problema"},
    {TClave::ProblemaVarios, L"{1} problemas"},
    {TClave::NoEsControl, L"{1}: un archivo del almacén, pero no de control (registros de {2} bytes)"},
    {TClave::FechaNoValida, L"--today {1}: no es una fecha de la forma aaaa-mm-dd"},
    {TClave::FechaFueraDeRango, L"--today {1}: fuera de las fechas que lee Tarvik, de {2} a {3}"},
    {TClave::PrimerArgumentoLineas, L"{1}, del primer argumento {2}"},
    {TClave::LineaNinguna, L"ninguna"},
    {TClave::ListaDemasiadoGrande,
     L"no se importa nada: la lista tiene {1} bytes, m\u00E1s de los {2} que Tarvik lee; la ejecuci\u00F3n sigue sin ella"},
    {TClave::DiaTexto, L"{1}, {2} (letra {3})"},
    {TClave::Domingo, L"domingo"},
    {TClave::Lunes, L"lunes"},
    {TClave::Martes, L"martes"},
    {TClave::Miercoles, L"miércoles"},
    {TClave::Jueves, L"jueves"},
    {TClave::Viernes, L"viernes"},
    {TClave::Sabado, L"sábado"},
};

constexpr std::size_t Claves = static_cast<std::size_t>(TClave::Cuenta);

// Each language's texts by key, found once.
const std::array<const wchar_t*, Claves>& Indice(TIdioma idioma) {
  static const auto construir = [](const TFilaTexto* filas, std::size_t cuantas) {
    std::array<const wchar_t*, Claves> indice{};
    for (std::size_t i = 0; i < cuantas; ++i) indice[static_cast<std::size_t>(filas[i].clave)] = filas[i].texto;
    return indice;
  };
  static const auto ingles = construir(Ingles, std::size(Ingles));
  static const auto espanol = construir(Espanol, std::size(Espanol));
  return idioma == TIdioma::Espanol ? espanol : ingles;
}

}  // namespace

TTablaTextos TablaTextos(TIdioma idioma) {
  if (idioma == TIdioma::Espanol) return {Espanol, std::size(Espanol)};
  return {Ingles, std::size(Ingles)};
}

std::wstring Texto(TIdioma idioma, TClave clave, std::initializer_list<std::wstring> valores) {
  const std::size_t i = static_cast<std::size_t>(clave);
  const wchar_t* plantilla = i < Claves ? Indice(idioma)[i] : nullptr;
  // A key missing from one table (the test forbids it) falls back on English.
  if (plantilla == nullptr && i < Claves) plantilla = Indice(TIdioma::Ingles)[i];
  if (plantilla == nullptr) return L"?";
  std::wstring texto;
  for (const wchar_t* c = plantilla; *c != L'\0'; ++c) {
    if (c[0] == L'{' && c[1] >= L'1' && c[1] <= L'9' && c[2] == L'}') {
      const std::size_t n = static_cast<std::size_t>(c[1] - L'1');
      if (n < valores.size()) texto += *(valores.begin() + n);
      c += 2;
      continue;
    }
    texto += *c;
  }
  return texto;
}

std::wstring TextoCuenta(TIdioma idioma, std::size_t n, TClave uno, TClave varios) {
  return Texto(idioma, n == 1 ? uno : varios, {std::to_wstring(n)});
}

std::optional<TIdioma> LeerIdioma(const std::wstring& codigo) {
  if (codigo == L"es") return TIdioma::Espanol;
  if (codigo == L"en") return TIdioma::Ingles;
  return std::nullopt;
}

TIdioma IdiomaDeLocale(std::string_view locale) {
  const bool espanol = locale.substr(0, 2) == "es" && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' ||
                                                       locale[2] == '@' || locale[2] == '-');
  return espanol ? TIdioma::Espanol : TIdioma::Ingles;
}

TIdioma IdiomaDelEntorno(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* valor : {lcAll, lcMessages, lang})
    if (valor != nullptr && *valor != '\0') return IdiomaDeLocale(valor);
  return TIdioma::Ingles;
}

TIdioma IdiomaDeWindows(unsigned short idioma) {
  constexpr unsigned short Espanol = 0x0A;  // LANG_SPANISH, the low ten bits of a LANGID
  return (idioma & 0x3FF) == Espanol ? TIdioma::Espanol : TIdioma::Ingles;
}

}  // namespace Tarvik::Estado
