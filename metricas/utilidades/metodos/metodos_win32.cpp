/*
 * Wraps Win32 calls for text conversion, folders and files, child processes, the registry and the
 * machine name. Text is converted piece by piece, because the API takes its lengths as int, and
 * each piece is appended to one growing string. CarpetaPrograma and CrearCarpeta supply what
 * ObtenerRutaPadre needs to resolve a path, and ExisteArchivo guards both EjecutarPrograma and
 * ArchivoEnUso. Failures mostly come back as false or an empty string; ExisteNetFramework45 can
 * also throw.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "metricas/fecha/paquetefecha.h"
#include "metricas/utilidades/metodos/metodos.h"

namespace Metricas::Utilidades::Metodos {

// Each piece takes two calls: the first asks for the size, the second writes into the space just
// added to the string. A piece that cannot be converted adds nothing and the following ones are
// still converted.
std::string AAnsiEnTrozos(unsigned pagina, const std::wstring& texto, std::size_t maximo) {
  std::string salida;
  // Refuses a cut right after a high surrogate, since each half of the pair would then be
  // converted alone and the character lost. With the units D83D DE00, a cut at 1 is refused and
  // one at 2 is allowed. It reads i - 1, so i must be at least 1.
  const auto puedeCortar = [&texto](std::size_t i) { return !IS_HIGH_SURROGATE(texto[i - 1]); };
  std::size_t inicio = 0;
  for (const std::size_t largo : TrozosConversion(texto.size(), maximo, puedeCortar)) {
    const wchar_t* trozo = texto.data() + inicio;
    // Advances before the size check, so that skipping a failed piece still leaves inicio at the
    // start of the next one.
    inicio += largo;
    const int unidades = static_cast<int>(std::min<std::size_t>(largo, MaximoPorConversion));
    const int n = WideCharToMultiByte(pagina, 0, trozo, unidades, nullptr, 0, nullptr, nullptr);
    if (n <= 0) continue;
    const std::size_t antes = salida.size();
    salida.resize(antes + static_cast<std::size_t>(n));
    const int escritos = WideCharToMultiByte(pagina, 0, trozo, unidades, salida.data() + antes, n, nullptr, nullptr);
    // Trims to what was really written: if the second call fails and returns 0, the string goes
    // back to its length before this piece.
    salida.resize(antes + static_cast<std::size_t>(std::max(escritos, 0)));
  }
  return salida;
}

std::wstring DesdeAnsiEnTrozos(unsigned pagina, const char* bytes, std::size_t longitud, std::size_t maximo) {
  CPINFO info{};
  // If the code page cannot be queried, it is treated as multi-byte, which only makes the choice
  // of cuts stricter.
  const bool unByte = GetCPInfo(pagina, &info) && info.MaxCharSize == 1;
  const auto puedeCortar = [bytes, unByte](std::size_t i) {
    // In the double-byte ANSI code pages and in UTF-8, a byte below 0x40 is a whole character, so
    // a cut after it splits nothing. After a blank (0x20) a cut is allowed; after 0x41 it is not,
    // because that byte may be the second half of a pair.
    return unByte || static_cast<unsigned char>(bytes[i - 1]) < 0x40;
  };
  std::wstring salida;
  std::size_t inicio = 0;
  for (const std::size_t largo : TrozosConversion(longitud, maximo, puedeCortar)) {
    const char* trozo = bytes + inicio;
    inicio += largo;
    const int unidades = static_cast<int>(std::min<std::size_t>(largo, MaximoPorConversion));
    const int n = MultiByteToWideChar(pagina, 0, trozo, unidades, nullptr, 0);
    if (n <= 0) continue;
    const std::size_t antes = salida.size();
    salida.resize(antes + static_cast<std::size_t>(n));
    const int escritos = MultiByteToWideChar(pagina, 0, trozo, unidades, salida.data() + antes, n);
    salida.resize(antes + static_cast<std::size_t>(std::max(escritos, 0)));
  }
  return salida;
}

std::string AAnsi(const std::wstring& texto) { return AAnsiEnTrozos(CP_ACP, texto, MaximoPorConversion); }

std::wstring DesdeAnsi(const char* bytes, std::size_t longitud) {
  if (longitud == 0) return {};
  // Bytes below 0x80 are the same characters in every ANSI code page: the scheduling pass
  // reads several fields of every record, so spare it the conversion call for plain text.
  std::size_t i = 0;
  while (i < longitud && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  // Widening byte by byte is right only because the scan found nothing from 0x80 up: where char is
  // signed, such a byte would turn into a different, sign-extended value.
  if (i == longitud) return std::wstring(bytes, bytes + longitud);
  return DesdeAnsiEnTrozos(CP_ACP, bytes, longitud, MaximoPorConversion);
}

std::wstring CarpetaPrograma() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit makes the call return the full buffer size, so only a smaller n
    // means the path is complete. Otherwise the buffer doubles, from 260 to 520 and so on.
    if (n < buffer.size()) {
      std::wstring ruta(buffer.data(), n);
      const std::size_t barra = ruta.find_last_of(L'\\');
      // The backslash is kept because callers append names directly: "C:\apps\m.exe" gives
      // "C:\apps\".
      ruta = barra == std::wstring::npos ? std::wstring() : ruta.substr(0, barra + 1);
      if (ruta.empty() || ruta.back() != L'\\') ruta += L'\\';
      return ruta;
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {
bool EsCarpeta(const std::wstring& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first or a missing path would pass for a folder.
  return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

bool CrearCarpeta(const std::wstring& ruta) {
  if (ruta.empty()) return false;
  // A drive or share that cannot be reached leaves nothing to make: the caller falls back.
  for (const std::wstring& carpeta : CarpetasPorCrear(ruta, EsCarpeta))
    CreateDirectoryW(carpeta.c_str(), nullptr);
  // The results of the single creations are ignored; what counts is whether the folder is there at
  // the end, so one that already existed also gives true.
  return EsCarpeta(ruta);
}

std::wstring ObtenerRutaPadre(const std::wstring& ruta, const std::wstring& subcarpeta) {
  // CrearCarpeta goes in as a callback, so asking for a path can also create folders on disk.
  return ResolverRutaPadre(ruta, subcarpeta, CarpetaPrograma(), CrearCarpeta);
}

bool ExisteArchivo(const std::wstring& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  return atributos != INVALID_FILE_ATTRIBUTES && !(atributos & FILE_ATTRIBUTE_DIRECTORY);
}

// Joins carpeta and programa as they are, so carpeta must end in a separator. With esperar, true
// means that the program ended, whatever its exit code, which is not read; without it, true means
// only that it started.
bool EjecutarPrograma(const std::wstring& carpeta, const std::wstring& programa,
                      const std::wstring& argumentos, bool esperar) {
  const std::wstring ruta = carpeta + programa;
  if (!ExisteArchivo(ruta)) return false;

  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  const std::wstring linea = LineaComando(carpeta, programa, argumentos);
  std::vector<wchar_t> buffer(linea.begin(), linea.end());
  buffer.push_back(L'\0');

  // The working folder comes from the joined path, so "C:\m\" with "sub\a.exe" starts in
  // "C:\m\sub\".
  const std::size_t barra = ruta.find_last_of(L'\\');
  const std::wstring carpetaActual = barra == std::wstring::npos ? std::wstring() : ruta.substr(0, barra + 1);

  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  // Without this flag Windows ignores wShowWindow and the window would not be hidden.
  inicio.dwFlags = STARTF_USESHOWWINDOW;
  inicio.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION proceso{};
  // The default error mode: the program behaves as if started normally, not with the mode
  // that keeps every box away from Tarvik.
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE, nullptr,
                      carpetaActual.empty() ? nullptr : carpetaActual.c_str(), &inicio, &proceso))
    return false;

  bool resultado = true;
  if (esperar) resultado = WaitForSingleObject(proceso.hProcess, INFINITE) == WAIT_OBJECT_0;
  // Both handles belong to this function once the process is created. Closing them does not end
  // the child, so this also holds when there was no wait.
  CloseHandle(proceso.hProcess);
  CloseHandle(proceso.hThread);
  return resultado;
}

// A key that cannot be opened leaves release at 0 and the answer is false. A key that opens but
// gives no four-byte REG_DWORD throws, so callers must allow for the exception.
bool ExisteNetFramework45() {
  HKEY clave = nullptr;
  DWORD release = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full",
                    0, KEY_READ, &clave) == ERROR_SUCCESS) {
    DWORD tipo = 0;
    DWORD tamano = sizeof release;
    const LONG r = RegQueryValueExW(clave, L"Release", nullptr, &tipo,
                                    reinterpret_cast<BYTE*>(&release), &tamano);
    // Closed before the checks, so the throw below does not leave the key open.
    RegCloseKey(clave);
    if (r != ERROR_SUCCESS || tipo != REG_DWORD || tamano != sizeof release)
      throw std::runtime_error("the .NET Framework release is not an integer value");
  }
  return release >= 378389;
}

// The day is the UTC day of the last write, as no conversion to local time is made. A missing file
// or an unreadable time gives an empty string.
std::wstring ObtenerFechaArchivo(const std::wstring& ruta, const std::wstring& formato) {
  WIN32_FILE_ATTRIBUTE_DATA datos{};
  if (!GetFileAttributesExW(ruta.c_str(), GetFileExInfoStandard, &datos)) return {};
  SYSTEMTIME momento{};
  if (!FileTimeToSystemTime(&datos.ftLastWriteTime, &momento)) return {};
  return Metricas::Fecha::Paquete::FormatearConFormato(formato, {momento.wDay, momento.wMonth, momento.wYear});
}

std::wstring ObtenerNombreMaquina() {
  wchar_t buffer[256] = {};
  DWORD tamano = 256;
  if (!GetComputerNameW(buffer, &tamano)) return {};
  return std::wstring(buffer, wcsnlen(buffer, 256));
}

// Share mode 0 asks for exclusive access, so a handle held elsewhere makes the open fail. Any
// other failure, such as denied write access, also counts as in use, while a missing file does
// not. The handle is closed before returning, so the test itself does not block a later start.
bool ArchivoEnUso(const std::wstring& ruta) {
  if (!ExisteArchivo(ruta)) return false;
  const HANDLE archivo = CreateFileW(ruta.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (archivo == INVALID_HANDLE_VALUE) return true;
  CloseHandle(archivo);
  return false;
}

}  // namespace Metricas::Utilidades::Metodos
