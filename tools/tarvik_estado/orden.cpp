/*
 * Turns the command line into a TOrden, works out which control file a path means, and opens that
 * file for reading only after it has been checked. LeerOrden comes first, since the language and
 * option values it stores are used by Hoy, CarpetaDada and OpcionesDadas. A path then goes through
 * Resolver, and TControlAbierto runs ExigirArchivo, the store's check and the layout test before
 * it hands out records. Failures past the parsing are thrown as TFallo with text already in the
 * reader's language; LeerOrden alone reports through its return value and `error`.
 */
#include "tools/tarvik_estado/orden.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "store/engine/table.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;

// Options that take a value; --json and --grid take none.
const std::vector<std::wstring> OpcionesConValor = {L"--today", L"--line", L"--program-folder"};

// Compares the tail of the path with the extension, raising only a to z, so "datos.btv" matches
// ".BTV". The extension itself is not raised, so it has to be written in capitals. The file need
// not exist.
bool NombraArchivoControl(const std::wstring& ruta) {
  const std::wstring extension = Registro::ExtensionArchivoControl;
  if (ruta.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const wchar_t c = ruta[ruta.size() - extension.size() + i];
    if ((c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c) != extension[i]) return false;
  }
  return true;
}

}  // namespace

// Gives a store status as a sentence; a status with no case of its own is shown by its number. The
// wait named for a locked file comes from EsperaBloqueoMs, the same constant AbrirTabla gives the
// store, in whole seconds: 2500 ms would read as 2.
std::wstring TextoEstado(store::Status estado, TIdioma idioma) {
  switch (estado) {
    case store::kFileNotFound: return Texto(idioma, TClave::EstadoNoExiste);
    case store::kInvalidFileName: return Texto(idioma, TClave::EstadoCarpetaNoExiste);
    case store::kPermissionError: return Texto(idioma, TClave::EstadoAccesoDenegado);
    case store::kNotAStoreFile: return Texto(idioma, TClave::EstadoNoEsControl);
    case store::kAccessDenied: return Texto(idioma, TClave::EstadoBloqueado);
    case store::kFileLocked: return Texto(idioma, TClave::EstadoEnUso, {std::to_wstring(EsperaBloqueoMs / 1000)});
    case store::kIoError: return Texto(idioma, TClave::EstadoLecturaFallida);
    default: return Texto(idioma, TClave::EstadoAlmacen, {std::to_wstring(estado)});
  }
}

namespace {

// The store's read-only open writes nothing and, where a recovery is pending, shows what it
// will leave.
std::unique_ptr<store::Table> AbrirTabla(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma) {
  std::unique_ptr<store::Table> tabla;
  const store::Status estado =
      store::Table::Open(store::DefaultFileSystem(), entorno.rutaAlmacen(archivo), true, false, &tabla, EsperaBloqueoMs);
  if (estado != store::kOk) throw TFallo(archivo + L": " + TextoEstado(estado, idioma));
  return tabla;
}

// Adds the separator the path already uses: "C:\datos" gains a backslash, while "/srv/datos" and
// plain "datos" gain "/". An empty path stays empty, because a lone separator would name the root
// and callers read empty as not given.
std::wstring CarpetaConSeparador(std::wstring carpeta) {
  if (!carpeta.empty() && carpeta.back() != L'\\' && carpeta.back() != L'/')
    carpeta += carpeta.find(L'\\') != std::wstring::npos ? L'\\' : L'/';
  return carpeta;
}

// The table starts at Sunday, so the day number must run from 0 for Sunday to 6 for Saturday.
// Changing the order of the names would shift every day shown.
std::wstring NombreDia(const TFecha& fecha, TIdioma idioma) {
  static const TClave nombres[] = {TClave::Domingo, TClave::Lunes,   TClave::Martes, TClave::Miercoles,
                                   TClave::Jueves,  TClave::Viernes, TClave::Sabado};
  return Texto(idioma, nombres[Metricas::Fecha::DiaSemana(fecha.Valor())]);
}

}  // namespace

// Reads the arguments twice: once for the language alone, then for everything else. On false,
// `error` holds the message and `orden` may be partly filled. Asking for help or the version does
// not end the reading, so a bad option after it is still an error.
bool LeerOrden(const std::vector<std::wstring>& argumentos, TOrden& orden, std::wstring& error) {
  // --lang first: every later message is in its language.
  for (std::size_t i = 0; i < argumentos.size() && argumentos[i] != L"--"; ++i) {
    const std::wstring& a = argumentos[i];
    std::optional<std::wstring> codigo;
    if (a.rfind(L"--lang=", 0) == 0)
      codigo = a.substr(7);
    else if (a == L"--lang" && i + 1 < argumentos.size())
      codigo = argumentos[++i];
    // A "--lang" with nothing after it is passed over here; the second pass reports the missing
    // value.
    if (!codigo) continue;
    const auto idioma = LeerIdioma(*codigo);
    if (!idioma) {
      // The message is in the language in force so far, the default or that of an earlier --lang.
      error = Texto(orden.idioma, TClave::IdiomaDesconocido, {*codigo});
      return false;
    }
    // With several --lang options the last one wins.
    orden.idioma = *idioma;
  }
  bool opciones = true;  // false after "--": the rest are names, even those starting with "-"
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    std::wstring a = argumentos[i];
    if (opciones && a == L"--") {
      opciones = false;
      continue;
    }
    if (opciones && (a == L"--help" || a == L"-h" || a == L"/?")) {
      orden.ayuda = true;
      continue;
    }
    if (opciones && a == L"--version") {
      orden.version = true;
      continue;
    }
    // Only a double dash marks an option, so "-x" counts as a name. The first name is the command
    // and the later ones are its positions.
    if (!opciones || a.rfind(L"--", 0) != 0) {
      if (orden.comando.empty())
        orden.comando = a;
      else
        orden.posiciones.push_back(a);
      continue;
    }
    // Splits at the first "=", so "--line=A=B" gives the value "A=B". "--today=" gives an empty
    // value, which still counts as given and does not take the next argument.
    std::optional<std::wstring> valor;
    if (const std::size_t igual = a.find(L'='); igual != std::wstring::npos) {
      valor = a.substr(igual + 1);
      a.resize(igual);
    }
    if (a == L"--json" || a == L"--grid") {
      if (valor) {
        error = Texto(orden.idioma, TClave::OpcionSinValor, {a});
        return false;
      }
      (a == L"--json" ? orden.json : orden.rejilla) = true;
      continue;
    }
    const bool idioma = a == L"--lang";
    if (!idioma && std::find(OpcionesConValor.begin(), OpcionesConValor.end(), a) == OpcionesConValor.end()) {
      error = Texto(orden.idioma, TClave::OpcionDesconocida, {a});
      return false;
    }
    if (!valor) {
      if (i + 1 >= argumentos.size()) {
        error = Texto(orden.idioma, TClave::OpcionNecesitaValor, {a});
        return false;
      }
      // The next argument is taken whatever it looks like: "--today --json" makes "--json" the
      // date text.
      valor = argumentos[++i];
    }
    // --lang was settled in the first pass; its value is consumed here only so that it is not read
    // as a name. A repeated option keeps its last value.
    if (!idioma) orden.valores[a] = *valor;
  }
  return true;
}

// Where Tarvik would look: a file that exists, or a path ending in ".BTV", is the control
// file; anything else, where the platform's paths allow, is Tarvik's first argument,
// resolved by Tarvik's own folder rule. Tarvik creates a missing "iconfig" folder: here it
// is only named.
TObjetivo Resolver(const std::wstring& destino, const TEntorno& entorno, const std::wstring& rutaPrograma,
                   TIdioma idioma) {
  TObjetivo objetivo;
  // Existence is tested first, so an existing file is used as it is whatever its extension. A
  // missing path ending in the extension is also kept, which lets a later message name that very
  // file.
  if (entorno.existeArchivo(destino) || NombraArchivoControl(destino) || !entorno.aceptaPrimerArgumento) {
    objetivo.archivo = destino;
    return objetivo;
  }
  objetivo.primerArgumento = true;
  objetivo.rutaParametro = Metodos::Recortar(destino);
  // The blank test is made on the ANSI form of the trimmed text, not on the wide one.
  if (Metodos::EsVacio(Metodos::AAnsi(objetivo.rutaParametro)))
    throw TFallo(Texto(idioma, TClave::PrimerArgumentoEnBlanco));
  // Answers true and touches nothing on disk, which is how both resolutions below name folders
  // without creating them.
  const auto nombrar = [](const std::wstring&) { return true; };
  objetivo.rutaPadre = Metodos::ResolverRutaPadre(objetivo.rutaParametro, L"", rutaPrograma, nombrar);
  // Starts from the parent folder just found, so the two calls cannot be swapped. The file name is
  // joined on with no separator added, so this result must already end in one.
  const std::wstring configuracion = Metodos::ResolverRutaPadre(objetivo.rutaPadre, L"iconfig", rutaPrograma, nombrar);
  objetivo.archivo = configuracion + Registro::NombreArchivoControl + Registro::ExtensionArchivoControl;
  return objetivo;
}

// Run before the store opens the path, to give a more exact reason than a store status could, such
// as a folder or a device given as a file. Without a tipoRuta function nothing is checked here,
// and the store's own status decides.
void ExigirArchivo(const std::wstring& ruta, const TEntorno& entorno, TIdioma idioma) {
  if (!entorno.tipoRuta) return;
  TClave clave;
  switch (entorno.tipoRuta(ruta)) {
    case TTipoRuta::Archivo: return;
    case TTipoRuta::Carpeta: clave = TClave::EstadoEsCarpeta; break;
    case TTipoRuta::Otro: clave = TClave::EstadoNoEsArchivo; break;
    case TTipoRuta::NoExiste: clave = TClave::EstadoNoExiste; break;
    case TTipoRuta::CarpetaNoExiste: clave = TClave::EstadoCarpetaNoExiste; break;
    case TTipoRuta::RutaLarga: clave = TClave::EstadoRutaLarga; break;
    case TTipoRuta::SinAcceso: clave = TClave::EstadoAccesoDenegado; break;
    default: return;
  }
  throw TFallo(ruta + L": " + Texto(idioma, clave));
}

// Opens the file a second time just to ask where it lives; the handle closes on return. A file
// that cannot be opened counts as not remote, so FilaLectura shows it as local.
bool ArchivoRemoto(const std::wstring& archivo, const TEntorno& entorno) {
  std::unique_ptr<store::File> file;
  if (store::DefaultFileSystem().Open(entorno.rutaAlmacen(archivo), store::OpenMode::kReadOnly, &file) != store::kOk)
    return false;
  return file->IsRemote();
}

std::vector<std::wstring> FilaLectura(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma) {
  return {Texto(idioma, TClave::EtiquetaLectura),
          Texto(idioma, ArchivoRemoto(archivo, entorno) ? TClave::LecturaRemota : TClave::LecturaLocal)};
}

// A file that already exists gets its own message, which names the command; every other failure
// carries the store's reason.
void CrearControlNuevo(store::FileSystem& sistema, const std::string& rutaNueva, const std::wstring& nuevo,
                       const wchar_t* comando, TIdioma idioma) {
  unsigned char especificacion[Registro::LongitudEspecificacion];
  Registro::LlenarEspecificacionCreacion(especificacion, Registro::LongitudRegistro);
  const store::Status estado = store::Table::Create(sistema, rutaNueva, especificacion, sizeof especificacion, true);
  if (estado == store::kFileExists) throw TFallo(Texto(idioma, TClave::NuevoExiste, {nuevo, comando}));
  if (estado != store::kOk) throw TFallo(Texto(idioma, TClave::NuevoNoSeCrea, {nuevo, TextoEstado(estado, idioma)}));
}

// Throws only when the check cannot be carried out. Damage it finds comes back in the report, for
// the caller to judge.
store::CheckReport Comprobacion(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma) {
  ExigirArchivo(archivo, entorno, idioma);
  store::CheckReport informe;
  const store::Status estado = store::CheckFile(store::DefaultFileSystem(), entorno.rutaAlmacen(archivo), &informe);
  if (estado != store::kOk) throw TFallo(archivo + L": " + TextoEstado(estado, idioma));
  return informe;
}

// --today, or the machine's today.
TFecha Hoy(const TOrden& orden, const TEntorno& entorno) {
  const auto t = orden.valores.find(L"--today");
  if (t == orden.valores.end()) return entorno.hoy;
  const std::wstring& texto = t->second;
  // The date reader takes a year below 100 as a two-digit year: the year as written decides.
  TFecha primero, ultimo;
  primero.fValor = Metricas::Fecha::DiaMinimo;
  ultimo.fValor = Metricas::Fecha::DiaMaximo;
  // Four digits and then something else, in ten characters: enough for stoi to read the year
  // without throwing. "0024-01-17" is thus refused as year 24 instead of being taken for 2024. Any
  // other shape is left to LeerFechaIso.
  const bool forma = texto.size() == 10 && texto.find_first_not_of(L"0123456789") == 4;
  if (forma && (std::stoi(texto.substr(0, 4)) < primero.Anio() || std::stoi(texto.substr(0, 4)) > ultimo.Anio()))
    throw TFallo(Texto(orden.idioma, TClave::FechaFueraDeRango, {texto, TextoFecha(primero), TextoFecha(ultimo)}));
  const auto hoy = LeerFechaIso(texto);
  if (!hoy) throw TFallo(Texto(orden.idioma, TClave::FechaNoValida, {texto}));
  return *hoy;
}

// --program-folder, ending in a separator; empty when not given.
std::wstring CarpetaDada(const TOrden& orden, const TEntorno& entorno) {
  const auto carpeta = orden.valores.find(L"--program-folder");
  if (carpeta == orden.valores.end()) return L"";
  // Where the system cannot tell what a path names, the folder is accepted unchecked.
  if (entorno.tipoRuta && entorno.tipoRuta(carpeta->second) != TTipoRuta::Carpeta)
    throw TFallo(Texto(orden.idioma, TClave::CarpetaDadaNoExiste, {carpeta->second}));
  return CarpetaConSeparador(carpeta->second);
}

// Joins the codes as "A, B"; the result is empty when the argument names no line, which
// TextoPrimerArgumento replaces with its own wording.
std::wstring TextoLineas(const std::wstring& rutaParametro) {
  std::wstring codigos;
  for (const auto& c : Scheduling::LineasNombradas(rutaParametro)) codigos += (codigos.empty() ? L"" : L", ") + c;
  return codigos;
}

std::wstring TextoPrimerArgumento(const std::wstring& rutaParametro, TIdioma idioma) {
  const std::wstring codigos = TextoLineas(rutaParametro);
  return Texto(idioma, TClave::PrimerArgumentoLineas,
               {codigos.empty() ? Texto(idioma, TClave::LineaNinguna) : codigos, rutaParametro});
}

// The records of a sound control file. Damage is refused, not guessed around. While a
// recovery is pending the pages in place may be half-written: what counts then is what the
// store's reader shows.
store::CheckReport ComprobarControl(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma) {
  const store::CheckReport informe = Comprobacion(archivo, entorno, idioma);
  // The check judges the file as a pending recovery leaves it: what it still finds is damage.
  if (!informe.header_sound || !informe.problems.empty())
    throw TFallo(Texto(idioma, TClave::Danado,
                       {archivo, TextoCuenta(idioma, informe.problems.size(), TClave::ProblemaUno, TClave::ProblemaVarios)}));
  // The records are read straight into TRegistroControlMetrica, so another length would not fit
  // it, and Buscar needs the key at the start with its full length. A sound store file of another
  // layout is refused here.
  if (informe.layout.record_length != Registro::LongitudRegistro || informe.layout.key_offset != 0 ||
      informe.layout.key_length != Registro::LongitudClave)
    throw TFallo(Texto(idioma, TClave::NoEsControl, {archivo, std::to_wstring(informe.layout.record_length)}));
  return informe;
}

// True when a recovery is pending; a file that fails the checks throws instead.
bool ExigirControl(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma) {
  return ComprobarControl(archivo, entorno, idioma).recovery_pending;
}

// Members are initialised in the order the class declares them, so recuperacion_ has to be
// declared before tabla_ for the check to come before the open. A throw from either leaves no
// object behind.
TControlAbierto::TControlAbierto(const std::wstring& archivo, const TEntorno& entorno, TIdioma idioma)
    : archivo_(archivo), idioma_(idioma), recuperacion_(ExigirControl(archivo, entorno, idioma)),
      tabla_(AbrirTabla(archivo, entorno, idioma)), cursor_(std::make_unique<store::Table::Cursor>()) {}

TControlAbierto::~TControlAbierto() = default;

// Places the shared cursor on the first record in the table's order; an empty file gives false.
// Though const, it moves the cursor that Siguiente goes on from.
bool TControlAbierto::Primero(TRegistroControlMetrica& registro) const {
  const store::Status estado = tabla_->GetFirst(*cursor_, reinterpret_cast<std::uint8_t*>(&registro));
  if (estado == store::kEndOfFile) return false;
  if (estado != store::kOk) throw TFallo(archivo_ + L": " + TextoEstado(estado, idioma_));
  return true;
}

std::optional<TRegistroControlMetrica> TControlAbierto::Buscar(const std::string& clave) const {
  // The store is handed a bare pointer with no length, so a shorter key would make it read past
  // the end of the text.
  if (clave.size() != Registro::LongitudClave) return std::nullopt;
  // A cursor of its own, so a lookup in the middle of a Primero and Siguiente walk does not lose
  // the walk's place.
  store::Table::Cursor cursor;
  TRegistroControlMetrica registro;
  const store::Status estado = tabla_->GetEqual(cursor, reinterpret_cast<const std::uint8_t*>(clave.data()),
                                                reinterpret_cast<std::uint8_t*>(&registro));
  if (estado == store::kKeyNotFound) return std::nullopt;
  if (estado != store::kOk) throw TFallo(archivo_ + L": " + TextoEstado(estado, idioma_));
  return registro;
}

// Needs an earlier Primero to set the cursor. False means the end was reached; a read failure
// throws, so a broken walk is not mistaken for a finished one.
bool TControlAbierto::Siguiente(TRegistroControlMetrica& registro) const {
  const store::Status estado = tabla_->GetNext(*cursor_, reinterpret_cast<std::uint8_t*>(&registro));
  if (estado == store::kEndOfFile) return false;
  if (estado != store::kOk) throw TFallo(archivo_ + L": " + TextoEstado(estado, idioma_));
  return true;
}

// "2024-01-17, Wednesday (letter X)".
std::wstring TextoDia(const TFecha& fecha, TIdioma idioma) {
  return Texto(idioma, TClave::DiaTexto,
               {TextoFecha(fecha), NombreDia(fecha, idioma), Scheduling::LetraDiaSemana(fecha)});
}

// The options given, as the command's table names them.
std::vector<std::wstring> OpcionesDadas(const TOrden& orden) {
  // --lang does not appear, since LeerOrden keeps it out of `valores`; an option given twice is
  // listed once.
  std::vector<std::wstring> dadas;
  for (const auto& [nombre, valor] : orden.valores) dadas.push_back(nombre);
  if (orden.json) dadas.push_back(L"--json");
  if (orden.rejilla) dadas.push_back(L"--grid");
  return dadas;
}

}  // namespace Tarvik::Estado
