#include "tools/tarvik_estado/lista.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>

#include "maintenance/fusion_lista.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "scheduling/decision.h"
#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;
using Maintenance::TAccionEntrada;
using Maintenance::TPasoLista;

std::string Clave(const TRegistroControlMetrica& registro) { return Maintenance::ClaveCruda(registro); }

// The fields a list entry writes, as they were and as they become; only those that differ
// for a rewrite, every one for a new record. The computer's name only when it is known.
// A field's stored bytes where its shown form hides them: zero bytes and blanks both show as
// "-", and a change between them is a change all the same.
std::wstring Distinguible(const std::wstring& crudo, TIdioma idioma) {
  const std::wstring n = std::to_wstring(crudo.size());
  if (crudo.find_first_not_of(L'\0') == std::wstring::npos) return Texto(idioma, TClave::SoloCeros, {n});
  if (crudo.find_first_not_of(L' ') == std::wstring::npos) return Texto(idioma, TClave::SoloBlancos, {n});
  return L"\"" + Escapado(crudo) + L"\"";
}

std::vector<TCambio> Cambios(const std::optional<TRegistroControlMetrica>& antes, const TRegistroControlMetrica& despues,
                             bool conMaquina, TIdioma idioma) {
  struct TCampo {
    const wchar_t* nombre;
    TClave etiqueta;
    std::wstring (*crudo)(const TRegistroControlMetrica&);
    std::wstring (*visible)(const TRegistroControlMetrica&);
  };
  static const TCampo campos[] = {
      {L"kind", TClave::CampoTipo, [](const TRegistroControlMetrica& r) { return Crudo(r.TipoPeriodicidad, 2); },
       [](const TRegistroControlMetrica& r) { return MostrarCampo(r.TipoPeriodicidad, 2); }},
      {L"period", TClave::CampoPeriodo, [](const TRegistroControlMetrica& r) { return Crudo(r.Periodicidad, 20); },
       [](const TRegistroControlMetrica& r) { return MostrarCampo(r.Periodicidad, 20); }},
      {L"end", TClave::CampoFin, [](const TRegistroControlMetrica& r) { return Crudo(r.FechaFinEnvioAnio, 8); },
       [](const TRegistroControlMetrica& r) {
         return MostrarFecha(r.FechaFinEnvioAnio, r.FechaFinEnvioMes, r.FechaFinEnvioDia);
       }},
      {L"location", TClave::CampoUbicacion, [](const TRegistroControlMetrica& r) { return Crudo(r.Localizacion, 2); },
       [](const TRegistroControlMetrica& r) { return MostrarCampo(r.Localizacion, 2); }},
      {L"flag", TClave::CampoIndicador, [](const TRegistroControlMetrica& r) { return Crudo(&r.EjecucionMet, 1); },
       [](const TRegistroControlMetrica& r) { return MostrarCampo(&r.EjecucionMet, 1); }},
      {L"computer", TClave::CampoMaquina, [](const TRegistroControlMetrica& r) { return Crudo(r.NombreMaquina, 50); },
       [](const TRegistroControlMetrica& r) { return MostrarCampo(r.NombreMaquina, 50); }},
  };
  std::vector<TCambio> cambios;
  for (const TCampo& c : campos) {
    if (!conMaquina && std::wstring(c.nombre) == L"computer") continue;
    TCambio cambio{c.nombre, std::nullopt, c.crudo(despues), L"", c.visible(despues), c.etiqueta};
    if (antes) {
      cambio.antes = c.crudo(*antes);
      cambio.antesVisible = c.visible(*antes);
      if (*cambio.antes == cambio.despues) continue;
      if (cambio.antesVisible == cambio.despuesVisible) {
        cambio.antesVisible = Distinguible(*cambio.antes, idioma);
        cambio.despuesVisible = Distinguible(cambio.despues, idioma);
      }
    }
    cambios.push_back(cambio);
  }
  return cambios;
}

std::wstring MotivoDetencion(const std::wstring& linea, TIdioma idioma) {
  const std::size_t campos = Maintenance::LeerEntrada(linea).campos.size();
  if (campos < Maintenance::CamposEliminacion)
    return Texto(idioma, TClave::DetencionPocosCampos, {TextoCuenta(idioma, campos, TClave::CampoUno, TClave::CampoVarios)});
  return Texto(idioma, TClave::DetencionSeisCampos);
}

// What usually keeps a program the list writes from running as meant, judged as the status
// command judges a record, on the record the import leaves.
std::vector<std::wstring> Juzgar(const TRegistroControlMetrica& registro, const TContexto& contexto) {
  std::vector<std::wstring> avisos;
  const TIdioma idioma = contexto.idioma;
  if (Scheduling::LineaDelPrograma(Scheduling::CampoPrograma(registro)).empty()) {
    std::wstring letras;
    for (const auto& l : Scheduling::LineasProducto)
      letras += (letras.empty() ? L"" : L", ") + std::wstring(1, l.letra) + L" " + std::wstring(l.codigo);
    avisos.push_back(Texto(idioma, TClave::AvisoSinLinea, {letras}));
    return avisos;
  }
  const TEstado estado = Evaluar(registro, contexto);
  if (estado.decision == Scheduling::TDecision::OtraLinea) return avisos;  // runs elsewhere
  avisos = estado.avisos;
  const bool finLegible = Scheduling::LeerFecha(registro.FechaFinEnvioAnio, registro.FechaFinEnvioMes,
                                                registro.FechaFinEnvioDia).has_value();
  if (!estado.proxima) {
    if (finLegible) avisos.push_back(Texto(idioma, TClave::AvisoNuncaIniciado, {estado.nunca}));
    return avisos;
  }
  const std::string tipo(registro.TipoPeriodicidad, sizeof registro.TipoPeriodicidad);
  if (tipo != "01" && tipo != "02" && tipo != "03") {
    avisos.push_back(Texto(idioma, TClave::AvisoTipoRaro, {MostrarCampo(registro.TipoPeriodicidad, 2)}));
  } else if (tipo == "02" && !Scheduling::LeerPeriodicidad(Crudo(registro.Periodicidad, 20))) {
    avisos.push_back(Texto(idioma, TClave::AvisoPeriodoNoNumero, {MostrarCampo(registro.Periodicidad, 20)}));
  }
  return avisos;
}

// Simulated removal of a program file: what the import's DeleteFileW would find.
void JuzgarBorrado(TLineaLista& linea, const TPasoLista& paso, const TContextoLista& contexto,
                   std::set<std::wstring>& borrados) {
  const std::wstring& carpeta = contexto.estado.rutaPrograma;
  if (paso.archivo.empty() || carpeta.empty() || !contexto.archivoABorrar) return;
  linea.archivo = contexto.archivoABorrar(carpeta, paso.archivo);
  linea.borraArchivo = !linea.archivo.empty() && !borrados.count(linea.archivo) && contexto.estado.existeArchivo &&
                       contexto.estado.existeArchivo(linea.archivo);
  if (*linea.borraArchivo) borrados.insert(linea.archivo);
}

void Agregar(std::wstring& nota, const std::wstring& texto) { nota += (nota.empty() ? L"" : L"; ") + texto; }

}  // namespace

std::wstring ArchivoABorrarLexico(const std::wstring& carpeta, const std::wstring& nombre) {
  if (nombre.find(L'\0') != std::wstring::npos || carpeta.find(L'\0') != std::wstring::npos) return {};
  std::vector<std::wstring> partes;
  for (std::size_t inicio = 0; inicio <= nombre.size();) {
    const std::size_t fin = std::min(nombre.find(L'/', inicio), nombre.size());
    const std::wstring parte = nombre.substr(inicio, fin - inicio);
    if (parte == L"..") {
      if (partes.empty()) return {};
      partes.pop_back();
    } else if (!parte.empty() && parte != L".") {
      partes.push_back(parte);
    }
    inicio = fin + 1;
  }
  if (partes.empty()) return {};
  std::wstring ruta = carpeta;
  for (std::size_t i = 0; i < partes.size(); ++i) ruta += (i ? L"/" : L"") + partes[i];
  return ruta;
}

TSimulacionLista SimularLista(const std::vector<std::wstring>& lineas,
                              const std::vector<TRegistroControlMetrica>& guardados,
                              const TContextoLista& contexto) {
  TSimulacionLista s;
  const TIdioma idioma = contexto.estado.idioma;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    TLineaLista linea;
    linea.numero = i + 1;
    linea.texto = lineas[i];
    const Maintenance::TEntradaLista entrada = Maintenance::LeerEntrada(lineas[i]);
    if (entrada.accion != TAccionEntrada::Saltar)
      linea.programa = Maintenance::NombreArchivoPrograma(Maintenance::RegistroInicial(entrada));
    s.lineas.push_back(linea);
  }
  std::map<std::string, TRegistroControlMetrica> registros;
  for (const TRegistroControlMetrica& r : guardados) registros[Clave(r)] = r;
  s.importable = Maintenance::ListaImportable(lineas);
  if (!s.importable) {
    for (TLineaLista& l : s.lineas) l.resultado = TResultadoLinea::NoLeida;
    for (const auto& [clave, r] : registros) s.registros.push_back(r);
    return s;
  }

  // The store the merge runs over: the control object's own rules, on a map.
  std::map<std::string, std::size_t> ultimaEscritura;  // key -> index of the line that last wrote it
  std::set<std::wstring> borrados;
  std::vector<std::wstring> nombresListados(lineas.size());  // field 0 of each entry applied
  const auto buscar = [&registros](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
    const auto r = registros.find(clave);
    if (r == registros.end()) return std::nullopt;
    return r->second;
  };
  const auto hacer = [&](const TPasoLista& paso) {
    TLineaLista& linea = s.lineas[paso.numeroLinea - 1];
    if (paso.entrada.accion == TAccionEntrada::Saltar) return;
    nombresListados[paso.numeroLinea - 1] = paso.entrada.campos[0];
    TRegistroControlMetrica registro = paso.registro;
    const std::string clave = Clave(registro);
    linea.registro = registro;
    const auto anterior = ultimaEscritura.find(clave);
    if (anterior != ultimaEscritura.end()) {
      Agregar(s.lineas[anterior->second].nota,
              Texto(idioma, paso.entrada.accion == TAccionEntrada::Eliminar ? TClave::NotaEliminadaPor : TClave::NotaReescritaPor,
                    {std::to_wstring(paso.numeroLinea)}));
      ultimaEscritura.erase(anterior);
    }
    if (paso.entrada.accion == TAccionEntrada::Eliminar) {
      // The object refuses a blank name before it looks anything up.
      const auto guardado = Registro::ProgramaEnBlanco(registro) ? registros.end() : registros.find(clave);
      linea.resultado = guardado != registros.end() ? TResultadoLinea::Eliminada : TResultadoLinea::Ausente;
      if (paso.archivo.empty()) {
        Agregar(linea.nota, Texto(idioma, TClave::NotaBlancoSinRegistro));
      } else if (guardado == registros.end()) {
        Agregar(linea.nota, Texto(idioma, TClave::NotaNoEnArchivo));
      } else {
        // Files are deleted from the program folder only, whatever the record's location.
        if (Scheduling::EnCarpetaPadre(guardado->second))
          Agregar(linea.nota, Texto(idioma, TClave::NotaUbicacionPadre));
        registros.erase(guardado);
      }
      JuzgarBorrado(linea, paso, contexto, borrados);
      return;
    }
    // Where the name cannot be had, a rewrite keeps the stored one.
    if (!contexto.nombreMaquina && paso.guardado)
      std::copy(std::begin(paso.guardado->NombreMaquina), std::end(paso.guardado->NombreMaquina), registro.NombreMaquina);
    linea.registro = registro;
    linea.cambios = Cambios(paso.guardado, registro, contexto.nombreMaquina.has_value(), idioma);
    if (paso.guardado) {
      linea.resultado = TResultadoLinea::Reescrita;
    } else if (Registro::ProgramaEnBlanco(registro)) {
      linea.resultado = TResultadoLinea::Rechazada;
      Agregar(linea.nota, Texto(idioma, TClave::NotaBlancoRechazada));
      return;
    } else {
      linea.resultado = TResultadoLinea::Agregada;
    }
    registros[clave] = registro;
    ultimaEscritura[clave] = paso.numeroLinea - 1;
  };

  try {
    s.sellada = Maintenance::RecorrerLista(lineas, contexto.nombreMaquina.value_or(L""), buscar, hacer);
  } catch (const Maintenance::TErrorEntradaLista& error) {
    s.detenida = error.NumeroLinea();
    TLineaLista& parada = s.lineas[*s.detenida - 1];
    parada.resultado = TResultadoLinea::Detenida;
    parada.nota = MotivoDetencion(parada.texto, idioma);
    for (std::size_t i = *s.detenida; i < s.lineas.size(); ++i) s.lineas[i].resultado = TResultadoLinea::NoAlcanzada;
  }

  // A name cut at 20 characters becomes the key of whatever else is cut to the same.
  std::set<std::string> clavesGuardadas;
  for (const TRegistroControlMetrica& r : guardados) clavesGuardadas.insert(Clave(r));
  for (std::size_t i = 0; i < s.lineas.size(); ++i) {
    const std::wstring& nombre = nombresListados[i];
    if (!s.lineas[i].registro || Metodos::AAnsi(nombre).size() <= Registro::LongitudClave) continue;
    const std::string clave = Clave(*s.lineas[i].registro);
    std::wstring aviso = Texto(idioma, TClave::AvisoNombreCortado, {MostrarCampo(clave.data(), 20)});
    for (std::size_t j = 0; j < s.lineas.size(); ++j)
      if (j != i && s.lineas[j].registro && Clave(*s.lineas[j].registro) == clave && nombresListados[j] != nombre)
        aviso += Texto(idioma, TClave::AvisoNombreCortadoLinea, {std::to_wstring(j + 1)});
    if (clavesGuardadas.count(clave)) aviso += Texto(idioma, TClave::AvisoNombreCortadoGuardada);
    s.lineas[i].avisos.push_back(aviso);
  }

  // The records the list leaves written, judged as the import leaves them.
  for (const auto& [clave, indice] : ultimaEscritura) {
    TRegistroControlMetrica registro = registros.at(clave);
    if (s.sellada)
      Registro::EscribirFecha(contexto.estado.hoy, registro.FechaActPaqteAnio, registro.FechaActPaqteMes,
                              registro.FechaActPaqteDia);
    for (const std::wstring& aviso : Juzgar(registro, contexto.estado)) s.lineas[indice].avisos.push_back(aviso);
  }
  for (const auto& [clave, r] : registros) s.registros.push_back(r);
  return s;
}

std::wstring TextoAccion(TResultadoLinea resultado, TIdioma idioma) {
  switch (resultado) {
    case TResultadoLinea::Saltada: return Texto(idioma, TClave::AccionSaltar);
    case TResultadoLinea::Agregada: return Texto(idioma, TClave::AccionAgregar);
    case TResultadoLinea::Reescrita: return Texto(idioma, TClave::AccionReescribir);
    case TResultadoLinea::Rechazada: return Texto(idioma, TClave::AccionRechazada);
    case TResultadoLinea::Eliminada:
    case TResultadoLinea::Ausente: return Texto(idioma, TClave::AccionEliminar);
    case TResultadoLinea::Detenida: return Texto(idioma, TClave::AccionParar);
    case TResultadoLinea::NoAlcanzada: return Texto(idioma, TClave::AccionNoAlcanzada);
    case TResultadoLinea::NoLeida: return Texto(idioma, TClave::AccionNoLeida);
  }
  return L"";
}

std::wstring NombreResultado(TResultadoLinea resultado) {
  switch (resultado) {
    case TResultadoLinea::Saltada: return L"skip";
    case TResultadoLinea::Agregada: return L"add";
    case TResultadoLinea::Reescrita: return L"rewrite";
    case TResultadoLinea::Rechazada: return L"refused";
    case TResultadoLinea::Eliminada:
    case TResultadoLinea::Ausente: return L"remove";
    case TResultadoLinea::Detenida: return L"stop";
    case TResultadoLinea::NoAlcanzada: return L"not reached";
    case TResultadoLinea::NoLeida: return L"not read";
  }
  return L"";
}

}  // namespace Tarvik::Estado
