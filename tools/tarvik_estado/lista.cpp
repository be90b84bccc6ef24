/*
 * Works out what importing a program list would do to the stored records, line by line, without
 * writing or deleting anything. Building a TRecorridoLista runs Decidir, a first pass that counts
 * results and links each line to the next one on the same key; Recorrer then reads the list again
 * and uses those links to produce full lines with changes, notes and warnings. Both passes go
 * through Maintenance::RecorrerLista and open the list afresh, so abrir_ must give the same lines
 * each time. SimularLista runs both over records in memory and also returns the records left at
 * the end.
 */
#include "tools/tarvik_estado/lista.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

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
  // The quotes and the untrimmed text make the fill visible: a 7 followed by a blank shows as "7 "
  // and one followed by a zero byte as "7\x00".
  return L"\"" + Escapado(crudo) + L"\"";
}

std::vector<TCambio> Cambios(const std::optional<TRegistroControlMetrica>& antes, const TRegistroControlMetrica& despues,
                             bool conMaquina, TIdioma idioma) {
  // Each field has two readers: crudo decides whether it changed, visible is what the reader sees.
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be
  // static.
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
    // For a new record the old value stays empty and the field is added without any comparison.
    TCambio cambio{c.nombre, std::nullopt, c.crudo(despues), L"", c.visible(despues), c.etiqueta};
    if (antes) {
      cambio.antes = c.crudo(*antes);
      cambio.antesVisible = c.visible(*antes);
      if (*cambio.antes == cambio.despues) continue;
      // The bytes differ but print alike, so both sides are replaced by forms that tell them
      // apart; otherwise the change would read as "-" to "-".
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
  // The line is parsed again only to count its fields. A count below CamposEliminacion is quoted
  // in the reason; any other stop gets the six-field reason.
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
  // A name that belongs to no line is answered here, before Evaluar, with the known line letters
  // and codes as help.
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
  // Evaluar already warns about an end date that cannot be read, so the "never started" warning is
  // added only when that date is readable, and the same cause is not told twice.
  const bool finLegible = Scheduling::LeerFecha(registro.FechaFinEnvioAnio, registro.FechaFinEnvioMes,
                                                registro.FechaFinEnvioDia).has_value();
  if (!estado.proxima) {
    if (finLegible) avisos.push_back(Texto(idioma, TClave::AvisoNuncaIniciado, {estado.nunca}));
    return avisos;
  }
  // Reached only when a next day was found: these records do start, though perhaps not on the days
  // meant. A record that never starts has left above with its reason.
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
  // On this return borraArchivo stays unset, meaning not judged, which differs from false, where
  // the file was judged and none would be deleted.
  if (paso.archivo.empty() || carpeta.empty() || !contexto.archivoABorrar) return;
  linea.archivo = contexto.archivoABorrar(carpeta, paso.archivo);
  linea.borraArchivo = !linea.archivo.empty() && !borrados.count(linea.archivo) && contexto.estado.existeArchivo &&
                       contexto.estado.existeArchivo(linea.archivo);
  if (*linea.borraArchivo) borrados.insert(linea.archivo);
}

void Agregar(std::wstring& nota, const std::wstring& texto) { nota += (nota.empty() ? L"" : L"; ") + texto; }

// A line as read: its number, its text and the program it names.
TLineaLista Leida(std::size_t numero, const std::wstring& texto, const Maintenance::TEntradaLista& entrada) {
  TLineaLista linea;
  linea.numero = numero;
  linea.texto = texto;
  // A skipped entry names no program, so programa stays empty.
  if (entrada.accion != TAccionEntrada::Saltar)
    linea.programa = Maintenance::NombreArchivoPrograma(Maintenance::RegistroInicial(entrada));
  return linea;
}

// The list's lines, keeping the one read last: the merge's steps carry no text.
class TLector {
 public:
  explicit TLector(Maintenance::TSiguienteLinea fuente) : fuente_(std::move(fuente)) {}
  // The returned function captures this, so the TLector must outlive it and must not be moved
  // meanwhile. Ultima is the text of the step in hand only while the merge handles each line
  // before asking for the next. A failed read leaves ultima_ untouched.
  Maintenance::TSiguienteLinea Siguiente() {
    return [this](std::wstring& linea) {
      if (!fuente_(linea)) return false;
      ultima_ = linea;
      return true;
    };
  }
  const std::wstring& Ultima() const { return ultima_; }

 private:
  Maintenance::TSiguienteLinea fuente_;
  std::wstring ultima_;
};

// The lines left in `lector`, numbered on from `numero`, each with `resultado`: what the
// import never reads.
template <typename TDar>
void Resto(TLector& lector, std::size_t numero, TResultadoLinea resultado, TDar&& dar) {
  // Each turn asks for a new reader function, but all of them draw on the same source, so reading
  // goes on from where the merge left off.
  for (std::wstring texto; lector.Siguiente()(texto); ++numero) {
    TLineaLista linea = Leida(numero, texto, Maintenance::LeerEntrada(texto));
    linea.resultado = resultado;
    dar(linea);
  }
}

}  // namespace

std::wstring ArchivoABorrarLexico(const std::wstring& carpeta, const std::wstring& nombre) {
  // A zero character would end the path early in any call that takes a C string, and another file
  // than the one judged could be meant.
  if (nombre.find(L'\0') != std::wstring::npos || carpeta.find(L'\0') != std::wstring::npos) return {};
  std::vector<std::wstring> partes;
  // The name is resolved as text, with no look at the disk: "a/./b/../c.exe" leaves the parts a
  // and c.exe. The <= lets the last part through, and fin + 1 then passes the end and stops the
  // loop, also for an empty name.
  for (std::size_t inicio = 0; inicio <= nombre.size();) {
    const std::size_t fin = std::min(nombre.find(L'/', inicio), nombre.size());
    const std::wstring parte = nombre.substr(inicio, fin - inicio);
    if (parte == L"..") {
      // Climbing above the folder gives an empty path, as in "../x" or "a/../../x". Each ".." is
      // tested when it is met, so a name that leaves the folder and comes back is refused too.
      if (partes.empty()) return {};
      partes.pop_back();
    } else if (!parte.empty() && parte != L".") {
      // Empty parts are dropped, so a leading or doubled slash does not matter and "/x" stays
      // under the folder.
      partes.push_back(parte);
    }
    inicio = fin + 1;
  }
  if (partes.empty()) return {};
  // The folder is expected to end in a separator already; slashes are put only between the parts.
  std::wstring ruta = carpeta;
  for (std::size_t i = 0; i < partes.size(); ++i) ruta += (i ? L"/" : L"") + partes[i];
  return ruta;
}

TRecorridoLista::TRecorridoLista(TAbrirLineas abrir, Maintenance::TBuscarRegistro guardado, std::size_t guardados,
                                 TContextoLista contexto, const TCadaLinea& medir)
    : abrir_(std::move(abrir)), guardado_(std::move(guardado)), contexto_(std::move(contexto)),
      registrosDespues_(guardados) {
  // Runs after the members are set, since Decidir uses the list, the lookup and the context, and
  // moves registrosDespues_ up or down from the stored count. The medir callback is used only
  // here; its lines carry a result but no changes or warnings.
  Decidir(medir);
}

void TRecorridoLista::Decidir(const TCadaLinea& medir) {
  const TIdioma idioma = contexto_.estado.idioma;
  TLector lector(abrir_());
  {
    // Only the first line decides whether the import reads any.
    std::wstring primera;
    importable_ = Maintenance::ListaImportable(abrir_()(primera) ? std::vector<std::wstring>{primera}
                                                                 : std::vector<std::wstring>{});
  }
  // The result must be set before a line comes here, because it is the index into cuentas_.
  const auto dar = [&](TLineaLista& linea) {
    ++lineas_;
    ++cuentas_[static_cast<std::size_t>(linea.resultado)];
    if (medir) medir(linea);
  };
  if (!importable_) {
    Resto(lector, 1, TResultadoLinea::NoLeida, dar);
    return;
  }

  // Per program touched: whether the merge has it now, and the last line that touched it.
  struct TVisto {
    bool presente;
    std::uint32_t ultimo;
  };
  std::unordered_map<std::string, TVisto> vistos;
  std::set<std::string> cortadas;
  // This pass asks only whether a program is there; what a line writes over it is made again
  // by the pass that shows it.
  const auto buscar = [&](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
    const auto visto = vistos.find(clave);
    if (visto == vistos.end()) return guardado_(clave);
    if (!visto->second.presente) return std::nullopt;
    // Only the key is filled in and the rest is zero, so in this pass nothing but presence may be
    // read from such a record.
    TRegistroControlMetrica registro{};
    std::copy(clave.begin(), clave.end(), registro.ProgramaMetrica);
    return registro;
  };
  const auto hacer = [&](const TPasoLista& paso) {
    TLineaLista linea = Leida(paso.numeroLinea, lector.Ultima(), paso.entrada);
    if (paso.entrada.accion == TAccionEntrada::Saltar) {
      linea.resultado = TResultadoLinea::Saltada;
      dar(linea);
      return;
    }
    const std::string clave = Clave(paso.registro);
    const auto numero = static_cast<std::uint32_t>(paso.numeroLinea);
    const bool eliminacion = paso.entrada.accion == TAccionEntrada::Eliminar;
    bool antes;
    if (const auto visto = vistos.find(clave); visto != vistos.end()) {
      siguientes_.push_back({visto->second.ultimo, numero, eliminacion});
      antes = visto->second.presente;
    } else {
      // First line on this key: a removal asks the stored records itself, while a write takes what
      // the step brings in paso.guardado.
      antes = eliminacion ? guardado_(clave).has_value() : paso.guardado.has_value();
    }
    // Presence changes only on a real removal or an addition. Refused, absent and rewritten lines
    // leave it, and the record count, as they were.
    bool despues = antes;
    if (eliminacion) {
      // The object refuses a blank name before it looks anything up.
      linea.resultado = antes && !Registro::ProgramaEnBlanco(paso.registro) ? TResultadoLinea::Eliminada
                                                                              : TResultadoLinea::Ausente;
      if (linea.resultado == TResultadoLinea::Eliminada) {
        despues = false;
        --registrosDespues_;
      }
    } else if (paso.guardado) {
      linea.resultado = TResultadoLinea::Reescrita;
    } else if (Registro::ProgramaEnBlanco(paso.registro)) {
      linea.resultado = TResultadoLinea::Rechazada;
    } else {
      linea.resultado = TResultadoLinea::Agregada;
      despues = true;
      ++registrosDespues_;
    }
    // Refused and absent lines are noted too, so the chain of a key covers every line that names
    // it.
    vistos[clave] = {despues, numero};
    // The length is measured after conversion to ANSI bytes, since the key is made of those.
    if (Metodos::AAnsi(paso.entrada.campos[0]).size() > Registro::LongitudClave) cortadas.insert(clave);
    dar(linea);
  };
  try {
    // If the merge throws, this assignment does not happen and sellada_ keeps its initial value.
    // Recorrer reads it to decide whether to stamp the package date, which is why the whole list
    // has to be walked once beforehand.
    sellada_ = Maintenance::RecorrerLista(lector.Siguiente(), contexto_.nombreMaquina.value_or(L""), buscar, hacer);
  } catch (const Maintenance::TErrorEntradaLista& error) {
    // The line that stopped the merge is the last one read, so its text is still in the reader.
    // Lines before it keep their results and counts; those after it are handed on as not reached.
    detenida_ = error.NumeroLinea();
    TLineaLista parada = Leida(*detenida_, lector.Ultima(), Maintenance::LeerEntrada(lector.Ultima()));
    parada.resultado = TResultadoLinea::Detenida;
    parada.nota = MotivoDetencion(parada.texto, idioma);
    dar(parada);
    Resto(lector, *detenida_ + 1, TResultadoLinea::NoAlcanzada, dar);
  }
  vistos = {};
  std::sort(siguientes_.begin(), siguientes_.end(),
            [](const TSiguiente& a, const TSiguiente& b) { return a.linea < b.linea; });
  if (!cortadas.empty()) AgruparCortados(std::move(cortadas));
}

// The lines whose key is one a name cut at 20 characters became, with their field 0: few,
// gathered by a pass of their own.
void TRecorridoLista::AgruparCortados(std::set<std::string> cortadas) {
  // No stored records and no computer name are needed here, because only the key and field 0 of
  // each line are used.
  const auto nada = [](const std::string&) -> std::optional<TRegistroControlMetrica> { return std::nullopt; };
  const auto hacer = [&](const TPasoLista& paso) {
    if (paso.entrada.accion == TAccionEntrada::Saltar) return;
    const std::string clave = Clave(Maintenance::RegistroInicial(paso.entrada));
    if (cortadas.count(clave)) cortados_[clave].emplace_back(paso.numeroLinea, paso.entrada.campos[0]);
  };
  try {
    Maintenance::RecorrerLista(abrir_(), L"", nada, hacer);
  } catch (const Maintenance::TErrorEntradaLista&) {
    // Where the first pass stopped too.
  }
}

void TRecorridoLista::Recorrer(const TCadaLinea& cada) const {
  const TIdioma idioma = contexto_.estado.idioma;
  TLector lector(abrir_());
  if (!importable_) {
    Resto(lector, 1, TResultadoLinea::NoLeida, cada);
    return;
  }

  // What the merge left under a key, held only until the next line on that key takes it.
  std::unordered_map<std::string, std::optional<TRegistroControlMetrica>> enCurso;
  std::set<std::wstring> borrados;
  std::size_t proximo = 0;  // into siguientes_
  // An entry holding no record means an earlier line removed it, and that must win over the stored
  // copy. Only a key without an entry is asked of guardado_.
  const auto actual = [&](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
    const auto e = enCurso.find(clave);
    return e != enCurso.end() ? e->second : guardado_(clave);
  };
  const auto hacer = [&](const TPasoLista& paso) {
    TLineaLista linea = Leida(paso.numeroLinea, lector.Ultima(), paso.entrada);
    if (paso.entrada.accion == TAccionEntrada::Saltar) {
      linea.resultado = TResultadoLinea::Saltada;
      cada(linea);
      return;
    }
    while (proximo < siguientes_.size() && siguientes_[proximo].linea < paso.numeroLinea) ++proximo;
    // Each line has at most one link. A null pointer means no later line touches this key, so what
    // this line leaves is final.
    const TSiguiente* siguiente =
        proximo < siguientes_.size() && siguientes_[proximo].linea == paso.numeroLinea ? &siguientes_[proximo] : nullptr;
    TRegistroControlMetrica registro = paso.registro;
    const std::string clave = Clave(registro);
    linea.registro = registro;
    std::optional<TRegistroControlMetrica> despues;
    if (paso.entrada.accion == TAccionEntrada::Eliminar) {
      const std::optional<TRegistroControlMetrica> antes = actual(clave);
      const bool hay = antes && !Registro::ProgramaEnBlanco(registro);
      linea.resultado = hay ? TResultadoLinea::Eliminada : TResultadoLinea::Ausente;
      if (paso.archivo.empty()) {
        Agregar(linea.nota, Texto(idioma, TClave::NotaBlancoSinRegistro));
      } else if (!hay) {
        Agregar(linea.nota, Texto(idioma, TClave::NotaNoEnArchivo));
      } else if (Scheduling::EnCarpetaPadre(*antes)) {
        // Files are deleted from the program folder only, whatever the record's location.
        Agregar(linea.nota, Texto(idioma, TClave::NotaUbicacionPadre));
      }
      // A removal that finds nothing, or whose name is blank, leaves what was under the key. After
      // a real one despues stays empty, and the next line on the key sees the record as gone.
      if (!hay) despues = antes;
      // The file is judged even when the record was not found, because the two removals do not
      // depend on each other.
      JuzgarBorrado(linea, paso, contexto_, borrados);
    } else {
      // Where the name cannot be had, a rewrite keeps the stored one.
      if (!contexto_.nombreMaquina && paso.guardado)
        std::copy(std::begin(paso.guardado->NombreMaquina), std::end(paso.guardado->NombreMaquina),
                  registro.NombreMaquina);
      // Set again after the stored computer name is put back, so that the record shown, the
      // changes and the state kept for later lines agree.
      linea.registro = registro;
      linea.cambios = Cambios(paso.guardado, registro, contexto_.nombreMaquina.has_value(), idioma);
      if (paso.guardado) {
        linea.resultado = TResultadoLinea::Reescrita;
      } else if (Registro::ProgramaEnBlanco(registro)) {
        linea.resultado = TResultadoLinea::Rechazada;
        Agregar(linea.nota, Texto(idioma, TClave::NotaBlancoRechazada));
      } else {
        linea.resultado = TResultadoLinea::Agregada;
      }
      despues = linea.resultado == TResultadoLinea::Rechazada ? paso.guardado : std::optional(registro);
    }
    const bool escrita = linea.resultado == TResultadoLinea::Agregada || linea.resultado == TResultadoLinea::Reescrita;
    if (escrita && siguiente)
      Agregar(linea.nota, Texto(idioma, siguiente->eliminacion ? TClave::NotaEliminadaPor : TClave::NotaReescritaPor,
                                {std::to_wstring(siguiente->siguiente)}));
    // After the erase, actual would answer with the stored record again; that is harmless, as no
    // later line asks for this key.
    if (siguiente)
      enCurso[clave] = despues;
    else
      enCurso.erase(clave);

    // A name cut at 20 characters becomes the key of whatever else is cut to the same.
    const std::wstring& nombre = paso.entrada.campos[0];
    if (Metodos::AAnsi(nombre).size() > Registro::LongitudClave) {
      std::wstring aviso = Texto(idioma, TClave::AvisoNombreCortado, {MostrarCampo(clave.data(), 20)});
      // "Programa_de_metricas_a.exe" and "Programa_de_metricas_b.exe" share their first 20
      // characters and so one key; each is warned with the other's line number. Lines with the
      // same full name are the same program and are left out.
      if (const auto grupo = cortados_.find(clave); grupo != cortados_.end())
        for (const auto& [otra, suNombre] : grupo->second)
          if (otra != paso.numeroLinea && suNombre != nombre)
            aviso += Texto(idioma, TClave::AvisoNombreCortadoLinea, {std::to_wstring(otra)});
      // Asks the records as stored before the import, not the state the earlier lines left.
      if (guardado_(clave)) aviso += Texto(idioma, TClave::AvisoNombreCortadoGuardada);
      linea.avisos.push_back(aviso);
    }
    // The record the list leaves written, judged as the import leaves it.
    if (escrita && !siguiente) {
      // The stamp goes on the local copy after linea.registro was set, so it affects only the
      // judging below; the record and changes shown for the line do not include it.
      if (sellada_)
        Registro::EscribirFecha(contexto_.estado.hoy, registro.FechaActPaqteAnio, registro.FechaActPaqteMes,
                                registro.FechaActPaqteDia);
      for (const std::wstring& aviso : Juzgar(registro, contexto_.estado)) linea.avisos.push_back(aviso);
    }
    cada(linea);
  };
  try {
    Maintenance::RecorrerLista(lector.Siguiente(), contexto_.nombreMaquina.value_or(L""), actual, hacer);
  } catch (const Maintenance::TErrorEntradaLista& error) {
    // Must treat a stop as Decidir does, so that the lines shown agree with the counts taken
    // there.
    TLineaLista parada = Leida(error.NumeroLinea(), lector.Ultima(), Maintenance::LeerEntrada(lector.Ultima()));
    parada.resultado = TResultadoLinea::Detenida;
    parada.nota = MotivoDetencion(parada.texto, idioma);
    cada(parada);
    Resto(lector, error.NumeroLinea() + 1, TResultadoLinea::NoAlcanzada, cada);
  }
}

TSimulacionLista SimularLista(const std::vector<std::wstring>& lineas,
                              const std::vector<TRegistroControlMetrica>& guardados,
                              const TContextoLista& contexto) {
  std::map<std::string, TRegistroControlMetrica> registros;
  // Two stored records with the same key become one, the later winning, so the count passed on
  // below is of distinct keys.
  for (const TRegistroControlMetrica& r : guardados) registros[Clave(r)] = r;
  // Both callbacks hold references to lineas and registros. The map must not change until Recorrer
  // has finished, or lines would be judged against records already altered; the results are
  // therefore applied in a separate loop afterwards.
  const TRecorridoLista recorrido(
      [&lineas] { return Maintenance::LineasEnOrden(lineas); },
      [&registros](const std::string& clave) -> std::optional<TRegistroControlMetrica> {
        const auto r = registros.find(clave);
        if (r == registros.end()) return std::nullopt;
        return r->second;
      },
      registros.size(), contexto);
  TSimulacionLista s;
  s.importable = recorrido.Importable();
  s.detenida = recorrido.Detenida();
  s.sellada = recorrido.Sellada();
  recorrido.Recorrer([&s](const TLineaLista& linea) { s.lineas.push_back(linea); });
  // What the lines leave, in key order.
  for (const TLineaLista& l : s.lineas) {
    // Skipped, stopped and unread lines carry no record. The others are replayed in list order, so
    // the last write or removal of a key decides; refused and absent lines change nothing.
    if (!l.registro) continue;
    if (l.resultado == TResultadoLinea::Eliminada) registros.erase(Clave(*l.registro));
    if (l.resultado == TResultadoLinea::Agregada || l.resultado == TResultadoLinea::Reescrita)
      registros[Clave(*l.registro)] = *l.registro;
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
    // Absent shares the text of a removal: this names what the line asks for, not whether a record
    // was found.
    case TResultadoLinea::Eliminada:
    case TResultadoLinea::Ausente: return Texto(idioma, TClave::AccionEliminar);
    case TResultadoLinea::Detenida: return Texto(idioma, TClave::AccionParar);
    case TResultadoLinea::NoAlcanzada: return Texto(idioma, TClave::AccionNoAlcanzada);
    case TResultadoLinea::NoLeida: return Texto(idioma, TClave::AccionNoLeida);
  }
  return L"";
}

// Fixed words that take no language, unlike TextoAccion. Both removal results give "remove", so
// this word alone does not tell whether the record was there.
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
