#pragma once
// What the scheduling tests share: today as Tarvik reads it, records built from a few fields,
// and a tree laid out like an installation with Tarvik.exe run over it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archivo_control_semilla.h"
#include "metricas/fecha/fecha.h"
#include "soporte.h"

namespace Tarvik::PruebasWine {

using Metricas::Fecha::TFecha;

// Today, read the way the pass and the stamps read it.
TFecha Hoy();
// Today moved by a number of days.
TFecha Dias(int desplazamiento);

// A record as the list import leaves it: zero bytes where nothing was written.
struct Programa {
  std::string nombre;
  std::string tipo;
  std::string periodicidad;
  std::string localizacion = "01";
  TFecha fin = Dias(30);
  std::optional<TFecha> ultimoEnvio = std::nullopt;  // never sent

  TRegistroControlMetrica Registro() const;
};

// The record's key as stored: the name filled with blanks to 20 characters.
inline std::string Clave(const Programa& p) { return p.nombre + std::string(20 - p.nombre.size(), ' '); }

// The last-send fields as stored, and a date as the stamps write it: 8 characters.
std::string UltimoEnvio(const TRegistroControlMetrica& r);
std::string Texto8(const TFecha& f);

// Files and folders of one run, laid out like an installation:
//   Suite\Descargas\  Tarvik.exe, WBTRV32.DLL and the programs kept in the program folder
//   Suite\Datos\      the parent of the first argument, for programs located "02"
//   Suite\iconfig\    the control file and the diagnostic switch
// The program folder is under C:\; the data folders (Datos, iconfig) are too, unless a test
// puts them on another drive.
class Pase : public testing::Test {
 protected:
  explicit Pase(const std::wstring& unidadDatos = L"C:");
  void SetUp() override;

  std::wstring ArchivoControl() const { return config_ + L"CTLPRG07.BTV"; }
  void Sembrar(const std::vector<Programa>& programas);
  // A stand-in metric program under the name, in the folder its location code names.
  void Instalar(const Programa& p);
  std::wstring Carpeta(const Programa& p) const { return p.localizacion == "02" ? datos_ : programa_; }
  // One run of Tarvik with the first argument and `argumentos` after it; its exit code.
  DWORD Correr(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno = {});
  std::wstring LineaEsperada(const Programa& p, const std::wstring& argumentos) const;
  // Every record, by its 20-byte program field.
  std::map<std::string, TRegistroControlMetrica> Registros();

  CarpetaTemporal raiz_;
  std::optional<CarpetaTemporal> otraRaiz_;  // the data folders' root when not under raiz_
  std::wstring programa_, datos_, config_, rutaParametro_, log_;
};

}  // namespace Tarvik::PruebasWine
