/*
 * Gives the Windows tests what they stand on: throw-away folders, registry values put back
 * afterwards, child processes, crash detection, drives to fill or break, and readers for the logs
 * the helper programs write. A run goes from an Arranque to a Proceso, which starts the child and
 * owns its handles; Ejecutar waits for it and then asks a VigiaErrores, created before the start,
 * for crash lines written since. Settings from the runner come in environment variables read
 * through Variable, and MotivoParaSaltar turns those that are lacking into a reason to skip. Setup
 * that cannot be done ends in a std::runtime_error from Fallar, so destructors that call throwing
 * helpers catch what they throw.
 */
#include "soporte.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <stdexcept>

namespace Tarvik::PruebasWine {

namespace {

using Herramientas::Desescapar;

// The default argument is evaluated where Fallar is called, so it takes the thread's last error
// there. Callers pass the code themselves when it came as a return value or when cleanup ran in
// between, and pass 0 when no Win32 call failed.
[[noreturn]] void Fallar(const std::string& que, DWORD codigo = GetLastError()) {
  throw std::runtime_error(que + " (error " + std::to_string(codigo) + ")");
}

std::string Mostrar(const std::wstring& texto) { return Utf8(texto); }

// Stops at three characters so that a drive root keeps its backslash: "C:\dir\" becomes "C:\dir",
// but "C:\" stays, because "C:" alone would mean the current folder of that drive.
std::wstring SinBarraFinal(std::wstring ruta) {
  while (ruta.size() > 3 && ruta.back() == L'\\') ruta.pop_back();
  return ruta;
}

// Closes its handle once, at the end of the scope, also when Fallar throws halfway. Both null and
// INVALID_HANDLE_VALUE count as no handle, since CreateFileW fails with the second and OpenProcess
// with the first.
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
  // Room for the longest path Windows handles, so the module name is not cut short. The result
  // keeps its final backslash, and callers append file names straight to it.
  std::wstring ruta(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
  if (n == 0) Fallar("GetModuleFileNameW");
  ruta.resize(n);
  return ruta.substr(0, ruta.find_last_of(L'\\') + 1);
}

// Makes one new folder under `raiz`, which must exist already because CreateDirectoryW creates a
// single level. Process 1234 gets "tarvik-prueba-1234-0", then "-1" and so on; ruta_ ends in a
// backslash.
CarpetaTemporal::CarpetaTemporal(const std::wstring& raiz) {
  // Shared by all instances in the process, and atomic so that two threads never draw the same
  // number.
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
    // A name that exists may be left from an earlier process with the same id, so the next number
    // is tried. Another error would repeat on each attempt and ends the search at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) Fallar("cannot create a folder under " + Mostrar(base));
  }
  Fallar("no free temporary folder name under " + Mostrar(base), 0);
}

// BorrarArbol throws when something cannot be deleted, such as a file still held open, and an
// exception leaving a destructor would end the whole test program.
CarpetaTemporal::~CarpetaTemporal() {
  try {
    BorrarArbol(ruta_);
  } catch (...) {
    // A leftover folder under C:\ of a throw-away prefix is not worth failing a test for.
  }
}

// Missing folders in between are created too, and one that exists is accepted. The path returned
// ends in a backslash, like ruta_.
std::wstring CarpetaTemporal::CrearCarpeta(const std::wstring& relativa) const {
  std::wstring ruta = ruta_ + relativa;
  CrearCarpetas(ruta);
  if (ruta.back() != L'\\') ruta += L'\\';
  return ruta;
}

// A path whose attributes cannot be read counts as absent, and a folder is not a file here;
// ExisteCarpeta is the counterpart.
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
  // Parents come first. For "C:\a\b" the last backslash is at index 4, so "C:\a" is made before
  // it; there the backslash is at index 2, which is the drive root, and the recursion stops.
  if (corte != std::wstring::npos && corte > 2) CrearCarpetas(limpia.substr(0, corte));
  // Something else may create the folder between the check above and this call, so finding it
  // already there is no failure.
  if (!CreateDirectoryW(limpia.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    Fallar("CreateDirectoryW " + Mostrar(limpia));
}

// Deletes depth first, because RemoveDirectoryW takes only an empty folder. A path that does not
// exist counts as deleted; the first entry that resists throws and leaves the rest in place.
void BorrarArbol(const std::wstring& ruta) {
  std::wstring limpia = SinBarraFinal(ruta);
  DWORD a = GetFileAttributesW(limpia.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attributes are reset before deleting.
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
      // The search also returns the folder itself and its parent; following them would recurse
      // without end or climb out of the tree.
      if (nombre != L"." && nombre != L"..") BorrarArbol(limpia + L"\\" + nombre);
    } while (FindNextFileW(busqueda, &datos));
    // The open search keeps the folder in use, so it must be closed before RemoveDirectoryW below.
    FindClose(busqueda);
  }
  if (!RemoveDirectoryW(limpia.c_str())) Fallar("RemoveDirectoryW " + Mostrar(limpia));
}

// Gives paths relative to `carpeta`, folders marked by a final backslash. They are sorted because
// the file system promises no order, so two listings can be compared with == to show that nothing
// was added or removed.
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

// Replaces any earlier content and shares the file with nobody while writing, so a reader cannot
// open it half written. Empty `bytes` leave an empty file, which is how the stop file of
// LectorMensajes is made and a fault plan is cleared.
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
  // Sharing for writing is needed to read a file that another process still has open for writing,
  // such as a log that is still growing.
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

// wDayOfWeek counts from Sunday as 0 and the letters follow that order, so it serves as the index
// to erase. On a Wednesday, 3, the X goes and "DLMJVS" remains. The day is the local one.
std::string LetrasMenosHoy() {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  std::string letras = "DLMXJVS";
  letras.erase(ahora.wDayOfWeek, 1);
  return letras;
}

// Splits at line feeds without them. A final line feed adds no empty line, so "a\nb" and "a\nb\n"
// both give two lines, while "a\n\nb" gives three. A carriage return stays in its line.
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

// The names are appended directly, so `carpeta` must end in a backslash. A file already there is
// overwritten, as CopiarArchivo passes FALSE for failing when the target exists.
void CopiarDesdeBin(const std::vector<std::wstring>& nombres, const std::wstring& carpeta) {
  const std::wstring bin = CarpetaBin();
  for (const auto& nombre : nombres) CopiarArchivo(bin + nombre, carpeta + nombre);
}

// --- Registry ----------------------------------------------------------------------------

ValoresRegistro::ValoresRegistro(std::wstring clave) : clave_(std::move(clave)) {
  // Takes a snapshot of the key's own values, for the destructor to put back. Subkeys are not in
  // it. When the key cannot be opened, existia_ is not set here and the destructor leaves no key
  // behind.
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
  existia_ = true;
  for (DWORD i = 0;; ++i) {
    wchar_t nombre[16384];
    DWORD largoNombre = 16384;
    DWORD tipo = 0;
    DWORD tamano = 0;
    // The first call for an index asks only for the type and the data size; the second fetches the
    // data into a buffer of that size. The loop ends at the first index that gives no value.
    if (RegEnumValueW(h, i, nombre, &largoNombre, nullptr, &tipo, nullptr, &tamano) != ERROR_SUCCESS)
      break;
    std::string datos(tamano, '\0');
    // The length is both input and output: the call above replaced it with the length of the name
    // found, so it must say the full buffer size again.
    largoNombre = 16384;
    RegEnumValueW(h, i, nombre, &largoNombre, nullptr, &tipo,
                  reinterpret_cast<BYTE*>(datos.data()), &tamano);
    datos.resize(tamano);
    originales_[nombre] = Valor{tipo, datos};
  }
  RegCloseKey(h);
}

ValoresRegistro::~ValoresRegistro() {
  // Everything under the key goes first, so values a test added do not survive beside the restored
  // ones. Results are ignored because the key may already be gone and a destructor has nobody to
  // tell.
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
  // Opens the key, or creates it when a test deleted it or it never existed. Registry functions
  // return their error instead of setting the last error, so `r` is what goes to Fallar.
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
  // The size of a REG_SZ is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
  Poner(nombre, REG_SZ, valor.c_str(), static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
}

void ValoresRegistro::PonerBinario(const std::wstring& nombre, const std::string& bytes) {
  Poner(nombre, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Leaves the key and its other values alone. A value that is not there counts as deleted, so a
// test can call this whatever state it starts from.
void ValoresRegistro::BorrarValor(const std::wstring& nombre) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, clave_.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
  LONG r = RegDeleteValueW(h, nombre.c_str());
  RegCloseKey(h);
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
    Fallar("RegDeleteValueW " + Mostrar(nombre), static_cast<DWORD>(r));
}

void ValoresRegistro::BorrarClave() {
  // Either call may find that nothing is left to delete, so ERROR_FILE_NOT_FOUND counts as done in
  // both. The destructor still puts the saved values back afterwards.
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
  // Windows ignores case in variable names. Keying the map by the upper-case name makes an
  // addition called "Path" replace an inherited "PATH" instead of standing beside it, and also
  // gives the block its sorted order.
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
  // Each entry ends in a null and one more ends the block: "A=1", null, "B=2", null, null.
  resultado += L'\0';
  return resultado;
}

}  // namespace

namespace {
// A file the child writes its standard output or error to; closed here once it started.
HANDLE ArchivoHeredable(const std::wstring& ruta) {
  // No path means no redirection and gives null, which the constructor of Proceso tests for. A
  // failed creation throws, so INVALID_HANDLE_VALUE never reaches it.
  if (ruta.empty()) return nullptr;
  // The child receives only handles marked as inheritable, hence the TRUE.
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &heredable, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fallar("cannot create " + Mostrar(ruta));
  return h;
}
}  // namespace

// Either leaves a running process with its handles in info_ or throws. The destructor does not run
// for a constructor that throws, so each failure after the job is created closes by hand what
// exists so far.
Proceso::Proceso(const Arranque& arranque) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring linea = arranque.linea;  // CreateProcessW may write into it
  std::wstring entorno = BloqueEntorno(arranque.entorno);
  HANDLE salida = ArchivoHeredable(arranque.salida);
  HANDLE errores = ArchivoHeredable(arranque.errores);
  const bool redirigir = salida != nullptr || errores != nullptr;
  if (redirigir) {
    // This flag replaces all three standard handles at once, so the ones without a file are filled
    // with this process's own.
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = salida != nullptr ? salida : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = errores != nullptr ? errores : GetStdHandle(STD_ERROR_HANDLE);
  }
  if (arranque.trabajo) {
    trabajo_ = CreateJobObjectW(nullptr, nullptr);
    if (trabajo_ == nullptr) Fallar("CreateJobObjectW");
  }
  // Suspended until it is in its job: whatever it starts is in the job from its creation.
  const DWORD suspendido = arranque.trabajo ? CREATE_SUSPENDED : 0;
  // `redirigir` is also the handle inheritance switch: without redirection the child inherits no
  // handle from the test program.
  const BOOL creado = CreateProcessW(nullptr, linea.data(), nullptr, nullptr, redirigir,
                                     CREATE_UNICODE_ENVIRONMENT | suspendido | arranque.banderas, entorno.data(),
                                     arranque.carpeta.empty() ? nullptr : arranque.carpeta.c_str(), &si, &info_);
  // Saved before the handles are closed, since those calls may change the last error.
  const DWORD error = GetLastError();
  // The child has its own copies by now. Keeping these open would hold the files after the child
  // has ended.
  if (salida != nullptr) CloseHandle(salida);
  if (errores != nullptr) CloseHandle(errores);
  if (!creado) {
    if (trabajo_ != nullptr) CloseHandle(trabajo_);
    Fallar("CreateProcessW " + Mostrar(arranque.linea), error);
  }
  if (arranque.trabajo) {
    // A child outside its job could not be followed, and it is still suspended and would never
    // end, so it is killed and all three handles are closed before throwing.
    if (!AssignProcessToJobObject(trabajo_, info_.hProcess)) {
      const DWORD fallo = GetLastError();
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
      CloseHandle(info_.hThread);
      CloseHandle(info_.hProcess);
      CloseHandle(trabajo_);
      Fallar("AssignProcessToJobObject " + Mostrar(arranque.linea), fallo);
    }
    ResumeThread(info_.hThread);
  }
}

// Kills the process itself first, so that it starts nothing more, and then whatever is left in its
// job. Closing the job alone would leave those running, as no limit on the job asks for them to be
// killed.
Proceso::~Proceso() {
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
  if (trabajo_ == nullptr) return;
  try {
    TerminarDescendientes();
  } catch (...) {
    // The job cannot be asked: nothing more a destructor can do.
  }
  CloseHandle(trabajo_);
}

void Proceso::Terminar(DWORD codigo) {
  TerminateProcess(info_.hProcess, codigo);  // fails only when it has already ended
  // TerminateProcess only requests the end. Waiting for it means that the files and locks of the
  // process are released when the caller goes on.
  if (WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0) Fallar("a terminated process did not end", 0);
}

std::vector<DWORD> Proceso::IdsEnTrabajo() const {
  // The Windows structure has room for one id and `mas` adds 255, so up to 256 processes fit; with
  // more the query fails and this throws. Callers check trabajo_ first, because a null handle
  // would ask about the test program's own job.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST lista;
    ULONG_PTR mas[255];
  } ids{};
  if (!QueryInformationJobObject(trabajo_, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
    Fallar("QueryInformationJobObject");
  std::vector<DWORD> resultado;
  for (DWORD i = 0; i < ids.lista.NumberOfProcessIdsInList; ++i)
    resultado.push_back(static_cast<DWORD>(ids.lista.ProcessIdList[i]));
  return resultado;
}

// Ends what is still running in the job, the started process included, and returns an "id path"
// text for each. Works on one list of ids, so a process started after it was taken is not covered.
std::vector<std::string> Proceso::TerminarDescendientes() {
  if (trabajo_ == nullptr) Fallar("TerminarDescendientes: the process was not started in a job", 0);
  std::vector<std::string> terminados;
  for (DWORD id : IdsEnTrabajo()) {
    Manejador h(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    // A wait of zero that times out means the process is still running. One that cannot be opened
    // or has already ended is left out of the result.
    if (!h.valido() || WaitForSingleObject(h.get(), 0) != WAIT_TIMEOUT) continue;
    wchar_t nombre[MAX_PATH * 4] = {};
    DWORD largo = MAX_PATH * 4;
    if (!QueryFullProcessImageNameW(h.get(), 0, nombre, &largo)) largo = 0;
    TerminateProcess(h.get(), 1);
    WaitForSingleObject(h.get(), 10000);
    terminados.push_back(std::to_string(id) + " " + Mostrar(std::wstring(nombre, largo)));
  }
  return terminados;
}

bool Proceso::EsperarDescendientes(std::chrono::milliseconds limite) {
  if (trabajo_ == nullptr) Fallar("EsperarDescendientes: the process was not started in a job", 0);
  const ULONGLONG fin = GetTickCount64() + static_cast<ULONGLONG>(limite.count());
  for (;;) {
    // The count includes the started process, so true means that it and everything it started have
    // ended. It is read before the clock, so even a limit of zero checks once.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION cuentas{};
    if (!QueryInformationJobObject(trabajo_, JobObjectBasicAccountingInformation, &cuentas, sizeof cuentas,
                                   nullptr))
      Fallar("QueryInformationJobObject");
    if (cuentas.ActiveProcesses == 0) return true;
    if (GetTickCount64() > fin) return false;
    Sleep(10);
  }
}

std::optional<DWORD> Proceso::Esperar(std::chrono::milliseconds limite) {
  // Running out of time gives nullopt and leaves the process running; the destructor of Proceso is
  // what kills it.
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limite.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD codigo = 0;
  GetExitCodeProcess(info_.hProcess, &codigo);
  return codigo;
}

DWORD Ejecutar(const Arranque& arranque, std::chrono::milliseconds limite) {
  // Must exist before the process starts: it marks the end of the crash report file, and only
  // lines after that mark are blamed on this run.
  const VigiaErrores vigia;
  std::optional<DWORD> codigo;
  {
    // The inner block destroys the process before anything is judged, so one that ran out of time
    // is already killed when Fallar throws and the crash lines are read after the end.
    Proceso proceso(arranque);
    codigo = proceso.Esperar(limite);
  }
  if (!codigo) Fallar("did not end in time: " + Mostrar(arranque.linea), 0);
  const auto caidas = vigia.Caidas();
  if (!caidas.empty())
    Fallar("Wine reported a crash while this ran: " + Mostrar(arranque.linea) + "\n" + caidas.front(), 0);
  return *codigo;
}

// --- Crash reports -------------------------------------------------------------------------

namespace {

std::wstring Variable(const wchar_t* nombre) {
  // The first call gives the size with the terminator and the second the length without it, so for
  // the value "1" they give 2 and 1 and the resize drops the null. An unset variable and an empty
  // one both give empty text.
  const DWORD n = GetEnvironmentVariableW(nombre, nullptr, 0);
  if (n == 0) return {};
  std::wstring valor(n, L'\0');
  valor.resize(GetEnvironmentVariableW(nombre, valor.data(), n));
  return valor;
}

// What wine-run looks for (scripts/lib/wine-env.sh, wine_crash_lines).
bool EsCaida(const std::string& linea) {
  for (const char* senal : {"wine: Unhandled", "stack overflow", "err:seh"})
    if (linea.find(senal) != std::string::npos) return true;
  return false;
}

void EscribirEnErrores(const char* linea) {
  // WriteFile bypasses the buffer of stderr, so what is still in it must go out first to keep the
  // order of the lines.
  std::fflush(stderr);
  DWORD escritos = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), linea, static_cast<DWORD>(std::strlen(linea)), &escritos,
            nullptr);
}

}  // namespace

VigiaErrores::VigiaErrores() : ruta_(Variable(L"TARVIK_WINE_ERRORES")) {
  if (!Activo()) return;
  WIN32_FILE_ATTRIBUTE_DATA datos{};
  if (!GetFileAttributesExW(ruta_.c_str(), GetFileExInfoStandard, &datos))
    Fallar("cannot read the crash report file " + Mostrar(ruta_));
  // Joins the two halves of the size: high 1 and low 5 give 4294967301. Reading from there
  // separates new lines from those of earlier runs.
  desde_ = (static_cast<std::uint64_t>(datos.nFileSizeHigh) << 32) | datos.nFileSizeLow;
}

std::vector<std::string> VigiaErrores::Lineas() const {
  if (!Activo()) return {};
  const std::string bytes = LeerBytes(ruta_);
  // A file smaller than the mark was emptied or replaced meanwhile, so the mark no longer tells
  // old lines from new ones.
  if (bytes.size() < desde_) Fallar("the crash report file shrank: " + Mostrar(ruta_), 0);
  // The full name is needed because the member Lineas hides the free function that splits the
  // text.
  return Tarvik::PruebasWine::Lineas(bytes.substr(desde_));
}

std::vector<std::string> VigiaErrores::Caidas() const {
  std::vector<std::string> caidas;
  for (const auto& linea : Lineas())
    if (EsCaida(linea)) caidas.push_back(linea);
  return caidas;
}

// The counterpart of Ejecutar for runs meant to crash: it returns the crash lines instead of
// failing on them, and insists on a report file, since without one an empty result would prove
// nothing. The exit code only tells whether the run ended in time.
std::vector<std::string> EjecutarQueCae(const Arranque& arranque, std::chrono::milliseconds limite) {
  const VigiaErrores vigia;
  if (!vigia.Activo()) Fallar("no crash report file: run this test through scripts/wine-run", 0);
  EscribirEnErrores("tarvik-wine: expected crash: begin\n");
  std::optional<DWORD> codigo;
  {
    Proceso proceso(arranque);
    codigo = proceso.Esperar(limite);
  }
  // Written after the process is gone, so that the two markers enclose the whole run on standard
  // error.
  EscribirEnErrores("tarvik-wine: expected crash: end\n");
  if (!codigo) Fallar("did not end in time: " + Mostrar(arranque.linea), 0);
  return vigia.Caidas();
}

// --- Test drives -------------------------------------------------------------------------

std::wstring UnidadDePrueba(const std::wstring& clase) {
  // Holds entries separated by blanks, each with its '=' at index 2. From "m:=missing", the class
  // "missing" gives "M:". Entries of another shape are passed over and the first match wins.
  const std::wstring spec = Variable(L"TARVIK_WINE_DRIVES");
  std::size_t inicio = 0;
  while (inicio < spec.size()) {
    std::size_t fin = spec.find(L' ', inicio);
    if (fin == std::wstring::npos) fin = spec.size();
    const std::wstring entrada = spec.substr(inicio, fin - inicio);
    inicio = fin + 1;
    const std::size_t igual = entrada.find(L'=');
    if (igual != 2) continue;
    const std::wstring tipo = entrada.substr(3);
    // Matches the class alone or followed by a colon and more, so "tmpfs" finds "tmpfs:8" but not
    // "tmpfs2".
    if (tipo == clase || tipo.rfind(clase + L":", 0) == 0) {
      return std::wstring(1, static_cast<wchar_t>(std::towupper(entrada[0]))) + L":";
    }
  }
  Fallar("no " + Mostrar(clase) + " drive in TARVIK_WINE_DRIVES (tarvik_wine_test DRIVES)", 0);
}

std::optional<std::wstring> UnidadAusenteDePrueba() {
  // Does not skip the test: nullopt lets the caller leave out just the part that needs the drive,
  // and the printed line and the recorded property keep that visible.
  if (const char* motivo = MotivoParaSaltar(Necesita::UnidadAusente)) {
    std::printf("[  PARTLY  ] not checked here: %s\n", motivo);
    std::fflush(stdout);
    ::testing::Test::RecordProperty("not_checked_here", motivo);
    return std::nullopt;
  }
  return UnidadDePrueba(L"missing");
}

std::wstring UnidadInexistente() {
  // Bit 0 stands for A:, so the bit for a letter is its distance from A: Q is bit 16.
  const DWORD unidades = GetLogicalDrives();
  for (wchar_t letra = L'Q'; letra > L'D'; --letra)
    if (!(unidades & (1u << (letra - L'A')))) return std::wstring(1, letra) + L":";
  Fallar("every drive letter from D: to Q: is taken", 0);
}

// Fills the drive with one file and, when `libres` is not zero, cuts that many bytes off its end
// again. `carpeta` must end in a backslash. The drive stays full until the file whose path is
// returned is deleted.
std::wstring LlenarDisco(const std::wstring& carpeta, std::uint64_t libres) {
  const std::wstring ruta = carpeta + L"relleno.bin";
  Manejador h(CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  if (!h.valido()) Fallar("cannot create " + Mostrar(ruta));
  // Big writes first, then ever smaller ones down to a single byte.
  std::string bloque(1 << 20, '\x5A');
  // Each size is written until it no longer fits, then halved: 1048576, 524288 and so on to 1,
  // where the division gives 0 and ends the loop. Small writes use the gap that large ones leave.
  for (std::size_t tamano = bloque.size(); tamano > 0; tamano /= 2) {
    for (;;) {
      DWORD escritos = 0;
      if (!WriteFile(h.get(), bloque.data(), static_cast<DWORD>(tamano), &escritos, nullptr)) {
        const DWORD error = GetLastError();
        // Only a full disk may end a size. Another error would otherwise pass for a full drive.
        if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) Fallar("WriteFile " + Mostrar(ruta), error);
        break;
      }
      if (escritos < tamano) break;
    }
  }
  if (libres == 0) return ruta;
  LARGE_INTEGER tamano{};
  if (!GetFileSizeEx(h.get(), &tamano)) Fallar("GetFileSizeEx " + Mostrar(ruta));
  if (static_cast<std::uint64_t>(tamano.QuadPart) < libres) Fallar("the drive holds less than asked to free", 0);
  // A file of 10000000 bytes with `libres` 4096 is cut to 9995904. The check above keeps the new
  // size from going below zero.
  tamano.QuadPart -= static_cast<LONGLONG>(libres);
  if (!SetFilePointerEx(h.get(), tamano, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()))
    Fallar("SetEndOfFile " + Mostrar(ruta));
  return ruta;
}

// Looks every 20 ms. True says only that the file exists, not that its writer has finished with
// it.
bool EsperarArchivo(const std::wstring& ruta, std::chrono::milliseconds limite) {
  const ULONGLONG fin = GetTickCount64() + static_cast<ULONGLONG>(limite.count());
  while (!ExisteArchivo(ruta)) {
    if (GetTickCount64() > fin) return false;
    Sleep(20);
  }
  return true;
}

// --- Write faults ---------------------------------------------------------------------------

FallosDisco::FallosDisco() : plan_(Variable(L"TARVIK_WINE_FALLOS")) {
  if (plan_.empty())
    Fallar("no write-fault plan: a 64-bit test program registered with FAULTS, run by scripts/wine-run", 0);
}

FallosDisco::~FallosDisco() {
  try {
    // An empty plan keeps this test's faults from reaching the next one that uses the same plan
    // file.
    EscribirBytes(plan_, "");
  } catch (...) {
    // The plan file lives in the test's own prefix; nothing more to do.
  }
}

void FallosDisco::Planear(const std::wstring& archivo, unsigned desde, const char* error) {
  using TUnix = char*(CDECL*)(LPCWSTR);
  // Only Wine's kernel32 exports this function, so it is looked up at run time; linking to it
  // would keep the program from starting on Windows. It gives the Unix path that goes into the
  // plan.
  const auto aUnix = reinterpret_cast<TUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!aUnix) Fallar("not under Wine: no wine_get_unix_file_name", 0);
  char* ruta = aUnix(archivo.c_str());
  if (!ruta) Fallar("no Unix path for " + Mostrar(archivo), 0);
  const std::string texto =
      std::string("ruta=") + ruta + "\ndesde=" + std::to_string(desde) + "\nerror=" + error + "\n";
  // Wine allocates the path on the process heap and leaves it to the caller to free, once it has
  // been copied into the text.
  HeapFree(GetProcessHeap(), 0, ruta);
  // The old log goes before the new plan is written, so Escrituras does not mix in writes recorded
  // under an earlier plan.
  DeleteFileW((plan_ + L".log").c_str());
  EscribirBytes(plan_, texto);
}

std::vector<FallosDisco::Escritura> FallosDisco::Escrituras() const {
  std::vector<Escritura> escrituras;
  if (!ExisteArchivo(plan_ + L".log")) return escrituras;
  for (const auto& linea : Lineas(LeerBytes(plan_ + L".log"))) {
    Escritura e;
    char resultado[8] = {};
    long long desplazamiento = 0;
    unsigned long long longitud = 0;
    // "%*d" reads the number without storing or counting it, so a good line gives 3. A line ending
    // in "desplazamiento=4096 longitud=512 fallo" gives 4096, 512 and a failed write. "%7s" leaves
    // room for the terminator in the 8 characters.
    if (std::sscanf(linea.c_str(), "escritura n=%*d desplazamiento=%lld longitud=%llu %7s", &desplazamiento,
                    &longitud, resultado) != 3)
      Fallar("bad line in the write-fault log: " + linea, 0);
    e.desplazamiento = desplazamiento;
    e.longitud = longitud;
    e.fallo = std::string(resultado) == "fallo";
    escrituras.push_back(e);
  }
  return escrituras;
}

// --- The 32-bit run -------------------------------------------------------------------------

bool OmitirEn32Bits(bool tambienEn32) {
  // True only in a 32-bit build, for a test not marked to run there too, and when the variable
  // does not ask for the complete set. A 64-bit build omits nothing.
  if (sizeof(void*) != 4 || tambienEn32) return false;
  return Variable(L"TARVIK_PRUEBAS_COMPLETAS") != L"1";
}

// --- The Windows test kit ----------------------------------------------------------------

bool DesdeElKit() { return Variable(L"TARVIK_PRUEBAS_KIT") == L"1"; }

bool BajoWine() {
  // Wine's ntdll exports this name and the one of Windows does not, so finding it tells the two
  // apart.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void AnunciarNoCorrido(const char* motivo) {
  // Null when no test is running, for instance during the setup of a whole suite; the names are
  // then printed as "?".
  const auto* caso = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("[  NOT RUN ] %s.%s: %s\n", caso ? caso->test_suite_name() : "?", caso ? caso->name() : "?", motivo);
  std::fflush(stdout);
  ::testing::Test::RecordProperty("kit_not_run", motivo);
}

const char* MotivoParaSaltar(Necesita necesita) {
  // Null means nothing stands in the way. Outside the kit that is the answer for every need, so a
  // resource the runner failed to provide shows up as a failed test and not as a skipped one.
  if (!DesdeElKit()) return nullptr;
  switch (necesita) {
    case Necesita::UnidadAusente:
      if (!Variable(L"TARVIK_WINE_DRIVES").empty()) return nullptr;
      return "needs a drive letter whose folder is gone, which scripts/wine-run maps (DRIVES)";
    case Necesita::UnidadTmpfs:
      if (!Variable(L"TARVIK_WINE_DRIVES").empty()) return nullptr;
      return "needs a small drive to fill, a tmpfs scripts/wine-run mounts (DRIVES)";
    case Necesita::UnidadRed:
      if (!Variable(L"TARVIK_WINE_DRIVES").empty()) return nullptr;
      return "needs a network drive and a \\\\server\\share\\ path, which scripts/wine-run maps (DRIVES)";
    case Necesita::CodigoAnsi932:
      if (GetACP() == 932) return nullptr;
      return "needs the Japanese ANSI code page 932, which scripts/wine-run sets (TARVIK_WINE_LOCALE)";
    case Necesita::FallosDisco:
      if (!Variable(L"TARVIK_WINE_FALLOS").empty()) return nullptr;
      return "needs write faults, from the Linux preload scripts/wine-run adds (FAULTS)";
    case Necesita::InformeCaidas:
      if (!Variable(L"TARVIK_WINE_ERRORES").empty()) return nullptr;
      return "needs Wine's crash reports and traces, which scripts/wine-run collects";
    case Necesita::ZonaBogota: {
      TIME_ZONE_INFORMATION zona{};
      const DWORD tipo = GetTimeZoneInformation(&zona);
      // Bias is in minutes and is added to local time to get UTC, so 300 is five hours west.
      // During daylight time the real offset differs from Bias, so such a zone is refused then.
      if (zona.Bias == 300 && tipo != TIME_ZONE_ID_DAYLIGHT) return nullptr;
      return "needs a zone 5 hours west of UTC (ctest sets TZ=America/Bogota under Wine)";
    }
    case Necesita::EscribirHklm: {
      // These cases change keys a real PC depends on (the .NET Framework's registration, the
      // record manager's client key) and put back only their values: under Wine the prefix
      // is thrown away, on a PC the person must ask for it.
      if (Variable(L"TARVIK_PRUEBAS_REGISTRO") != L"1")
        return "changes this PC's HKEY_LOCAL_MACHINE keys (.NET, the record manager): run-tests.cmd /registry, on a test PC";
      HKEY clave = nullptr;
      // Opening the key with write rights is the test itself: it fails without elevation and
      // changes nothing when it succeeds.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &clave) ==
          ERROR_SUCCESS) {
        RegCloseKey(clave);
        return nullptr;
      }
      return "writes HKEY_LOCAL_MACHINE: run the kit from an elevated prompt";
    }
  }
  return nullptr;
}

// --- Tools -------------------------------------------------------------------------------

LectorMensajes::LectorMensajes(const std::wstring& carpeta, const std::wstring& titulo)
    : log_(carpeta + L"mensajes.log"), parada_(carpeta + L"mensajes.parada") {
  // The reader starts here, so this object must exist before the first box appears. The log and
  // stop file have fixed names in `carpeta`, so two readers need folders of their own.
  Arranque arranque;
  arranque.linea = L"\"" + CarpetaBin() + L"LectorMensajes.exe\" \"" + log_ + L"\" \"" + parada_ +
                   L"\" \"" + titulo + L"\"";
  proceso_.emplace(arranque);
}

std::vector<std::wstring> LectorMensajes::Textos() {
  // The first call stops the reader and keeps what it read; later calls return the same texts, and
  // boxes shown after it are not read. Call it when the run under test is over.
  if (textos_) return *textos_;
  // The reader ends once this file appears. Its exit is awaited before the log is opened, so the
  // log is complete by then.
  EscribirBytes(parada_, "");
  auto codigo = proceso_->Esperar(std::chrono::seconds(60));
  if (!codigo) Fallar("LectorMensajes did not end", 0);
  if (*codigo != 0) Fallar("LectorMensajes ended with code " + std::to_string(*codigo), *codigo);
  std::vector<std::wstring> textos;
  if (ExisteArchivo(log_)) {
    for (const auto& linea : Lineas(LeerBytes(log_))) {
      // The prefix is 8 characters long and what follows is the escaped text, in which a line
      // break does not split the line. Nothing after it is a box with empty text, and it still
      // counts.
      if (linea.rfind("mensaje=", 0) != 0) Fallar("bad line in the message log: " + linea, 0);
      textos.push_back(DesdeUtf8(Desescapar(linea.substr(8))));
    }
  }
  textos_ = textos;
  return textos;
}

std::vector<RegistroMetrica> LeerRegistrosMetrica(const std::wstring& log) {
  std::vector<RegistroMetrica> registros;
  // No log means that no metric program ran, which tests check as an empty result.
  if (!ExisteArchivo(log)) return registros;
  // The record being read: "registro" opens it, "fin" stores it, and other lines fill it in. One
  // that never reached "fin" is dropped, and a line outside a record throws.
  std::optional<RegistroMetrica> actual;
  for (const auto& linea : Lineas(LeerBytes(log))) {
    if (linea == "registro") {
      actual.emplace();
    } else if (linea == "fin" && actual) {
      registros.push_back(*actual);
      actual.reset();
    } else if (actual) {
      // Splits at the first '=', so the value may hold more of them. Keys not listed below are
      // ignored.
      std::size_t igual = linea.find('=');
      if (igual == std::string::npos) Fallar("bad line in the metric log: " + linea, 0);
      std::string clave = linea.substr(0, igual);
      std::wstring valor = DesdeUtf8(Desescapar(linea.substr(igual + 1)));
      if (clave == "modulo") actual->modulo = valor;
      else if (clave == "linea") actual->linea = valor;
      else if (clave == "carpeta") actual->carpeta = valor;
      else if (clave == "flags") actual->flags = static_cast<DWORD>(std::stoul(Utf8(valor)));
      else if (clave == "mostrar") actual->mostrar = static_cast<WORD>(std::stoul(Utf8(valor)));
      else if (clave == "modo_errores") actual->modoErrores = static_cast<UINT>(std::stoul(Utf8(valor)));
    } else {
      Fallar("metric log line outside a record: " + linea, 0);
    }
  }
  return registros;
}

RegistroGrabadora LeerRegistroGrabadora(const std::wstring& log) {
  RegistroGrabadora registro;
  if (!ExisteArchivo(log)) return registro;
  // The value of " nombre=" in a line, up to the next blank.
  const auto campo = [](const std::string& linea, const std::string& nombre) {
    // The blank in front makes the whole name match, so "op" is not found inside a longer name
    // that ends the same way.
    const std::size_t p = linea.find(" " + nombre + "=");
    if (p == std::string::npos) Fallar("no " + nombre + " in the recorder's line: " + linea, 0);
    // Skips the blank, the name and the '='. In "llamada op=5 clave=4D45" the value of "op" starts
    // right at the 5.
    const std::size_t inicio = p + nombre.size() + 2;
    // For the last field no blank follows, and the very large count that results is cut by substr
    // to the end of the line.
    return linea.substr(inicio, linea.find(' ', inicio) - inicio);
  };
  for (const auto& linea : Lineas(LeerBytes(log))) {
    if (linea.rfind("carga ", 0) == 0) {
      registro.modosAlCargar.push_back(static_cast<UINT>(std::stoul(campo(linea, "modo_errores"))));
    } else if (linea.rfind("llamada ", 0) == 0) {
      RegistroGrabadora::Llamada llamada;
      llamada.operacion = static_cast<unsigned>(std::stoul(campo(linea, "op")));
      const std::string hex = campo(linea, "clave");
      // Two hexadecimal digits make one byte, so "4D45" becomes "ME". This way a key may hold zero
      // bytes or blanks and still fit in one field of the line.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        llamada.clave.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      registro.llamadas.push_back(llamada);
    }
  }
  return registro;
}

}  // namespace Tarvik::PruebasWine
