#pragma once
// Binding to the record manager's client library: loads it at start-up, passes every call
// through LlamarBtrieve and ends the process silently (exit status 0) on a status the
// operation cannot tolerate, so callers only see 0 or a status they handle.

#include <cstdint>

namespace Metricas::Utilidades::Btrieve {

using bposblock = unsigned char[128];

struct bfname {
  char valor[64];
};

#if defined(_WIN32) && !defined(_WIN64)
#define TARVIK_BTRCALL __stdcall
#else
#define TARVIK_BTRCALL
#endif

// The client library's call entry (export ordinal 1).
using TPuntoEntrada = int(TARVIK_BTRCALL*)(std::uint16_t operacion, void* bloquePosicion,
                                           void* datos, std::uint32_t* longitudDatos,
                                           void* clave, std::uint8_t longitudClave,
                                           std::int8_t numeroClave);

// Operation codes of the record manager.
inline constexpr std::uint16_t BAbrir = 0;
inline constexpr std::uint16_t BCerrar = 1;
inline constexpr std::uint16_t BInsertar = 2;
inline constexpr std::uint16_t BActualizar = 3;
inline constexpr std::uint16_t BEliminar = 4;
inline constexpr std::uint16_t BObtenerIgual = 5;
inline constexpr std::uint16_t BObtenerSiguiente = 6;
inline constexpr std::uint16_t BObtenerPrimero = 12;
inline constexpr std::uint16_t BCrear = 14;

// Statuses the callers handle.
inline constexpr std::int32_t BExito = 0;
inline constexpr std::int32_t BArchivoNoAbierto = 3;
inline constexpr std::int32_t BClaveNoEncontrada = 4;
inline constexpr std::int32_t BClaveDuplicada = 5;
inline constexpr std::int32_t BFinDeArchivo = 9;
inline constexpr std::int32_t BClaveNoModificable = 10;
inline constexpr std::int32_t BNombreInvalido = 11;
inline constexpr std::int32_t BArchivoNoEncontrado = 12;
inline constexpr std::int32_t BInactivo = 20;

// True when the status is intolerable for the operation (reads CodigoModulo).
bool EsErrorFatal(std::int32_t estado, std::uint16_t operacion);

// Calls the entry; never returns on a fatal status.
std::int32_t LlamarBtrieve(std::uint16_t operacion, bposblock& bloquePosicion, void* datos,
                           std::uint32_t& longitudDatos, void* clave, std::int8_t numeroClave);

// Binds an entry directly (the native build links the store engine this way).
void FijarPuntoEntrada(TPuntoEntrada entrada);

#ifdef _WIN32
// Loads the client library named in the registry, else "WBTRV32", else "WBTR32", and binds
// ordinals 1 and 6. True when both are bound.
bool CargarBtrieve();
#endif

// Start-up and end of the module: loads the library (false when it cannot) and releases it.
bool InicializarBtrieve();
void FinalizarBtrieve();

// Releases the library and ends the process at once with exit status 0, without a word:
// the way out on a fatal status and when the library cannot be loaded at start-up.
[[noreturn]] void TerminarSinMensaje();

// The entry LlamarBtrieve calls, or null when nothing is bound.
TPuntoEntrada PuntoEntrada();

}  // namespace Metricas::Utilidades::Btrieve
