#include "pase_comun.h"

#include <cstring>
#include <stdexcept>

#include "metricas/utilidades/metodos/metodos.h"

namespace Tarvik::PruebasWine {

using Metricas::Utilidades::Metodos::AAnsi;
using Metricas::Utilidades::Metodos::LlenarCampo;

TFecha Hoy() {
  SYSTEMTIME ahora{};
  GetLocalTime(&ahora);
  wchar_t texto[16];
  swprintf(texto, 16, L"%02u/%02u/%04u", ahora.wMonth, ahora.wDay, ahora.wYear);
  TFecha hoy;
  if (!hoy.DesdeTexto(texto)) throw std::runtime_error("today does not read as a date");
  return hoy;
}

TFecha Dias(int desplazamiento) {
  TFecha fecha = Hoy();
  fecha.fValor += desplazamiento;
  return fecha;
}

TRegistroControlMetrica Programa::Registro() const {
  TRegistroControlMetrica r{};
  LlenarCampo(r.ProgramaMetrica, nombre, 20);
  LlenarCampo(r.NombreMaquina, "SEMILLA", 50);
  LlenarCampo(r.TipoPeriodicidad, tipo, 2);
  LlenarCampo(r.Periodicidad, periodicidad, 20);
  LlenarCampo(r.Localizacion, localizacion, 2);
  LlenarCampo(r.FechaFinEnvioAnio, AAnsi(fin.AnioTexto()), 4);
  LlenarCampo(r.FechaFinEnvioMes, AAnsi(fin.MesTexto()), 2);
  LlenarCampo(r.FechaFinEnvioDia, AAnsi(fin.DiaTexto()), 2);
  if (ultimoEnvio) {
    LlenarCampo(r.FechaUltEnvioAnio, AAnsi(ultimoEnvio->AnioTexto()), 4);
    LlenarCampo(r.FechaUltEnvioMes, AAnsi(ultimoEnvio->MesTexto()), 2);
    LlenarCampo(r.FechaUltEnvioDia, AAnsi(ultimoEnvio->DiaTexto()), 2);
  }
  std::memset(r.Filler2, 0x5A, sizeof r.Filler2);  // reserved bytes must survive a stamp
  return r;
}

std::string UltimoEnvio(const TRegistroControlMetrica& r) {
  return std::string(r.FechaUltEnvioAnio, 4) + std::string(r.FechaUltEnvioMes, 2) + std::string(r.FechaUltEnvioDia, 2);
}

std::string Texto8(const TFecha& f) { return AAnsi(f.AnioTexto() + f.MesTexto() + f.DiaTexto()); }

Pase::Pase(const std::wstring& unidadDatos) {
  if (unidadDatos != L"C:") otraRaiz_.emplace(unidadDatos + L"\\");
}

void Pase::SetUp() {
  const CarpetaTemporal& datos = otraRaiz_ ? *otraRaiz_ : raiz_;
  programa_ = raiz_.CrearCarpeta(L"Suite\\Descargas");
  datos_ = datos.CrearCarpeta(L"Suite\\Datos");
  config_ = datos.CrearCarpeta(L"Suite\\iconfig");
  rutaParametro_ = datos_ + L"EmpresaVKJ01";
  log_ = raiz_ / L"metricas.log";
  CopiarDesdeBin({L"Tarvik.exe", L"WBTRV32.DLL"}, programa_);
}

void Pase::Sembrar(const std::vector<Programa>& programas) {
  std::vector<TRegistroControlMetrica> registros;
  for (const Programa& p : programas) registros.push_back(p.Registro());
  ClienteAlmacen().Crear(ArchivoControl(), registros);
}

void Pase::Instalar(const Programa& p) {
  CopiarArchivo(CarpetaBin() + L"MetricaFalsa.exe", Carpeta(p) + DesdeUtf8(p.nombre));
}

DWORD Pase::Correr(const std::wstring& argumentos, std::map<std::wstring, std::wstring> entorno) {
  entorno[L"TARVIK_METRICA_LOG"] = log_;
  Arranque arranque;
  arranque.linea = L"\"" + programa_ + L"Tarvik.exe\" " + rutaParametro_ + argumentos;
  arranque.carpeta = raiz_.Ruta();
  arranque.entorno = entorno;
  return Ejecutar(arranque);
}

std::wstring Pase::LineaEsperada(const Programa& p, const std::wstring& argumentos) const {
  return L"\"" + Carpeta(p) + DesdeUtf8(p.nombre) + L"\" " + rutaParametro_ + L" " + argumentos;
}

std::map<std::string, TRegistroControlMetrica> Pase::Registros() {
  std::map<std::string, TRegistroControlMetrica> porNombre;
  for (const auto& r : ClienteAlmacen().Leer(ArchivoControl()))
    porNombre[std::string(r.ProgramaMetrica, 20)] = r;
  return porNombre;
}

}  // namespace Tarvik::PruebasWine
