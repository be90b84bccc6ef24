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

// The last-send and package-date fields as stored, and a date as the stamps write it: 8
// characters.
std::string UltimoEnvio(const TRegistroControlMetrica& r);
std::string PaqueteDe(const TRegistroControlMetrica& r);
std::string Texto8(const TFecha& f);

// The records of a control file by their 20-byte program field (which is their key order).
using MapaRegistros = std::map<std::string, TRegistroControlMetrica>;

// The file as the next open finds it: a copy of it in `carpeta` (so that the file itself is
// left for the next run to open) opens and reads whole, and the store's integrity check finds
// the copy sound afterwards (any recovery done, no damage). The records; the problems found
// go to `problemas`.
MapaRegistros LeerComoLaProximaApertura(const std::wstring& archivo, const std::wstring& carpeta,
                                        std::vector<std::string>& problemas);

// Where two files' records differ: a key in one only, or a record that differs (naming its
// first differing byte); empty when they are the same.
std::vector<std::string> Diferencias(const MapaRegistros& leidos, const MapaRegistros& esperados);

// What a run stopped at any moment (killed, or ended by a write that failed) may leave in the
// control file, against the file before the run (`antes`) and what one run that was never
// stopped leaves (`despues`), both on the day `hoy8`. The problems found; none when
//  - every record is a whole version of its entry: all its bytes but the package date and the
//    last send are those of the record before the run, or all are those of the record after
//    it, never some of each; and each of those two dates holds its value before or after (a
//    record that did not exist before counts as zero bytes there);
//  - every record of `antes` that `despues` keeps is there, and no record of neither is;
//  - the first record carries today's package date only if every record does: until the
//    whole stamp has landed, the next run imports the list again.
std::vector<std::string> ProblemasTrasInterrupcion(const MapaRegistros& leidos, const MapaRegistros& antes,
                                                   const MapaRegistros& despues, const std::string& hoy8);

// A due program, in the order a run starts them (key order).
struct ArranqueEsperado {
  std::string clave;   // its record
  std::wstring linea;  // its command line
};

// The programs one run started (`arrancados`, command lines in order), against every due
// program (`debidos`) and the file as the run found it (`antes`, as any open reads it) and
// left it (`despues`), on the day `hoy8`. The problems found; none when the run started the
// due programs not stamped in `antes`, in order: all of them when it ran whole (`entera`),
// the first ones when it was stopped; and each one it started is stamped in `despues`, but
// for the last one when it was stopped. So a stop makes no program start twice, save the
// one that was running when it came, once more.
std::vector<std::string> ProblemasDeArranques(const std::vector<std::wstring>& arrancados,
                                              const std::vector<ArranqueEsperado>& debidos,
                                              const MapaRegistros& antes, const MapaRegistros& despues,
                                              bool entera, const std::string& hoy8);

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
  // How Correr starts it.
  Arranque ArranqueDeTarvik(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno = {}) const;
  std::wstring LineaEsperada(const Programa& p, const std::wstring& argumentos) const;
  // Every record, by its 20-byte program field.
  MapaRegistros Registros();

  CarpetaTemporal raiz_;
  std::optional<CarpetaTemporal> otraRaiz_;  // the data folders' root when not under raiz_
  std::wstring programa_, datos_, config_, rutaParametro_, log_;
};

// Whole runs that import a list: .NET Framework 4.8 is installed (the maintenance phase runs
// only with 4.5 or later), no updater is, and the program folder is the download folder.
class Importacion : public Pase {
 protected:
  explicit Importacion(const std::wstring& unidadDatos = L"C:") : Pase(unidadDatos) {}
  void SetUp() override;
  // Puts `lista` in the program folder as ControlManager.CFG, last written at local noon
  // today: newer than a package date of any day before, not newer than today's (a list is
  // dated by its UTC day, which at local noon is today in every zone).
  void Depositar(const std::string& lista);

  ValoresRegistro net_{L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full"};
};

}  // namespace Tarvik::PruebasWine
