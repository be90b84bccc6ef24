// Every day from 1600 to 3999 against Python's datetime: calendar fields, weekday, renders
// and the reading of the rendered text must all agree with a calendar we did not write.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "metricas/fecha/fecha.h"
#include "metricas/fecha/paquetefecha.h"

namespace {

using Metricas::Fecha::DiaSemana;
using Metricas::Fecha::TFecha;
namespace Pq = Metricas::Fecha::Paquete;

// One row of the reference table, with its numbers in the order in which the file gives them.
struct TDiaReferencia {
  int valor, anio, mes, dia, semana;
};

// Pads with zeros on the left, so 7 in width 2 gives "07". The number may not be wider than ancho,
// because the negative count would turn into a huge length.
std::wstring Ceros(int numero, int ancho) {
  std::wstring texto = std::to_wstring(numero);
  return std::wstring(ancho - static_cast<int>(texto.size()), L'0') + texto;
}

// Collects mismatches so that one broken rule does not flood the output.
class TDiferencias {
 public:
  void Anotar(const TDiaReferencia& ref, const char* que) {
    // The count goes up before the limit is tested and continues past 20, so the total stays exact
    // although only the first 20 differences are printed.
    if (++fCuenta <= 20) {
      ADD_FAILURE() << "day " << ref.valor << " (" << ref.anio << "-" << ref.mes << "-" << ref.dia
                    << "): " << que;
    }
  }
  int Cuenta() const { return fCuenta; }

 private:
  int fCuenta = 0;
};

void CompararDia(const TDiaReferencia& ref, TDiferencias& diferencias) {
  TFecha fecha;
  // The day number is set directly, so the fields and renders are checked without relying on the
  // text reader.
  fecha.fValor = ref.valor;
  if (fecha.Anio() != ref.anio || fecha.Mes() != ref.mes || fecha.Dia() != ref.dia) {
    diferencias.Anotar(ref, "year, month or day from the day number");
  }
  if (DiaSemana(ref.valor) != ref.semana) diferencias.Anotar(ref, "weekday");

  const std::wstring anio = Ceros(ref.anio, 4), mes = Ceros(ref.mes, 2), dia = Ceros(ref.dia, 2);
  if (fecha.AnioTexto() != anio || fecha.MesTexto() != mes || fecha.DiaTexto() != dia) {
    diferencias.Anotar(ref, "yyyy, mm or dd render");
  }
  const std::wstring texto = mes + L"/" + dia + L"/" + anio;
  if (Pq::FormatearDia(Metricas::Fecha::FormatoFecha, ref.valor) != texto) {
    diferencias.Anotar(ref, "mm/dd/yyyy render");
  }

  TFecha leida;
  // The table's days start at 0, so -7 can match none of them. A reader that returned true without
  // storing a day would be noticed.
  leida.fValor = -7;
  if (!leida.DesdeTexto(texto) || leida.Valor() != ref.valor) {
    diferencias.Anotar(ref, "day number read from mm/dd/yyyy");
  }
  // Two-digit years stand for 1970 to 2069.
  if (ref.anio >= 1970 && ref.anio <= 2069) {
    TFecha corta;
    // Within this range each two-digit year occurs once: 1970 is written 70 and 2069 is written
    // 69. The two blanks bring the text to the same ten characters as the long form.
    if (!corta.DesdeTexto(mes + L"/" + dia + L"/" + Ceros(ref.anio % 100, 2) + L"  ") ||
        corta.Valor() != ref.valor) {
      diferencias.Anotar(ref, "day number read from mm/dd/yy");
    }
  }
}

TEST(CalendarioPython, EveryDayFrom1600To3999Agrees) {
  std::FILE* archivo = std::fopen(TARVIK_CALENDARIO_PYTHON, "r");
  // The test must stop here when the file cannot be opened, since the reads below need a valid
  // handle.
  ASSERT_NE(archivo, nullptr) << "missing " << TARVIK_CALENDARIO_PYTHON;

  TDiferencias diferencias;
  TDiaReferencia ref{};
  int esperado = 0;
  // Reading ends at the end of the file or at a row without five numbers. A table cut short in
  // that way is caught by the check on esperado after the loop.
  while (std::fscanf(archivo, "%d %d %d %d %d", &ref.valor, &ref.anio, &ref.mes, &ref.dia,
                     &ref.semana) == 5) {
    if (ref.valor != esperado) {
      diferencias.Anotar(ref, "reference table is not consecutive");
      // Counting restarts from the row just read, so a gap is reported once. If 12 follows 10, one
      // difference is noted and 13 is expected next.
      esperado = ref.valor;
    }
    CompararDia(ref, diferencias);
    ++esperado;
  }
  std::fclose(archivo);

  // Days count from 0 and esperado ends one past the last row, hence the added 1.
  EXPECT_EQ(esperado, Metricas::Fecha::DiaMaximo + 1) << "the table must cover 1600 to 3999";
  EXPECT_EQ(diferencias.Cuenta(), 0);
}

}  // namespace
