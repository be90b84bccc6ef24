// A client library of our own for tests: loaded through "DLLName" (or under the standard
// names), it writes every call to the file named by TARVIK_GRABADORA_REGISTRO and answers
// with the statuses TARVIK_GRABADORA_ESTADOS chooses, otherwise plausibly for an empty file.
//
// TARVIK_GRABADORA_ESTADOS: comma-separated "op:status" (every call of that operation) and
// "#n:status" (the n-th call, counted from 1, whatever its operation; wins over "op:").
//
// Log lines (one per event, appended):
//   carga modo_errores=<GetErrorMode() of the loading process, decimal> <module path>
//   llamada n=<n> op=<op> longitud=<in>-><out> longclave=<k> numclave=<k#> estado=<s>
//           clave=<hex of 64 bytes> datos=<hex of the first 32 bytes>
//   descarga liberada     (FreeLibrary)   |   descarga fin   (the process ended)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HMODULE gModulo = nullptr;
unsigned gLlamadas = 0;

std::wstring Entorno(const wchar_t* nombre) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(nombre, buffer, 1024);
  return (n == 0 || n >= 1024) ? std::wstring() : std::wstring(buffer, n);
}

void Registrar(const std::string& linea) {
  const std::wstring ruta = Entorno(L"TARVIK_GRABADORA_REGISTRO");
  if (ruta.empty()) return;
  HANDLE archivo = CreateFileW(ruta.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (archivo == INVALID_HANDLE_VALUE) return;
  const std::string texto = linea + "\n";
  DWORD escritos = 0;
  WriteFile(archivo, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
  CloseHandle(archivo);
}

std::string Hex(const void* datos, std::size_t n) {
  static const char digitos[] = "0123456789ABCDEF";
  std::string texto;
  if (datos == nullptr) return "-";
  const auto* bytes = static_cast<const unsigned char*>(datos);
  for (std::size_t i = 0; i < n; ++i) {
    texto += digitos[bytes[i] >> 4];
    texto += digitos[bytes[i] & 15];
  }
  return texto;
}

// The status chosen for this call, or -1 when the environment chooses none.
long EstadoElegido(unsigned numero, unsigned operacion) {
  const std::wstring lista = Entorno(L"TARVIK_GRABADORA_ESTADOS");
  long porOperacion = -1;
  std::size_t inicio = 0;
  while (inicio <= lista.size()) {
    std::size_t fin = lista.find(L',', inicio);
    if (fin == std::wstring::npos) fin = lista.size();
    const std::wstring par = lista.substr(inicio, fin - inicio);
    const std::size_t dosPuntos = par.find(L':');
    if (dosPuntos != std::wstring::npos && dosPuntos > 0) {
      const bool esEnesima = par[0] == L'#';
      const unsigned long cual =
          std::wcstoul(par.substr(esEnesima ? 1 : 0, dosPuntos).c_str(), nullptr, 10);
      const long estado = std::wcstol(par.substr(dosPuntos + 1).c_str(), nullptr, 10);
      if (esEnesima && cual == numero) return estado;
      if (!esEnesima && cual == operacion) porOperacion = estado;
    }
    inicio = fin + 1;
  }
  return porOperacion;
}

// Answers for an empty, open file: look-ups find nothing, walks end at once.
int EstadoPlausible(unsigned operacion) {
  switch (operacion) {
    case 5: return 4;
    case 6: case 7: case 12: case 13: return 9;
    default: return 0;
  }
}

int Responder(std::uint16_t operacion, void* bloque, void* datos, std::uint32_t* longitud,
              void* clave, std::uint8_t longitudClave, std::int8_t numeroClave) {
  (void)bloque;
  const unsigned numero = ++gLlamadas;
  const std::uint32_t entrada = longitud != nullptr ? *longitud : 0;
  const long elegido = EstadoElegido(numero, operacion);
  const int estado = elegido >= 0 ? static_cast<int>(elegido) : EstadoPlausible(operacion);
  char linea[160];
  std::snprintf(linea, sizeof linea,
                "llamada n=%u op=%u longitud=%lu->%lu longclave=%u numclave=%d estado=%d",
                numero, static_cast<unsigned>(operacion), static_cast<unsigned long>(entrada),
                static_cast<unsigned long>(entrada), static_cast<unsigned>(longitudClave),
                static_cast<int>(numeroClave), estado);
  Registrar(std::string(linea) + " clave=" + Hex(clave, 64) +
            " datos=" + Hex(datos, entrada < 32 ? entrada : 32));
  return estado;
}

}  // namespace

extern "C" {

#if defined(_WIN32) && !defined(_WIN64)
#define GRABADORA_LLAMADA __stdcall
#else
#define GRABADORA_LLAMADA
#endif

int GRABADORA_LLAMADA LlamadaGrabada(std::uint16_t operacion, void* bloque,
                                                           void* datos, std::uint32_t* longitud,
                                                           void* clave, std::uint8_t longitudClave,
                                                           std::int8_t numeroClave) {
  return Responder(operacion, bloque, datos, longitud, clave, longitudClave, numeroClave);
}

#ifdef GRABADORA_CON_ORDINAL_6
// Never called by the system; it only has to exist.
int GRABADORA_LLAMADA EntradaSeis() { return 0; }
#endif

BOOL WINAPI DllMain(HINSTANCE instancia, DWORD motivo, LPVOID reservado) {
  if (motivo == DLL_PROCESS_ATTACH) {
    gModulo = instancia;
    wchar_t ruta[MAX_PATH] = {};
    GetModuleFileNameW(gModulo, ruta, MAX_PATH);
    char ansi[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_UTF8, 0, ruta, -1, ansi, sizeof ansi, nullptr, nullptr);
    Registrar("carga modo_errores=" + std::to_string(GetErrorMode()) + " " + ansi);
  } else if (motivo == DLL_PROCESS_DETACH) {
    Registrar(reservado == nullptr ? "descarga liberada" : "descarga fin");
  }
  return TRUE;
}

}  // extern "C"
