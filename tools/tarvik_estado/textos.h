#pragma once
// Every text TarvikEstado shows a person, in English and in Spanish: one table per language
// (textos.cpp), each row a key and its text. Code asks for a text by its key; "{1}", "{2}"...
// in a text are the values handed in, in that order. JSON keys and the values programs read
// ("add", "sound", dates) are not texts of these tables: they never change with the language.
// Tarvik's own diagnostic texts ("Hoy no me toca") are Spanish in both languages, as Tarvik
// shows them.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace Tarvik::Estado {

enum class TIdioma { Ingles, Espanol };

// The keys, grouped by the file that uses them. A new text: a key here, then one row in each
// language's table in textos.cpp (the test TextosTest fails while either lacks it).
enum class TClave {
  // comandos.cpp, orden.cpp: the command line and the target
  Ayuda,
  VerAyuda,
  SinComando,
  ComandoDesconocido,
  OpcionDesconocida,
  OpcionSinValor,
  OpcionNecesitaValor,
  OpcionNoAdmitida,
  AyudaSola,
  TomaUnArchivo,
  TomaListaYArchivo,
  IdiomaDesconocido,
  NoSeEscribe,
  PrimerArgumentoEnBlanco,
  EstadoNoExiste,
  EstadoNoEsArchivo,
  EstadoCarpetaNoExiste,
  EstadoRutaLarga,
  EstadoAccesoDenegado,
  EstadoNoEsControl,
  EstadoBloqueado,
  EstadoEnUso,
  EstadoLecturaFallida,
  EstadoAlmacen,
  Danado,
  ProblemaUno,
  ProblemaVarios,
  NoEsControl,
  FechaNoValida,
  FechaFueraDeRango,
  PrimerArgumentoLineas,
  LineaNinguna,
  DiaTexto,
  Domingo,
  Lunes,
  Martes,
  Miercoles,
  Jueves,
  Viernes,
  Sabado,
  // estado.cpp: why a record starts or not, when it is due next, warnings
  MotivoOtraLinea,
  MotivoNombreFuera,
  MotivoFaltaArchivo,
  NuncaFinIlegible,
  NuncaVencida,
  NuncaTerminaAntes,
  NuncaEnviada,
  NuncaPeriodoNoNumero,
  NuncaSinDia,
  NuncaEnAnios,
  AvisoFinIlegible,
  AvisoEnvioIlegible,
  AvisoEnvioFuturo,
  AvisoEnvioFuturoEspera,
  AvisoPaqueteIlegible,
  AvisoNombreFuera,
  AvisoFaltaArchivo,
  // comando_status.cpp
  HoyInicia,
  HoyNo,
  HoyNoMensaje,
  ProximaHoy,
  ProximaNunca,
  LineaYaNombrada,
  LineaNoNombra,
  LineaDada,
  LineaDeCadaNombre,
  EtiquetaArchivoControl,
  EtiquetaHoy,
  EtiquetaLinea,
  EtiquetaCarpetaProgramas,
  EtiquetaCarpetaPadre,
  EtiquetaRegistros,
  EtiquetaRecuperacion,
  CarpetaProgramasNoDada,
  CarpetaPadreNoSabida,
  RegistrosHoy,
  RegistrosEnDia,
  RecuperacionLectura,
  ColPrograma,
  ColLinea,
  ColTipo,
  ColPeriodo,
  ColFin,
  ColUbicacion,
  ColUltimoEnvio,
  ColHoy,
  ColProxima,
  ColPaquete,
  ColMaquina,
  UbicacionPadre,
  UbicacionPrograma,
  SinRegistros,
  EtiquetaAvisos,
  ProximosDias,
  LeyendaRejilla,
  LeyendaTipos,
  // lista.cpp, comando_list.cpp
  CampoTipo,
  CampoPeriodo,
  CampoFin,
  CampoUbicacion,
  CampoIndicador,
  CampoMaquina,
  CampoUno,
  CampoVarios,
  DetencionPocosCampos,
  DetencionSeisCampos,
  AvisoSinLinea,
  AvisoNuncaIniciado,
  AvisoTipoRaro,
  AvisoPeriodoNoNumero,
  NotaEliminadaPor,
  NotaReescritaPor,
  NotaBlancoSinRegistro,
  NotaNoEnArchivo,
  NotaUbicacionPadre,
  NotaBlancoRechazada,
  AvisoNombreCortado,
  AvisoNombreCortadoLinea,
  AvisoNombreCortadoGuardada,
  AccionSaltar,
  AccionAgregar,
  AccionReescribir,
  AccionRechazada,
  AccionEliminar,
  AccionParar,
  AccionNoAlcanzada,
  AccionNoLeida,
  CodificacionUtf8,
  CodificacionUtf16Le,
  CodificacionUtf16Be,
  CodificacionAnsi,
  SinCambios,
  CambioDe,
  CambioNuevo,
  BorraArchivo,
  NoBorraFuera,
  NoHayArchivo,
  LineaEnBlanco,
  RegistroSeVa,
  ImportacionSeDetiene,
  LineaNoAlcanzada,
  LineaNoLeida,
  ListaSinLineas,
  ListaPrimeraEnBlanco,
  AgregadoUno,
  AgregadoVarios,
  ReescritoUno,
  ReescritoVarios,
  EliminadoUno,
  EliminadoVarios,
  EntradaSinCambioUno,
  EntradaSinCambioVarios,
  BlancaSaltadaUno,
  BlancaSaltadaVarios,
  ListaDetenida,
  NadaAplicado,
  LineaUnoAplicada,
  LineasAplicadas,
  NadaQueSellar,
  SelladoUno,
  SelladoTodos,
  EtiquetaLista,
  EtiquetaCodificacion,
  EtiquetaMaquina,
  EtiquetaResultado,
  LineaUno,
  LineaVarios,
  RegistroUno,
  RegistroVarios,
  ArchivoNoDado,
  ArchivoAunNo,
  ArchivoRecuperacion,
  LineaDeCadaNombreLista,
  CarpetaProgramasNoDadaLista,
  MaquinaEscrita,
  MaquinaNoSabida,
  ColNumeroLinea,
  ColAccion,
  ColQue,
  AvisoEnLinea,
  ListaIlegible,
  SoloCeros,
  SoloBlancos,
  // orden.cpp: targets, --today, --program-folder
  EstadoEsCarpeta,
  CarpetaDadaNoExiste,
  ProximoDia,
  // comando_check.cpp
  EtiquetaArchivo,
  EtiquetaFormato,
  EtiquetaPaginas,
  EtiquetaOperaciones,
  EtiquetaDiario,
  EtiquetaDano,
  ElArchivo,
  Pagina,
  PaginaUno,
  PaginaVarios,
  RanuraVacia,
  RanuraPasada,
  RanuraAntigua,
  RanuraEnSitio,
  RanuraNoEnSitio,
  Ranura,
  ProblemaHalladoUno,
  ProblemaHalladoVarios,
  ProblemasHalladosMas,
  ResultadoRecuperacion,
  ResultadoSano,
  Formato,
  PaginasArbol,
  RegistrosHojas,
  OperacionesDesde,
  RecuperacionNinguna,
  RecuperacionEscritor,
  RecuperacionDiario,
  RecuperacionNoRepara,
  MasNoListados,
  DanoNinguno,
  DanoEn,
  // comando_dump.cpp, comando_restore.cpp, comando_recover.cpp, volcado.cpp
  TomaOrigenYNuevo,
  NuevoExiste,
  NuevoNoSeCrea,
  VolcadoLinea,
  VolcadoSinAjustes,
  VolcadoOtroArchivo,
  VolcadoNoEsRegistro,
  VolcadoCampos,
  VolcadoCampoFuera,
  VolcadoCrudo,
  VolcadoClaveEnBlanco,
  VolcadoClaveRepetida,
  EtiquetaVolcado,
  EtiquetaNuevo,
  EtiquetaDanado,
  Restaurados,
  EtiquetaSalvados,
  SalvadosArbol,
  EtiquetaApartados,
  ApartadosNinguno,
  Apartados,
  ApartadosNoTomados,
  EtiquetaPerdidos,
  PerdidosNinguno,
  PerdidoRango,
  ClaveDesdeElPrincipio,
  ClaveHastaElFinal,
  CabezaDanada,
  ResultadoTodo,
  ResultadoParte,
  ApartadoFila,
  // comando_status.cpp, comando_check.cpp: which way the store read the file
  EtiquetaLectura,
  LecturaRemota,
  LecturaLocal,
  // comando_list.cpp
  ListaDemasiadoGrande,
  // Leave this last: the number of keys.
  Cuenta
};

struct TFilaTexto {
  TClave clave;
  const wchar_t* texto;
};

struct TTablaTextos {
  const TFilaTexto* filas;
  std::size_t cuantas;
};

// One language's table as written.
TTablaTextos TablaTextos(TIdioma idioma);

// The text of `clave` in `idioma`, with {1}, {2}... replaced by `valores`.
std::wstring Texto(TIdioma idioma, TClave clave, std::initializer_list<std::wstring> valores = {});

// "1 problem", "2 problems": the text of `uno` for one, of `varios` for any other count.
std::wstring TextoCuenta(TIdioma idioma, std::size_t n, TClave uno, TClave varios);

// "es" or "en" (--lang); none for anything else.
std::optional<TIdioma> LeerIdioma(const std::wstring& codigo);
// The language of a POSIX locale name ("es_ES.UTF-8", "C"): Spanish for "es" and "es_*".
TIdioma IdiomaDeLocale(std::string_view locale);
// The language of the first set of LC_ALL, LC_MESSAGES and LANG, as POSIX orders them (null:
// not set); English when none is.
TIdioma IdiomaDelEntorno(const char* lcAll, const char* lcMessages, const char* lang);
// The language of a Windows language identifier (GetUserDefaultUILanguage): Spanish for
// every Spanish sublanguage.
TIdioma IdiomaDeWindows(unsigned short idioma);

}  // namespace Tarvik::Estado
