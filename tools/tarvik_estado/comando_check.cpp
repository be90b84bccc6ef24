// check: the store's integrity check of the control file, as a table or JSON.
#include "tools/tarvik_estado/orden.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

// Runs the store's check on one control file and reports the outcome as JSON lines or as a single
// table. ComandoCheck resolves the path, gets one CheckReport and takes both the figures and the
// exit code from it, while the helpers put parts of that report into words. The JSON branch
// returns before the table is begun, so a field added to one form must be added to the other by
// hand. Ancho widens byte by byte, which is right for ASCII problem texts only.
std::wstring Ancho(const std::string& texto) { return std::wstring(texto.begin(), texto.end()); }

// kNoPage marks a problem of the file as a whole, so it gets its own wording instead of being
// printed as a page number.
std::wstring TextoPagina(std::uint32_t pagina, TIdioma idioma) {
  return pagina == store::kNoPage ? Texto(idioma, TClave::ElArchivo) : Texto(idioma, TClave::Pagina, {std::to_wstring(pagina)});
}

}  // namespace

std::wstring TextoProblema(const store::CheckProblem& p, TIdioma idioma) {
  using store::ProblemCode;
  // What the two numbers mean depends on the code; each case passes just those its text has a
  // place for.
  const std::wstring a = std::to_wstring(p.first), b = std::to_wstring(p.second);
  // Indexed by the numeric value of p.link, so the order must match the store's enum: root, child,
  // head of the free list, next free page. A new kind of link needs its entry here.
  static const TClave enlaces[] = {TClave::EnlaceRaiz, TClave::EnlaceHija, TClave::EnlaceCabezaLibres,
                                   TClave::EnlaceSiguienteLibre};
  // There is no default label, so a compiler with switch warnings on can point out a code that has
  // no case.
  switch (p.code) {
    case ProblemCode::kHeaderDamaged: return Texto(idioma, TClave::ProblemaCabecera);
    case ProblemCode::kMetaDamaged: return Texto(idioma, TClave::ProblemaMeta);
    case ProblemCode::kMetaDamagedNoJournal: return Texto(idioma, TClave::ProblemaMetaSinDiario);
    case ProblemCode::kMetaPageCount: return Texto(idioma, TClave::ProblemaMetaPaginas, {a, b});
    case ProblemCode::kMetaRecordCount: return Texto(idioma, TClave::ProblemaMetaRegistros, {a, b});
    case ProblemCode::kUnreached: return Texto(idioma, TClave::ProblemaSinAlcanzar);
    case ProblemCode::kPastEnd: return Texto(idioma, TClave::ProblemaPasadoElFinal);
    case ProblemCode::kChecksum: return Texto(idioma, TClave::ProblemaSuma);
    // Both link problems take the same arguments, the name of the link and the first number; only
    // the sentence differs.
    case ProblemCode::kLinkOutside:
    case ProblemCode::kLinkTwice:
      return Texto(idioma, p.code == ProblemCode::kLinkOutside ? TClave::ProblemaEnlaceFuera : TClave::ProblemaEnlaceDosVeces,
                   {Texto(idioma, enlaces[static_cast<std::size_t>(p.link)]), a});
    case ProblemCode::kRecordBelowBound: return Texto(idioma, TClave::ProblemaRegistroBajoLimite, {a});
    case ProblemCode::kRecordAboveBound: return Texto(idioma, TClave::ProblemaRegistroSobreLimite, {a});
    case ProblemCode::kKeyBelowBound: return Texto(idioma, TClave::ProblemaClaveBajoLimite, {a});
    case ProblemCode::kKeyAboveBound: return Texto(idioma, TClave::ProblemaClaveSobreLimite, {a});
    case ProblemCode::kLeafExpected: return Texto(idioma, TClave::ProblemaHojaEsperada, {a});
    case ProblemCode::kLeafOverfull: return Texto(idioma, TClave::ProblemaHojaLlena, {a, b});
    case ProblemCode::kEmptyLeaf: return Texto(idioma, TClave::ProblemaHojaVacia);
    case ProblemCode::kRecordOutOfOrder: return Texto(idioma, TClave::ProblemaRegistroDesordenado, {a});
    case ProblemCode::kInnerExpected: return Texto(idioma, TClave::ProblemaInternaEsperada, {a});
    case ProblemCode::kInnerOverfull: return Texto(idioma, TClave::ProblemaInternaLlena, {a, b});
    case ProblemCode::kKeyOutOfOrder: return Texto(idioma, TClave::ProblemaClaveDesordenada, {a});
    case ProblemCode::kFreeWrongKind: return Texto(idioma, TClave::ProblemaLibreDeOtroTipo, {a});
  }
  // Reached by a code without a case: the store's own text stands in, whatever the language asked
  // for.
  return Ancho(p.what);
}

namespace {

std::wstring TextoRanura(const store::SlotState& r, const store::CheckReport& informe, TIdioma idioma) {
  if (!r.valid) return Texto(idioma, TClave::RanuraVacia);
  // Each later test overrides the one before. A slot with sequence 7 that is not in place, under a
  // sound meta at sequence 9, reads as old rather than as not in place.
  TClave clave = r.in_place ? TClave::RanuraEnSitio : TClave::RanuraNoEnSitio;
  // Later operations may have rewritten an older slot's pages since.
  if (informe.meta_sound && r.sequence < informe.meta.sequence) clave = TClave::RanuraAntigua;
  // Tested last because it wins over both the in-place state and the age of the slot.
  if (r.past_meta) clave = TClave::RanuraPasada;
  return Texto(idioma, clave,
               {std::to_wstring(r.sequence), TextoCuenta(idioma, r.images, TClave::PaginaUno, TClave::PaginaVarios)});
}

std::wstring TextoResultado(const store::CheckReport& informe, TIdioma idioma) {
  // Must come before the plain count: once the list is cut, its size is only the number kept, so
  // the text has to say there are more.
  if (informe.problems_cut) return Texto(idioma, TClave::ProblemasHalladosMas, {std::to_wstring(informe.problems.size())});
  if (!informe.problems.empty())
    return TextoCuenta(idioma, informe.problems.size(), TClave::ProblemaHalladoUno, TClave::ProblemaHalladoVarios);
  // A pending recovery becomes the verdict only when no problem was listed; with problems present,
  // their count is reported instead.
  if (informe.recovery_pending) return Texto(idioma, TClave::ResultadoRecuperacion);
  return Texto(idioma, TClave::ResultadoSano);
}

}  // namespace

int ComandoCheck(const TOrden& orden, const TEntorno& entorno, TEscritor& salida) {
  // JSON is in English whatever the user's language, so that programs reading it see stable text.
  // Resolver and Comprobacion still get orden.idioma.
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, entorno.carpetaHerramienta, orden.idioma);
  const store::CheckReport r = Comprobacion(objetivo.archivo, entorno, orden.idioma);
  // The exit code rests on Sound() alone and is the same for both output forms.
  const int codigo = r.Sound() ? SalidaBien : SalidaAviso;
  // The page size is a divisor, so it is used only under a sound header; otherwise the count is 0.
  // A file of 40960 bytes with pages of 4096 gives 10, and a partial last page is dropped.
  const std::uint64_t paginas = r.header_sound ? r.file_size / r.layout.page_size : 0;

  if (orden.json) {
    for (const store::CheckProblem& p : r.problems) {
      TObjetoJson o;
      o.Texto("file", objetivo.archivo);
      // The sentinel goes out as null, so that a reader cannot take it for a real page number.
      if (p.page == store::kNoPage)
        o.TextoONulo("page", std::nullopt);
      else
        o.Numero("page", p.page);
      // One line per problem, all ahead of the summary, which is therefore the last line. The text
      // is p.what, not the translated sentence.
      salida += o.Texto("problem", Ancho(p.what)).Linea();
    }
    // Written even when the header or meta is damaged; header_sound and meta_sound tell the reader
    // whether the figures beside them can be relied on.
    TObjetoJson resumen;
    resumen.Texto("file", objetivo.archivo)
        .Logico("remote", ArchivoRemoto(objetivo.archivo, entorno))
        .Texto("result", TextoResultado(r, idioma))
        .Numero("problems", static_cast<long long>(r.problems.size()))
        .Logico("problems_cut", r.problems_cut)
        .Logico("header_sound", r.header_sound)
        .Numero("page_size", r.layout.page_size)
        .Numero("record_length", r.layout.record_length)
        .Numero("pages_in_file", static_cast<long long>(paginas))
        .Logico("meta_sound", r.meta_sound)
        .Numero("pages", r.meta.page_count)
        .Numero("height", r.meta.height)
        .Numero("inner_pages", r.inner_pages)
        .Numero("leaf_pages", r.leaf_pages)
        .Numero("free_pages", r.free_pages)
        .Numero("records", static_cast<long long>(r.records))
        .Numero("records_in_meta", static_cast<long long>(r.meta.record_count))
        .Numero("operations", static_cast<long long>(r.meta.sequence));
    std::vector<TObjetoJson> ranuras;
    for (std::uint32_t i = 0; i < 2; ++i) {
      TObjetoJson o;
      o.Numero("slot", i).Logico("valid", r.slots[i].valid);
      // An invalid slot carries only its number and valid=false; the other fields are left out
      // rather than set to null.
      if (r.slots[i].valid)
        o.Numero("operation", static_cast<long long>(r.slots[i].sequence))
            .Numero("pages", r.slots[i].images)
            .Logico("in_place", r.slots[i].in_place)
            .Logico("past_meta", r.slots[i].past_meta);
      ranuras.push_back(o);
    }
    resumen.Objetos("journal", ranuras).Logico("writer_stopped", r.writer_stopped).Logico("recovery_pending", r.recovery_pending);
    salida += resumen.Linea();
    return codigo;
  }

  const auto T = [idioma](TClave clave, std::initializer_list<std::wstring> valores = {}) {
    return Texto(idioma, clave, valores);
  };
  // Generic because the report's figures come in several integer widths.
  const auto n = [](auto valor) { return std::to_wstring(valor); };
  TTabla tabla({T(TClave::EtiquetaArchivo), objetivo.archivo});
  tabla.Fila(FilaLectura(objetivo.archivo, entorno, idioma));
  if (r.header_sound) {
    // The key offset counts from 0 in the layout and is shown from 1: offset 0 prints as position
    // 1.
    tabla.Fila({T(TClave::EtiquetaFormato), T(TClave::Formato, {n(r.layout.page_size), n(r.layout.record_length),
                                                                 n(r.layout.key_length), n(r.layout.key_offset + 1)})});
  }
  // With a recovery pending these are the counts of the file as it leaves it.
  if (r.meta_sound || r.recovery_pending) {
    tabla.Fila({T(TClave::EtiquetaPaginas), T(TClave::PaginasArbol, {n(paginas), n(r.inner_pages), n(r.leaf_pages),
                                                                      n(r.meta.height), n(r.free_pages)})});
    // The records found and the number the meta holds stand side by side, so a mismatch shows.
    tabla.Fila({T(TClave::EtiquetaRegistros), T(TClave::RegistrosHojas, {n(r.records), n(r.meta.record_count)})});
    tabla.Fila({T(TClave::EtiquetaOperaciones), T(TClave::OperacionesDesde, {n(r.meta.sequence)})});
  }
  if (r.header_sound) {
    tabla.Fila({T(TClave::EtiquetaDiario), T(TClave::Ranura, {L"0", TextoRanura(r.slots[0], r, idioma)})});
    // The empty label makes this row a continuation of the journal row above.
    tabla.Fila({L"", T(TClave::Ranura, {L"1", TextoRanura(r.slots[1], r, idioma)})});
    // Never a promise recovery cannot keep: with damage left over, it only replays.
    tabla.Fila({T(TClave::EtiquetaRecuperacion), !r.recovery_pending   ? T(TClave::RecuperacionNinguna)
                                                 : !r.problems.empty() ? T(TClave::RecuperacionNoRepara)
                                                 : r.writer_stopped    ? T(TClave::RecuperacionEscritor)
                                                                       : T(TClave::RecuperacionDiario)});
  }
  // Only the first problem carries the label; the rest line up under it.
  for (std::size_t i = 0; i < r.problems.size(); ++i)
    tabla.Fila({i == 0 ? T(TClave::EtiquetaDano) : L"",
                T(TClave::DanoEn, {TextoPagina(r.problems[i].page, idioma), TextoProblema(r.problems[i], idioma)})});
  if (r.problems_cut) tabla.Fila({L"", T(TClave::MasNoListados)});
  // Keeps a damage row in the table when nothing was found.
  if (r.problems.empty()) tabla.Fila({T(TClave::EtiquetaDano), T(TClave::DanoNinguno)});
  tabla.Fila({T(TClave::EtiquetaResultado), TextoResultado(r, idioma)});
  salida += Utf8(tabla.Texto());
  return codigo;
}

}  // namespace Tarvik::Estado
