#pragma once
// The run context: process-wide values written at start-up (the two flags during the run)
// and only read afterwards. The phases talk to each other only through these and the disk.

#include <string>
#include <vector>

namespace Metricas::Utilidades::Variables {

extern std::wstring RutaPrograma;
extern std::wstring RutaParametro;
extern std::wstring ArgumentosMetrica;
extern std::wstring RutaPadre;
extern std::wstring RutaConfiguracion;
extern std::wstring CodigoModulo;
extern bool ModoQA;
extern bool PaqueteNuevo;

// Splits a command line the way the platform's standard argument reader does: leading
// characters up to U+0020 and empty quote pairs are skipped, quotes open stretches that may
// hold blanks and are dropped, a backslash is an ordinary character.
std::vector<std::wstring> DividirLineaComando(const std::wstring& lineaComando);

// Argument n of a command line (0 is the program); empty when missing.
std::wstring Argumento(const std::wstring& lineaComando, std::size_t n);

#ifdef _WIN32
// Fills the run context from the command line and the program's folder.
void InicializarRutas();
#endif

}  // namespace Metricas::Utilidades::Variables
