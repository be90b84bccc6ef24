#include "metricas/archivocontrol/archivocontrol.h"

#include <cstddef>
#include <cstring>

#include "metricas/fecha/fecha.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "metricas/utilidades/variables/variables.h"

namespace Metricas::ArchivoControl {

namespace Btrieve = Metricas::Utilidades::Btrieve;
namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;
using Metricas::Fecha::TFecha;

namespace {

std::wstring NombreCompleto(const std::wstring& carpeta) {
  return carpeta + Registro::NombreArchivoControl + Registro::ExtensionArchivoControl;
}

// The ANSI form of a path, or false when a character does not survive the code page
// (best-fit replacements included: the round trip would not give the same text back).
bool AnsiExacto(const std::wstring& texto, std::string& ansi) {
  ansi = Metodos::AAnsi(texto);
  return Metodos::DesdeAnsi(ansi) == texto;
}

bool CabeIntacta(const std::wstring& ruta, std::string& ansi) {
  return !ruta.empty() && ruta.find(L'\0') == std::wstring::npos && AnsiExacto(ruta, ansi) &&
         ansi.size() <= LongitudMaximaRuta;
}

}  // namespace

bool ConstruirNombreArchivo(const std::wstring& carpeta, const TRutaCorta& rutaCorta,
                            bfname& nombre) {
  Metodos::LlenarCampo(nombre.valor, std::string(), sizeof nombre.valor);
  std::string ansi;
  if (!CabeIntacta(NombreCompleto(carpeta), ansi)) {
    const std::wstring corta = rutaCorta ? rutaCorta(carpeta) : std::wstring();
    if (corta.empty() || !CabeIntacta(NombreCompleto(corta), ansi)) {
      return false;
    }
  }
  Metodos::LlenarCampo(nombre.valor, ansi, sizeof nombre.valor);
  return true;
}

TControlMetrica::TControlMetrica(bool paramCrear) { mAbrir(paramCrear); }

TControlMetrica::~TControlMetrica() { mCerrar(); }

std::int32_t TControlMetrica::mLlamar(std::uint16_t operacion, void* datos, void* clave) {
  auto longitud = static_cast<std::uint32_t>(fSize);
  fState = Btrieve::LlamarBtrieve(operacion, fbPosBlock, datos, longitud, clave,
                                  static_cast<std::int8_t>(fKey));
  fSize = static_cast<std::int32_t>(longitud);
  return fState;
}

void TControlMetrica::mAbrir(bool paramCrear) {
  fState = Btrieve::BArchivoNoEncontrado;
  fSize = static_cast<std::int32_t>(Registro::LongitudRegistro);
  fKey = 0;
  std::memset(&fRegister, 0, sizeof fRegister);

  const std::wstring carpeta = Metricas::Utilidades::Variables::RutaConfiguracion;
  fNombreValido = ConstruirNombreArchivo(carpeta, RutaCortaSistema, fNameFile);
  if (!fNombreValido) {
    // A name that cannot travel intact would open or create some other file: the file
    // counts as not openable, and nothing is made.
    fState = Btrieve::BNombreInvalido;
    return;
  }

  mLlamar(Btrieve::BAbrir, &fRegister, &fNameFile);
  if (paramCrear &&
      (fState == Btrieve::BNombreInvalido || fState == Btrieve::BArchivoNoEncontrado)) {
    if (fState == Btrieve::BNombreInvalido) {
      CrearCarpetaSistema(carpeta);  // outcome not tested: the create tells
    }
    mCrearArchivo();
    mLlamar(Btrieve::BAbrir, &fRegister, &fNameFile);
  }
}

void TControlMetrica::mCrearArchivo() {
  unsigned char especificacion[Registro::LongitudEspecificacion];
  Registro::LlenarEspecificacionCreacion(especificacion, static_cast<unsigned short>(fSize));
  bfname copiaNombre = fNameFile;
  std::uint32_t longitud = sizeof especificacion;  // its own length, not fSize
  fState = Btrieve::LlamarBtrieve(Btrieve::BCrear, fbPosBlock, especificacion, longitud,
                                  &copiaNombre, static_cast<std::int8_t>(fKey));
}

void TControlMetrica::mCerrar() {
  // Closed whatever the open gave, so a failed open is harmless; a name that could not be
  // built was never handed to the store at all.
  if (fNombreValido) {
    mLlamar(Btrieve::BCerrar, &fRegister, &fNameFile);
  }
}

std::int32_t TControlMetrica::mObtenerEstado() const { return fState; }

bool TControlMetrica::mBuscar(const char* clave20) {
  char clave[Registro::LongitudClave];
  std::memcpy(clave, clave20, sizeof clave);
  return mLlamar(Btrieve::BObtenerIgual, &fRegister, clave) == Btrieve::BExito;
}

bool TControlMetrica::mGetEq(const std::wstring& paramValue) {
  char clave[Registro::LongitudClave];
  Metodos::LlenarCampo(clave, Metodos::AAnsi(paramValue), sizeof clave);
  return mBuscar(clave);
}

bool TControlMetrica::mGetEqClave(const Metricas::Utilidades::TipoDatos::Pkd20& paramClave) {
  return mBuscar(paramClave);
}

bool TControlMetrica::mBuscarNombreDe(const TRegistroControlMetrica& copia) {
  fState = Btrieve::BArchivoNoEncontrado;
  if (Registro::ProgramaEnBlanco(copia)) {
    return false;
  }
  // The stored name is already the blank-filled 20-byte key: it is looked up as it is.
  mBuscar(copia.ProgramaMetrica);
  return true;
}

bool TControlMetrica::mInsertarRegistro(const TRegistroControlMetrica& paramRegistro) {
  TRegistroControlMetrica copia = paramRegistro;
  if (!mBuscarNombreDe(copia)) {
    return false;
  }
  if (fState == Btrieve::BClaveNoEncontrada) {
    mLlamar(Btrieve::BInsertar, &copia, fKeyBuffer);
  }
  return fState == Btrieve::BExito;
}

bool TControlMetrica::mEliminarRegistro(const TRegistroControlMetrica& paramRegistro) {
  TRegistroControlMetrica copia = paramRegistro;
  if (!mBuscarNombreDe(copia)) {
    return false;
  }
  if (fState == Btrieve::BExito) {
    mLlamar(Btrieve::BEliminar, &copia, fKeyBuffer);
  }
  return fState == Btrieve::BExito;
}

bool TControlMetrica::mActualizarRegistro(const TRegistroControlMetrica& paramRegistro) {
  std::memcpy(&fRegister, &paramRegistro, sizeof fRegister);
  return mLlamar(Btrieve::BActualizar, &fRegister, fKeyBuffer) == Btrieve::BExito;
}

bool TControlMetrica::mIrAlPrimero() {
  return mLlamar(Btrieve::BObtenerPrimero, &fRegister, fKeyBuffer) == Btrieve::BExito;
}

bool TControlMetrica::mSiguiente() {
  return mLlamar(Btrieve::BObtenerSiguiente, &fRegister, fKeyBuffer) == Btrieve::BExito;
}

TRegistroControlMetrica TControlMetrica::mObtenerRegistro() const { return fRegister; }

std::wstring TControlMetrica::mObtenerFechaActPaquete() {
  if (!mIrAlPrimero()) {
    return std::wstring();
  }
  // Year, month and day lie side by side: 8 bytes as stored, neither trimmed nor checked.
  static_assert(offsetof(TRegistroControlMetrica, FechaActPaqteDia) + 2 -
                    offsetof(TRegistroControlMetrica, FechaActPaqteAnio) == 8);
  return Metodos::DesdeAnsi(fRegister.FechaActPaqteAnio, 8);
}

void TControlMetrica::mActualizarFechaActPaquete() {
  const TFecha hoy = Metricas::Fecha::FechaHoy();
  const auto sellar = [this, &hoy] {
    TRegistroControlMetrica sellado = fRegister;
    Registro::EscribirFecha(hoy, sellado.FechaActPaqteAnio, sellado.FechaActPaqteMes,
                  sellado.FechaActPaqteDia);
    mActualizarRegistro(sellado);
  };
  // The first record last: the next run reads the package date from it alone, so a run
  // stopped half-way through the stamp leaves it old and the next run imports the list again.
  if (!mIrAlPrimero()) return;
  while (mSiguiente()) sellar();
  if (mIrAlPrimero()) sellar();
}

void TControlMetrica::mActualziarFechaEnvioMetrica() {
  TRegistroControlMetrica sellado = fRegister;
  Registro::EscribirFecha(Metricas::Fecha::FechaHoy(), sellado.FechaUltEnvioAnio, sellado.FechaUltEnvioMes,
                sellado.FechaUltEnvioDia);
  mActualizarRegistro(sellado);
}

}  // namespace Metricas::ArchivoControl
