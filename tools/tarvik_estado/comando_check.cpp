// check: the store's integrity check of the control file, as a table or JSON.
#include "tools/tarvik_estado/orden.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarvik_estado/salida.h"

namespace Tarvik::Estado {

namespace {

std::wstring Ancho(const std::string& texto) { return std::wstring(texto.begin(), texto.end()); }

std::wstring TextoPagina(std::uint32_t pagina) {
  return pagina == store::kNoPage ? L"the file" : L"page " + std::to_wstring(pagina);
}

std::wstring TextoRanura(const store::SlotState& r, const store::CheckReport& informe) {
  if (!r.valid) return L"empty or torn";
  std::wstring texto = L"operation " + std::to_wstring(r.sequence) + L", " + std::to_wstring(r.images) + L" pages, ";
  if (r.past_meta) return texto + L"past the meta page (ignored)";
  // Later operations may have rewritten an older slot's pages since.
  if (informe.meta_sound && r.sequence < informe.meta.sequence) return texto + L"an older operation";
  return texto + (r.in_place ? L"in place" : L"not in place");
}

std::wstring TextoResultado(const store::CheckReport& informe) {
  if (!informe.problems.empty())
    return std::to_wstring(informe.problems.size()) + (informe.problems_cut ? L"+" : L"") + L" problems found";
  if (informe.recovery_pending) return L"recovery pending";
  return L"sound";
}

}  // namespace

int ComandoCheck(const TOrden& orden, const TEntorno& entorno, std::string& salida) {
  const TIdioma idioma = orden.json ? TIdioma::Ingles : orden.idioma;
  const TObjetivo objetivo = Resolver(orden.posiciones[0], entorno, entorno.carpetaHerramienta, orden.idioma);
  const store::CheckReport r = Comprobacion(objetivo.archivo, entorno, orden.idioma);
  const int codigo = r.Sound() ? SalidaBien : SalidaAviso;
  const std::uint64_t paginas = r.header_sound ? r.file_size / r.layout.page_size : 0;

  if (orden.json) {
    for (const store::CheckProblem& p : r.problems) {
      TObjetoJson o;
      o.Texto("file", objetivo.archivo);
      if (p.page == store::kNoPage)
        o.TextoONulo("page", std::nullopt);
      else
        o.Numero("page", p.page);
      salida += o.Texto("problem", Ancho(p.what)).Linea();
    }
    TObjetoJson resumen;
    resumen.Texto("file", objetivo.archivo)
        .Logico("remote", ArchivoRemoto(objetivo.archivo, entorno))
        .Texto("result", TextoResultado(r))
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

  TTabla tabla({L"File", objetivo.archivo});
  tabla.Fila(FilaLectura(objetivo.archivo, entorno, idioma));
  if (r.header_sound) {
    tabla.Fila({L"Format", std::to_wstring(r.layout.page_size) + L"-byte pages, " + std::to_wstring(r.layout.record_length) +
                               L"-byte records, a key of " + std::to_wstring(r.layout.key_length) + L" bytes at byte " +
                               std::to_wstring(r.layout.key_offset + 1)});
  }
  if (r.meta_sound) {
    tabla.Fila({L"Pages", std::to_wstring(paginas) + L" in the file; the tree " + std::to_wstring(r.inner_pages) +
                              L" inner and " + std::to_wstring(r.leaf_pages) + L" leaves (height " +
                              std::to_wstring(r.meta.height) + L"), " + std::to_wstring(r.free_pages) + L" free"});
    tabla.Fila({L"Records", std::to_wstring(r.records) + L" in the leaves; the meta page counts " +
                                std::to_wstring(r.meta.record_count)});
    tabla.Fila({L"Operations", std::to_wstring(r.meta.sequence) + L" since the file was made"});
  }
  if (r.header_sound) {
    tabla.Fila({L"Journal", L"slot 0: " + TextoRanura(r.slots[0], r)});
    tabla.Fila({L"", L"slot 1: " + TextoRanura(r.slots[1], r)});
    tabla.Fila({L"Recovery", !r.recovery_pending ? L"none pending"
                             : r.writer_stopped  ? L"pending: a writer stopped half-way; Tarvik's next open finishes or undoes it"
                                                 : L"pending: Tarvik's next open repairs the file from the journal"});
  }
  for (std::size_t i = 0; i < r.problems.size(); ++i)
    tabla.Fila({i == 0 ? L"Damage" : L"", TextoPagina(r.problems[i].page) + L": " + Ancho(r.problems[i].what)});
  if (r.problems_cut) tabla.Fila({L"", L"(more not listed)"});
  if (r.problems.empty()) tabla.Fila({L"Damage", L"none"});
  tabla.Fila({L"Result", TextoResultado(r)});
  salida += Utf8(tabla.Texto());
  return codigo;
}

}  // namespace Tarvik::Estado
