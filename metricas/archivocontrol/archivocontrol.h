#pragma once
// The control file object: one open of the control file, with its position block, a
// one-record work buffer, the file's name value and the status of its last call. Every
// call goes through LlamarBtrieve, so a status the operation cannot tolerate ends the
// process inside the call and the methods only ever see 0 or a status they handle.
// Booleans are true exactly when the last status is 0; fState = 12 with no call made marks
// a refused insert or delete. Not thread-safe: one phase owns one object.

#include <cstdint>
#include <functional>
#include <string>

#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/btrieve/btrieve.h"
#include "metricas/utilidades/tipodatos/tipodatos.h"

namespace Metricas::ArchivoControl {

using Metricas::Types::RegistroControlMetrica::TRegistroControlMetrica;
using Metricas::Utilidades::Btrieve::bfname;
using Metricas::Utilidades::Btrieve::bposblock;
using Metricas::Utilidades::TipoDatos::Pkd100;

// Longest path that still leaves a blank after it inside the 64-byte name value.
inline constexpr std::size_t LongitudMaximaRuta = 63;

// The 8.3 short form of an existing folder, or empty when there is none.
using TRutaCorta = std::function<std::wstring(const std::wstring& carpeta)>;

// Builds the name value of the control file in `carpeta`. The store must never see a cut or
// mangled name: the path goes as it is when it fits in 63 bytes of the ANSI code page with
// every character kept; otherwise the short form of the folder is tried the same way.
// False (the value is left all blanks) when neither can travel intact.
bool ConstruirNombreArchivo(const std::wstring& carpeta, const TRutaCorta& rutaCorta,
                            bfname& nombre);

// The platform's short form (GetShortPathNameW on Windows; none in the native build).
std::wstring RutaCortaSistema(const std::wstring& carpeta);

// Makes a folder with every missing level.
void CrearCarpetaSistema(const std::wstring& carpeta);

class TControlMetrica {
 public:
  // Opens the control file in RutaConfiguracion; with paramCrear, creates a missing file
  // (and its folder) first. The outcome is in mObtenerEstado: 0 when open.
  explicit TControlMetrica(bool paramCrear);
  // Closes the file, whether or not it opened.
  virtual ~TControlMetrica();

  TControlMetrica(const TControlMetrica&) = delete;
  TControlMetrica& operator=(const TControlMetrica&) = delete;

  std::int32_t mObtenerEstado() const;
  bool mGetEq(const std::wstring& paramValue);
  // Get-equal on a key's 20 bytes exactly as stored, the same bytes the insert and the delete
  // look up: a name cut inside a double-byte character is no text to convert back.
  bool mGetEqClave(const Metricas::Utilidades::TipoDatos::Pkd20& paramClave);
  // True when the program is in the file afterwards (inserted now or already there).
  bool mInsertarRegistro(const TRegistroControlMetrica& paramRegistro);
  // True only when a record was deleted.
  bool mEliminarRegistro(const TRegistroControlMetrica& paramRegistro);
  // Writes over the record at the current position, whatever key the new image holds.
  bool mActualizarRegistro(const TRegistroControlMetrica& paramRegistro);
  bool mIrAlPrimero();
  bool mSiguiente();
  TRegistroControlMetrica mObtenerRegistro() const;
  // The first record's package date as stored (8 characters), or empty.
  std::wstring mObtenerFechaActPaquete();
  // Stamps today as the package date on every record, the first one last.
  void mActualizarFechaActPaquete();
  // Stamps today as the last-send date on the record the last get read.
  void mActualziarFechaEnvioMetrica();

 private:
  void mAbrir(bool paramCrear);
  void mCrearArchivo();
  void mCerrar();
  std::int32_t mLlamar(std::uint16_t operacion, void* datos, void* clave);
  bool mBuscar(const char* clave20);
  // Look-up of a record's name for the insert and the delete; false when the name is blank.
  bool mBuscarNombreDe(const TRegistroControlMetrica& copia);

  std::int32_t fState = 12;
  bposblock fbPosBlock = {};
  TRegistroControlMetrica fRegister = {};
  bfname fNameFile = {};
  std::int32_t fSize = 0;
  std::int32_t fKey = 0;
  Pkd100 fKeyBuffer = {};
  std::int32_t fNumeroRegistros = 0;  // a record count nothing keeps; stays 0
  bool fNombreValido = false;  // the path could be handed to the store whole
};

}  // namespace Metricas::ArchivoControl
