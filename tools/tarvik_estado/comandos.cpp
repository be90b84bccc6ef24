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
  int (*ejecutar)(const TOrden&, const TEntorno&, std::string&);
};

const TComando Comandos[] = {
    {L"status", 1, 1, {L"--today", L"--line", L"--program-folder", L"--grid", L"--json"}, ComandoStatus},
    {L"list", 1, 2, {L"--today", L"--program-folder", L"--json"}, ComandoList},
    {L"check", 1, 1, {L"--json"}, ComandoCheck},
};

}  // namespace

int Ejecutar(const std::vector<std::wstring>& argumentos, const TEntorno& entorno, std::string& salida,
             std::string& errores) {
  const auto falla = [&](const std::wstring& texto) {
    errores += Utf8(std::wstring(Programa) + L": " + texto + L"\n");
    return SalidaError;
  };
  for (const std::wstring& a : argumentos) {
    if (a == L"--help" || a == L"-h" || a == L"/?") {
      salida += TextoAyuda();
      return SalidaBien;
    }
    if (a == L"--version") {
      salida += TextoVersion();
      return SalidaBien;
    }
  }
  TOrden orden;
  std::wstring error;
  if (!LeerOrden(argumentos, orden, error)) return falla(error + L" (see --help)");
  if (orden.comando.empty()) return falla(L"no command (see --help)");
  const TComando* comando = nullptr;
  for (const TComando& c : Comandos)
    if (orden.comando == c.nombre) comando = &c;
  if (comando == nullptr) return falla(L"unknown command " + orden.comando + L" (see --help)");
  if (orden.posiciones.size() < comando->minimo || orden.posiciones.size() > comando->maximo)
    return falla(orden.comando + (comando->maximo == 1 ? L" takes one control file or first argument"
                                                        : L" takes a list and at most one control file or first argument") +
                 L" (see --help)");
  for (const std::wstring& opcion : OpcionesDadas(orden))
    if (std::find(comando->opciones.begin(), comando->opciones.end(), opcion) == comando->opciones.end())
      return falla(orden.comando + L" does not take " + opcion + L" (see --help)");
  try {
    return comando->ejecutar(orden, entorno, salida);
  } catch (const TFallo& fallo) {
    return falla(fallo.texto);
  }
}

}  // namespace Tarvik::Estado
