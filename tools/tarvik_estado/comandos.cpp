/*
 * Turns an argument list into one command's run and its exit status. LeerOrden parses the list, a
 * row of the Comandos table sets how many arguments and which options are allowed, and only then
 * is the command's function called. Commands report failure by throwing TFallo, which becomes one
 * line on the error output here. Output passes through a TEscritor that is emptied before success
 * is returned, so a failed write is not taken for a good run.
 */
#include "tools/tarvik_estado/comandos.h"

#include <algorithm>
#include <cstddef>

#include "tools/tarvik_estado/orden.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

// The commands: the positional arguments and the options each takes, and its work. A new
// command is one more row here and one more file, comando_NAME.cpp, whose function
// (declared in orden.h) prints through TTabla and TObjetoJson.
struct TComando {
  const wchar_t* nombre;
  std::size_t minimo, maximo;  // positional arguments
  std::vector<std::wstring> opciones;
  int (*ejecutar)(const TOrden&, const TEntorno&, TEscritor&);
};

// LeerOrden's options are checked against these names, so an option missing from a row is refused
// for that command even though it parses.
const TComando Comandos[] = {
    {L"status", 1, 1, {L"--today", L"--line", L"--program-folder", L"--grid", L"--json"}, ComandoStatus},
    {L"list", 1, 2, {L"--today", L"--program-folder", L"--json"}, ComandoList},
    {L"check", 1, 1, {L"--json"}, ComandoCheck},
    {L"dump", 1, 1, {}, ComandoDump},
    {L"restore", 2, 2, {}, ComandoRestore},
    {L"recover", 2, 2, {}, ComandoRecover},
};

}  // namespace

int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, std::string& salida,
             std::string& errores) {
  TEscritorTexto escritor(salida);
  return Ejecutar(argumentos, entorno, escritor, errores);
}

int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, TEscritor& salida,
             std::string& errores) {
  TOrden orden;
  orden.idioma = entorno.idioma;
  // Returns SalidaError as well as writing the line, so that callers can return its result
  // directly.
  const auto falla = [&](const std::wstring& texto) {
    errores += Utf8(std::wstring(Programa) + L": " + texto + L"\n");
    return SalidaError;
  };
  const auto usoIncorrecto = [&](const std::wstring& texto) {
    return falla(Texto(orden.idioma, TClave::VerAyuda, {texto}));
  };
  std::wstring error;
  if (!LeerOrden(argumentos, orden, error)) return usoIncorrecto(error);
  // Help and version are answered before the command is looked up, so they also work with no
  // command at all.
  if (orden.ayuda || orden.version) {
    // Alone, or after a command's name: anything more is a mistake worth naming.
    std::wstring demas;
    const auto conocido = [&](const std::wstring& nombre) {
      for (const TComando& c : Comandos)
        if (nombre == c.nombre) return true;
      return false;
    };
    // The first extra thing found is the one named: an unknown command, then an argument, then an
    // option, then --version beside --help. So "status --help" is accepted, while "status x
    // --help" names x.
    if (!orden.comando.empty() && !conocido(orden.comando)) demas = orden.comando;
    if (demas.empty() && !orden.posiciones.empty()) demas = orden.posiciones[0];
    if (demas.empty() && !OpcionesDadas(orden).empty()) demas = OpcionesDadas(orden)[0];
    if (demas.empty() && orden.ayuda && orden.version) demas = L"--version";
    if (!demas.empty())
      return usoIncorrecto(Texto(orden.idioma, TClave::AyudaSola, {orden.ayuda ? L"--help" : L"--version", demas}));
    salida += orden.ayuda ? TextoAyuda(orden.idioma) : TextoVersion();
    return salida.Vaciar() ? SalidaBien : falla(Texto(orden.idioma, TClave::NoSeEscribe, {salida.Error()}));
  }
  if (orden.comando.empty()) return usoIncorrecto(Texto(orden.idioma, TClave::SinComando));
  const TComando* comando = nullptr;
  for (const TComando& c : Comandos)
    if (orden.comando == c.nombre) comando = &c;
  if (comando == nullptr) return usoIncorrecto(Texto(orden.idioma, TClave::ComandoDesconocido, {orden.comando}));
  // The limits pick the message: a maximum of 1 takes one file, a minimum of 2 takes a source and
  // a new file, and what remains, 1 to 2, is list.
  if (orden.posiciones.size() < comando->minimo || orden.posiciones.size() > comando->maximo)
    return usoIncorrecto(Texto(orden.idioma, comando->maximo == 1   ? TClave::TomaUnArchivo
                                               : comando->minimo == 2 ? TClave::TomaOrigenYNuevo
                                                                      : TClave::TomaListaYArchivo,
                               {orden.comando}));
  for (const std::wstring& opcion : OpcionesDadas(orden))
    if (std::find(comando->opciones.begin(), comando->opciones.end(), opcion) == comando->opciones.end())
      return usoIncorrecto(Texto(orden.idioma, TClave::OpcionNoAdmitida, {orden.comando, opcion}));
  int codigo;
  try {
    codigo = comando->ejecutar(orden, entorno, salida);
  } catch (const TFallo& fallo) {
    // What was printed before the failure is sent out first. The result is not looked at, since
    // the run ends with SalidaError either way.
    salida.Vaciar();
    return falla(fallo.texto);
  }
  // A command's own status counts only once its output is written; a failed write replaces even
  // SalidaBien.
  if (!salida.Vaciar()) return falla(Texto(orden.idioma, TClave::NoSeEscribe, {salida.Error()}));
  return codigo;
}

}  // namespace Tarvik::Estado
