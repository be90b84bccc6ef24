#include "soporte.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>
#include <stdexcept>

namespace Tarvik::PruebasWine {

namespace {

using Herramientas::Desescapar;

[[noreturn]] void Fallar(const std::string& que, DWORD codigo = GetLastError()) {
  throw std::runtime_error(que + " (error " + std::to_string(codigo) + ")");
}

std::string Mostrar(const std::wstring& texto) { return Utf8(texto); }

std::wstring SinBarraFinal(std::wstring ruta) {
  while (ruta.size() > 3 && ruta.back() == L'\\') ruta.pop_back();
  return ruta;
}

class Manejador {
 public:
  explicit Manejador(HANDLE h) : h_(h) {}
  ~Manejador() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  Manejador(const Manejador&) = delete;
  Manejador& operator=(const Manejador&) = delete;
  HANDLE get() const { return h_; }
  bool valido() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

}  // namespace

// --- Folders and files -------------------------------------------------------------------

std::wstring CarpetaBin() {
  std::wstring ruta(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
  if (n == 0) Fallar("GetModuleFileNameW");
  ruta.resize(n);
  return ruta.substr(0, ruta.find_last_of(L'\\') + 1);
}

CarpetaTemporal::CarpetaTemporal(const std::wstring& raiz) {
  static std::atomic<unsigned> contador{0};
  std::wstring base = raiz;
  if (base.empty() || base.back() != L'\\') base += L'\\';
  for (int intento = 0; intento < 100; ++intento) {
    std::wstring ruta = base + L"tarvik-prueba-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(contador++);
    if (CreateDirectoryW(ruta.c_str(), nullptr)) {
      ruta_ = ruta + L"\\";
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) Fallar("cannot create a folder under " + Mostrar(base));
  }
  Fallar("no free temporary folder name under " + Mostrar(base), 0);
}

CarpetaTemporal::~CarpetaTemporal() {
  try {
    BorrarArbol(ruta_);
  } catch (...) {
    // A leftover folder under C:\ of a throw-away prefix is not worth failing a test for.
  }
}

std::wstring CarpetaTemporal::CrearCarpeta(const std::wstring& relativa) const {
  std::wstring ruta = ruta_ + relativa;
  CrearCarpetas(ruta);
  if (ruta.back() != L'\\') ruta += L'\\';
  return ruta;
}

bool ExisteArchivo(const std::wstring& ruta) {
  DWORD a = GetFileAttributesW(ruta.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ExisteCarpeta(const std::wstring& ruta) {
  DWORD a = GetFileAttributesW(ruta.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void CrearCarpetas(const std::wstring& ruta) {
  std::wstring limpia = SinBarraFinal(ruta);
  if (ExisteCarpeta(limpia)) return;
  std::size_t corte = limpia.find_last_of(L'\\');
  if (corte != std::wstring::npos && corte > 2) CrearCarpetas(limpia.substr(0, corte));
  if (!CreateDirectoryW(limpia.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    Fallar("CreateDirectoryW " + Mostrar(limpia));
}

void BorrarArbol(const std::wstring& ruta) {
  std::wstring limpia = SinBarraFinal(ruta);
  DWORD a = GetFileAttributesW(limpia.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(limpia.c_str(), FILE_ATTRIBUTE_NORMAL | (a & FILE_ATTRIBUTE_DIRECTORY));
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!DeleteFileW(limpia.c_str())) Fallar("DeleteFileW " + Mostrar(limpia));
    return;
  }
  WIN32_FIND_DATAW datos;
  HANDLE busqueda = FindFirstFileW((limpia + L"\\*").c_str(), &datos);
  if (busqueda != INVALID_HANDLE_VALUE) {
    do {
      std::wstring nombre = datos.cFileName;
      if (nombre != L"." && nombre != L"..") BorrarArbol(limpia + L"\\" + nombre);
    } while (FindNextFileW(busqueda, &datos));
    FindClose(busqueda);
  }
  if (!RemoveDirectoryW(limpia.c_str())) Fallar("RemoveDirectoryW " + Mostrar(limpia));
}

std::vector<std::wstring> ListarArbol(const std::wstring& carpeta) {
  std::vector<std::wstring> rutas;
  std::function<void(const std::wstring&)> recorrer = [&](const std::wstring& relativa) {
    WIN32_FIND_DATAW datos;
    std::wstring base = SinBarraFinal(carpeta) + L"\\" + relativa;
    HANDLE busqueda = FindFirstFileW((base + L"*").c_str(), &datos);
    if (busqueda == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring nombre = datos.cFileName;
      if (nombre == L"." || nombre == L"..") continue;
      if (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        rutas.push_back(relativa + nombre + L"\\");
        recorrer(relativa + nombre + L"\\");
      } else {
        rutas.push_back(relativa + nombre);
      }
    } while (FindNextFileW(busqueda, &datos));
    FindClose(busqueda);
  };
  recorrer(L"");
  std::sort(rutas.begin(), rutas.end());
  return rutas;
}

void EscribirBytes(const std::wstring& ruta, const std::string& bytes) {
  Manejador h(CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valido()) Fallar("cannot write " + Mostrar(ruta));
  DWORD escritos = 0;
  if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &escritos, nullptr) ||
      escritos != bytes.size())
    Fallar("WriteFile " + Mostrar(ruta));
}

std::string LeerBytes(const std::wstring& ruta) {
  Manejador h(CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  if (!h.valido()) Fallar("cannot read " + Mostrar(ruta));
  std::string bytes;
  char buf[8192];
  DWORD leidos = 0;
  while (ReadFile(h.get(), buf, sizeof buf, &leidos, nullptr) && leidos > 0) bytes.append(buf, leidos);
  return bytes;
}

void EscribirUtf8(const std::wstring& ruta, const std::wstring& texto) {
  EscribirBytes(ruta, Utf8(texto));
}

std::wstring LeerUtf8(const std::wstring& ruta) { return DesdeUtf8(LeerBytes(ruta)); }

void CopiarArchivo(const std::wstring& origen, const std::wstring& destino) {
  if (!CopyFileW(origen.c_str(), destino.c_str(), FALSE))
    Fallar("CopyFileW " + Mostrar(origen) + " -> " + Mostrar(destino));
}

std::string LetrasMenosHoy() {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  std::string letras = "DLMXJVS";
  letras.erase(ahora.wDayOfWeek, 1);
  return letras;
}

std::vector<std::string> Lineas(const std::string& bytes) {
  std::vector<std::string> lineas;
  std::size_t inicio = 0;
  while (inicio < bytes.size()) {
    std::size_t fin = bytes.find('\n', inicio);
    if (fin == std::string::npos) fin = bytes.size();
    lineas.push_back(bytes.substr(inicio, fin - inicio));
    inicio = fin + 1;
  }
  return lineas;
}

void CopiarDesdeBin(const std::vector<std::wstring>& nombres, const std::wstring& carpeta) {
  const std::wstring bin = CarpetaBin();
  for (const auto& nombre : nombres) CopiarArchivo(bin + nombre, carpeta + nombre);
}

// --- Registry ----------------------------------------------------------------------------

ValoresRegistro::ValoresRegistro(std::wstring clave) : clave_(std::move(clave)) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
  existia_ = true;
  for (DWORD i = 0;; ++i) {
    wchar_t nombre[16384];
    DWORD largoNombre = 16384;
    DWORD tipo = 0;
    DWORD tamano = 0;
    if (RegEnumValueW(h, i, nombre, &largoNombre, nullptr, &tipo, nullptr, &tamano) != ERROR_SUCCESS)
      break;
    std::string datos(tamano, '\0');
    largoNombre = 16384;
    RegEnumValueW(h, i, nombre, &largoNombre, nullptr, &tipo,
                  reinterpret_cast<BYTE*>(datos.data()), &tamano);
    datos.resize(tamano);
    originales_[nombre] = Valor{tipo, datos};
  }
  RegCloseKey(h);
}

ValoresRegistro::~ValoresRegistro() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, clave_.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, clave_.c_str());
  if (!existia_) return;
  HKEY h;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const auto& [nombre, valor] : originales_)
    RegSetValueExW(h, nombre.c_str(), 0, valor.tipo, reinterpret_cast<const BYTE*>(valor.datos.data()),
                   static_cast<DWORD>(valor.datos.size()));
  RegCloseKey(h);
}

void ValoresRegistro::Poner(const std::wstring& nombre, DWORD tipo, const void* datos, DWORD tamano) {
  HKEY h;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                           nullptr);
  if (r != ERROR_SUCCESS) Fallar("RegCreateKeyExW HKLM\\" + Mostrar(clave_), static_cast<DWORD>(r));
  r = RegSetValueExW(h, nombre.c_str(), 0, tipo, static_cast<const BYTE*>(datos), tamano);
  RegCloseKey(h);
  if (r != ERROR_SUCCESS) Fallar("RegSetValueExW " + Mostrar(nombre), static_cast<DWORD>(r));
}

void ValoresRegistro::PonerDword(const std::wstring& nombre, DWORD valor) {
  Poner(nombre, REG_DWORD, &valor, sizeof valor);
}

void ValoresRegistro::PonerTexto(const std::wstring& nombre, const std::wstring& valor) {
  Poner(nombre, REG_SZ, valor.c_str(), static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
}

void ValoresRegistro::PonerBinario(const std::wstring& nombre, const std::string& bytes) {
  Poner(nombre, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void ValoresRegistro::BorrarValor(const std::wstring& nombre) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
  LONG r = RegDeleteValueW(h, nombre.c_str());
  RegCloseKey(h);
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
    Fallar("RegDeleteValueW " + Mostrar(nombre), static_cast<DWORD>(r));
}

void ValoresRegistro::BorrarClave() {
  LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, clave_.c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
    Fallar("RegDeleteTreeW HKLM\\" + Mostrar(clave_), static_cast<DWORD>(r));
  r = RegDeleteKeyW(HKEY_LOCAL_MACHINE, clave_.c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
    Fallar("RegDeleteKeyW HKLM\\" + Mostrar(clave_), static_cast<DWORD>(r));
}

// --- Processes ---------------------------------------------------------------------------

namespace {

// The inherited environment with the additions, as a sorted Unicode block.
std::wstring BloqueEntorno(const std::map<std::wstring, std::wstring>& extra) {
  auto mayusculas = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
  };
  std::map<std::wstring, std::wstring> variables;  // key: upper-case name -> "Name=value"
  wchar_t* bloque = GetEnvironmentStringsW();
  for (const wchar_t* p = bloque; *p; p += wcslen(p) + 1) {
    std::wstring entrada = p;
    std::size_t igual = entrada.find(L'=', 1);  // "=C:=C:\" style entries start with '='
    if (igual == std::wstring::npos) continue;
    variables[mayusculas(entrada.substr(0, igual))] = entrada;
  }
  FreeEnvironmentStringsW(bloque);
  for (const auto& [nombre, valor] : extra) variables[mayusculas(nombre)] = nombre + L"=" + valor;
  std::wstring resultado;
  for (const auto& [clave, entrada] : variables) {
    resultado += entrada;
    resultado += L'\0';
  }
  resultado += L'\0';
  return resultado;
}

}  // namespace

namespace {
// A file the child writes its standard output or error to; closed here once it started.
HANDLE ArchivoHeredable(const std::wstring& ruta) {
  if (ruta.empty()) return nullptr;
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &heredable, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fallar("cannot create " + Mostrar(ruta));
  return h;
}
}  // namespace

Proceso::Proceso(const Arranque& arranque) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring linea = arranque.linea;  // CreateProcessW may write into it
  std::wstring entorno = BloqueEntorno(arranque.entorno);
  HANDLE salida = ArchivoHeredable(arranque.salida);
  HANDLE errores = ArchivoHeredable(arranque.errores);
  const bool redirigir = salida != nullptr || errores != nullptr;
  if (redirigir) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = salida != nullptr ? salida : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = errores != nullptr ? errores : GetStdHandle(STD_ERROR_HANDLE);
  }
  const BOOL creado = CreateProcessW(nullptr, linea.data(), nullptr, nullptr, redirigir,
                                     CREATE_UNICODE_ENVIRONMENT | arranque.banderas, entorno.data(),
                                     arranque.carpeta.empty() ? nullptr : arranque.carpeta.c_str(), &si, &info_);
  if (salida != nullptr) CloseHandle(salida);
  if (errores != nullptr) CloseHandle(errores);
  if (!creado) Fallar("CreateProcessW " + Mostrar(arranque.linea));
}

Proceso::~Proceso() {
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

std::optional<DWORD> Proceso::Esperar(std::chrono::milliseconds limite) {
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limite.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD codigo = 0;
  GetExitCodeProcess(info_.hProcess, &codigo);
  return codigo;
}

DWORD Ejecutar(const Arranque& arranque, std::chrono::milliseconds limite) {
  Proceso proceso(arranque);
  auto codigo = proceso.Esperar(limite);
  if (!codigo) Fallar("did not end in time: " + Mostrar(arranque.linea), 0);
  return *codigo;
}

bool EsperarArchivo(const std::wstring& ruta, std::chrono::milliseconds limite) {
  const ULONGLONG fin = GetTickCount64() + static_cast<ULONGLONG>(limite.count());
  while (!ExisteArchivo(ruta)) {
    if (GetTickCount64() > fin) return false;
    Sleep(20);
  }
  return true;
}

// --- Tools -------------------------------------------------------------------------------

LectorMensajes::LectorMensajes(const std::wstring& carpeta, const std::wstring& titulo)
    : log_(carpeta + L"mensajes.log"), parada_(carpeta + L"mensajes.parada") {
  Arranque arranque;
  arranque.linea = L"\"" + CarpetaBin() + L"LectorMensajes.exe\" \"" + log_ + L"\" \"" + parada_ +
                   L"\" \"" + titulo + L"\"";
  proceso_.emplace(arranque);
}

std::vector<std::wstring> LectorMensajes::Textos() {
  if (textos_) return *textos_;
  EscribirBytes(parada_, "");
  auto codigo = proceso_->Esperar(std::chrono::seconds(60));
  if (!codigo) Fallar("LectorMensajes did not end", 0);
  if (*codigo != 0) Fallar("LectorMensajes ended with code " + std::to_string(*codigo), *codigo);
  std::vector<std::wstring> textos;
  if (ExisteArchivo(log_)) {
    for (const auto& linea : Lineas(LeerBytes(log_))) {
      if (linea.rfind("mensaje=", 0) != 0) Fallar("bad line in the message log: " + linea, 0);
      textos.push_back(DesdeUtf8(Desescapar(linea.substr(8))));
    }
  }
  textos_ = textos;
  return textos;
}

std::vector<RegistroMetrica> LeerRegistrosMetrica(const std::wstring& log) {
  std::vector<RegistroMetrica> registros;
  if (!ExisteArchivo(log)) return registros;
  std::optional<RegistroMetrica> actual;
  for (const auto& linea : Lineas(LeerBytes(log))) {
    if (linea == "registro") {
      actual.emplace();
    } else if (linea == "fin" && actual) {
      registros.push_back(*actual);
      actual.reset();
    } else if (actual) {
      std::size_t igual = linea.find('=');
      if (igual == std::string::npos) Fallar("bad line in the metric log: " + linea, 0);
      std::string clave = linea.substr(0, igual);
      std::wstring valor = DesdeUtf8(Desescapar(linea.substr(igual + 1)));
      if (clave == "modulo") actual->modulo = valor;
      else if (clave == "linea") actual->linea = valor;
      else if (clave == "carpeta") actual->carpeta = valor;
      else if (clave == "flags") actual->flags = static_cast<DWORD>(std::stoul(Utf8(valor)));
      else if (clave == "mostrar") actual->mostrar = static_cast<WORD>(std::stoul(Utf8(valor)));
    } else {
      Fallar("metric log line outside a record: " + linea, 0);
    }
  }
  return registros;
}

}  // namespace Tarvik::PruebasWine
