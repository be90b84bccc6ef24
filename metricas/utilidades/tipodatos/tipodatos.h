#pragma once
// Fixed-width single-byte character fields of the control record: no terminator, filled
// with blanks by LlenarCampo; a field no writer has set holds zero bytes.

namespace Metricas::Utilidades::TipoDatos {

using Pkd2 = char[2];
using Pkd4 = char[4];
using Pkd20 = char[20];
using Pkd50 = char[50];
using Pkd100 = char[100];

}  // namespace Metricas::Utilidades::TipoDatos
