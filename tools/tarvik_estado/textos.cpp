/*
 * Keeps the program's messages in English and Spanish and turns a key with its values into a
 * finished text. Texto takes the template from an index built out of the two tables on first use,
 * falls back on English when a language lacks the key, and puts the values in place of the
 * numbered marks; TextoCuenta picks the singular or plural key and goes through Texto. TablaTextos
 * gives the rows as they are written, past the index. The remaining functions choose the language
 * from an option's code, a locale name, the locale variables or a Windows language number. Nothing
 * changes after the index is built, so calls may come in any order.
 */
#include "tools/tarvik_estado/textos.h"

#include <array>
#include <iterator>

namespace Tarvik::Estado {

namespace {

// How to add a text (other commands add theirs the same way):
//   1. a key in TClave (textos.h), in the group of the file that uses it;
//   2. one row with that key in Ingles and one in Espanol below, in the same group;
//   3. Texto(idioma, TClave::Key, {values}) where it is shown; {1}, {2}... are the values.
// Both tables must hold every key exactly once, with the same {n} in each language: the
// test TextosTest checks it. Singular and plural are two keys (TextoCuenta picks one).

const TFilaTexto Ingles[] = {
    // comandos.cpp, orden.cpp: the command line and the target
    {TClave::Ayuda,
     L"TarvikEstado {1}: what Tarvik will do with a control file, and whether the file is sound.\n"
     L"It only reads; restore and recover write a new file, and nothing else.\n"
     L"\n"
     L"Usage:\n"
     L"  TarvikEstado status TARGET [--today yyyy-mm-dd] [--line CODE] [--program-folder DIR]\n"
     L"                             [--grid] [--json]\n"
     L"  TarvikEstado list LIST [TARGET] [--today yyyy-mm-dd] [--program-folder DIR] [--json]\n"
     L"  TarvikEstado check TARGET [--json]      TarvikEstado dump TARGET\n"
     L"  TarvikEstado restore DUMP NEWFILE       TarvikEstado recover DAMAGED NEWFILE\n"
     L"  TarvikEstado --help | --version          every command also takes --lang es|en\n"
     L"\n"
     L"TARGET is a control file (CTLPRG07.BTV), or on Windows the first argument Tarvik is\n"
     L"started with: the control file is then found the way Tarvik finds it.\n"
     L"status  per program: what a run today does and why, the next day it is due, warnings.\n"
     L"        --line gives the product line (VKJ, PQJ, WOMBEL) for a bare file; else each\n"
     L"        program is judged in its own line. --program-folder is where program files are\n"
     L"        looked for (Tarvik.exe's; with a first argument, this program's). --grid: 14 days.\n"
     L"list    what importing LIST (a ControlManager.CFG) into TARGET would do, line by line,\n"
     L"        and what it writes that will not run as meant; without TARGET, into no records.\n"
     L"check   every page's checksum, key order and links, counts, free pages and journal.\n"
     L"dump    every record, a JSON line each; restore: a new file from one; recover: what can be.\n"
     L"--today asks about another day; --json prints one JSON object a line, not the table.\n"
     L"\n"
     L"Exit status: 0 all is well, 1 something to look at, 2 bad usage or unreadable input.\n"},
    {TClave::VerAyuda, L"{1} (see --help)"},
    {TClave::SinComando, L"no command"},
    {TClave::ComandoDesconocido, L"unknown command {1}"},
    {TClave::OpcionDesconocida, L"unknown option {1}"},
    {TClave::OpcionSinValor, L"{1} takes no value"},
    {TClave::OpcionNecesitaValor, L"{1} needs a value"},
    {TClave::OpcionNoAdmitida, L"{1} does not take {2}"},
    {TClave::AyudaSola, L"{1} is given alone: {2} is not taken with it"},
    {TClave::TomaUnArchivo, L"{1} takes one control file or first argument"},
    {TClave::TomaListaYArchivo, L"{1} takes a list and at most one control file or first argument"},
    {TClave::IdiomaDesconocido, L"--lang {1}: give es or en"},
    {TClave::NoSeEscribe, L"the output could not be written: {1}"},
    {TClave::PrimerArgumentoEnBlanco, L"a blank first argument: Tarvik ends at once and reads no control file"},
    {TClave::EstadoNoExiste, L"no such file"},
    {TClave::EstadoNoEsArchivo, L"a folder or a device, not a file"},
    {TClave::EstadoCarpetaNoExiste, L"no such folder"},
    {TClave::EstadoRutaLarga, L"the path is too long"},
    {TClave::EstadoAccesoDenegado, L"access denied"},
    {TClave::EstadoNoEsControl, L"not a control file"},
    {TClave::EstadoBloqueado, L"another program holds it and lets no one read it"},
    {TClave::EstadoEnUso, L"another program held it, or kept writing it, for {1} seconds; try again later"},
    {TClave::EstadoLecturaFallida, L"a read failed"},
    {TClave::EstadoAlmacen, L"store status {1}"},
    {TClave::Danado, L"{1}: damaged ({2}); see TarvikEstado check"},
    {TClave::ProblemaUno, L"{1} problem"},
    {TClave::ProblemaVarios, L"{1} problems"},
    {TClave::NoEsControl, L"{1}: a store file, but not a control file (records of {2} bytes)"},
    {TClave::FechaNoValida, L"--today {1}: not a date of the form yyyy-mm-dd"},
    {TClave::FechaFueraDeRango, L"--today {1}: outside the dates Tarvik reads, {2} to {3}"},
    {TClave::PrimerArgumentoLineas, L"{1}, from the first argument {2}"},
    {TClave::LineaNinguna, L"none"},
    {TClave::ListaDemasiadoGrande,
     L"nothing is imported: the list is {1} bytes, over the {2} Tarvik reads; the run goes on without it"},
    {TClave::DiaTexto, L"{1}, {2} (letter {3})"},
    {TClave::Domingo, L"Sunday"},
    {TClave::Lunes, L"Monday"},
    {TClave::Martes, L"Tuesday"},
    {TClave::Miercoles, L"Wednesday"},
    {TClave::Jueves, L"Thursday"},
    {TClave::Viernes, L"Friday"},
    {TClave::Sabado, L"Saturday"},
    // estado.cpp: why a record starts or not, when it is due next, warnings
    {TClave::MotivoOtraLinea, L"another product line"},
    {TClave::MotivoNombreFuera, L"the name leads outside its folder"},
    {TClave::MotivoFaltaArchivo, L"the program file is missing"},
    {TClave::NuncaFinIlegible, L"end date unreadable"},
    {TClave::NuncaVencida, L"expired {1}"},
    {TClave::NuncaTerminaAntes, L"ends {1} before due"},
    {TClave::NuncaEnviada, L"sent once"},
    {TClave::NuncaPeriodoNoNumero, L"period not a number"},
    {TClave::NuncaSinDia, L"no weekday named"},
    {TClave::NuncaEnAnios, L"not within {1} years"},
    {TClave::AvisoFinIlegible, L"the end date \"{1}\" does not read as a date: it is never started"},
    {TClave::AvisoEnvioIlegible, L"the last send \"{1}\" does not read as a date: it counts as long ago"},
    {TClave::AvisoEnvioFuturo, L"the last send, {1}, is after today (a clock once set forward?)"},
    {TClave::AvisoEnvioFuturoEspera,
     L"the last send, {1}, is after today (a clock once set forward?): this every-{2}-days program waits until {3}"},
    {TClave::AvisoPaqueteIlegible, L"the package date \"{1}\" does not read as a date"},
    {TClave::AvisoNombreFuera, L"the name leads outside its folder: it is never started"},
    {TClave::AvisoFaltaArchivo, L"the program file is missing: {1}"},
    // comando_status.cpp
    {TClave::HoyInicia, L"start"},
    {TClave::HoyNo, L"no: {1}"},
    {TClave::HoyNoMensaje, L"no: {1} ({2})"},
    {TClave::ProximaHoy, L"today"},
    {TClave::ProximaNunca, L"never: {1}"},
    {TClave::LineaYaNombrada, L"--line: the first argument already names the product line"},
    {TClave::LineaNoNombra, L"--line {1}: names no product line (VKJ, PQJ, WOMBEL)"},
    {TClave::LineaDada, L"{1} (--line)"},
    {TClave::LineaDeCadaNombre, L"each program in the line its name names (no --line)"},
    {TClave::EtiquetaArchivoControl, L"Control file"},
    {TClave::EtiquetaHoy, L"Today"},
    {TClave::EtiquetaLinea, L"Product line"},
    {TClave::EtiquetaCarpetaProgramas, L"Program folder"},
    {TClave::EtiquetaCarpetaPadre, L"Parent folder"},
    {TClave::EtiquetaRegistros, L"Records"},
    {TClave::EtiquetaRecuperacion, L"Recovery"},
    {TClave::CarpetaProgramasNoDada, L"not given: program files not looked for (--program-folder)"},
    {TClave::CarpetaPadreNoSabida, L"not known: files of location 02 not looked for (give the first argument)"},
    {TClave::RegistrosHoy, L"{1}; a run today starts {2}"},
    {TClave::RegistrosEnDia, L"{1}; a run on {2} starts {3}"},
    {TClave::RecuperacionLectura, L"pending: the records as Tarvik's next open will leave them"},
    {TClave::ColPrograma, L"PROGRAM"},
    {TClave::ColLinea, L"LINE"},
    {TClave::ColTipo, L"KIND"},
    {TClave::ColPeriodo, L"PERIOD"},
    {TClave::ColFin, L"END"},
    {TClave::ColUbicacion, L"LOCATION"},
    {TClave::ColUltimoEnvio, L"LAST SEND"},
    {TClave::ColHoy, L"TODAY"},
    {TClave::ColProxima, L"NEXT"},
    {TClave::ColPaquete, L"PACKAGE"},
    {TClave::ColMaquina, L"COMPUTER"},
    {TClave::UbicacionPadre, L"parent"},
    {TClave::UbicacionPrograma, L"program"},
    {TClave::SinRegistros, L"No records: a run starts nothing."},
    {TClave::EtiquetaAvisos, L"Warnings"},
    {TClave::ProximosDias, L"Next {1} days"},
    {TClave::LeyendaRejilla, L"x: a run starts it (and stamps it); !: due, but it cannot start"},
    {TClave::LeyendaTipos,
     L"Kinds: 01 once, 02 every PERIOD days, 03 on the weekdays PERIOD names (D L M X J V S,\n"
     L"Sunday first), any other every run. Numbers in TODAY are Tarvik's diagnostic messages."},
    // lista.cpp, comando_list.cpp
    {TClave::CampoTipo, L"kind"},
    {TClave::CampoPeriodo, L"period"},
    {TClave::CampoFin, L"end"},
    {TClave::CampoUbicacion, L"location"},
    {TClave::CampoIndicador, L"flag"},
    {TClave::CampoMaquina, L"computer"},
    {TClave::CampoUno, L"{1} field"},
    {TClave::CampoVarios, L"{1} fields"},
    {TClave::DetencionPocosCampos, L"{1}: every entry needs 6 (field 5 says whether it removes)"},
    {TClave::DetencionSeisCampos, L"6 fields: an add or rewrite needs 7"},
    {TClave::AvisoSinLinea, L"the fifth character of the name names no product line ({1}): never started"},
    {TClave::AvisoNuncaIniciado, L"never started: {1}"},
    {TClave::AvisoTipoRaro, L"the kind \"{1}\" is not 01, 02 or 03: started on every run"},
    {TClave::AvisoPeriodoNoNumero, L"the period \"{1}\" is not a number: started once, then never again"},
    {TClave::NotaEliminadaPor, L"removed by line {1}"},
    {TClave::NotaReescritaPor, L"rewritten again by line {1}"},
    {TClave::NotaBlancoSinRegistro, L"a blank name: no record and no file"},
    {TClave::NotaNoEnArchivo, L"not in the control file"},
    {TClave::NotaUbicacionPadre, L"location 02: a program file in the parent folder stays"},
    {TClave::NotaBlancoRechazada, L"a blank name: the insert refuses it"},
    {TClave::AvisoNombreCortado, L"the name is cut at 20 characters to \"{1}\""},
    {TClave::AvisoNombreCortadoLinea, L", the key of line {1} too"},
    {TClave::AvisoNombreCortadoGuardada, L", a key the control file already holds"},
    {TClave::AccionSaltar, L"skip"},
    {TClave::AccionAgregar, L"add"},
    {TClave::AccionReescribir, L"rewrite"},
    {TClave::AccionRechazada, L"refused"},
    {TClave::AccionEliminar, L"remove"},
    {TClave::AccionParar, L"stop"},
    {TClave::AccionNoAlcanzada, L"not reached"},
    {TClave::AccionNoLeida, L"not read"},
    {TClave::CodificacionUtf8, L"UTF-8 (byte-order mark)"},
    {TClave::CodificacionUtf16Le, L"UTF-16 little-endian (byte-order mark)"},
    {TClave::CodificacionUtf16Be, L"UTF-16 big-endian (byte-order mark)"},
    {TClave::CodificacionAnsi, L"the ANSI code page (no byte-order mark)"},
    {TClave::SinCambios, L"no field changes"},
    {TClave::CambioDe, L"{1} {2} -> {3}"},
    {TClave::CambioNuevo, L"{1} {2}"},
    {TClave::BorraArchivo, L"deletes {1}"},
    {TClave::NoBorraFuera, L"no file deleted: the name leads outside the program folder"},
    {TClave::NoHayArchivo, L"no program file at {1}"},
    {TClave::LineaEnBlanco, L"a blank line"},
    {TClave::RegistroSeVa, L"the record goes"},
    {TClave::ImportacionSeDetiene, L"{1}: the import stops here"},
    {TClave::LineaNoAlcanzada, L"not reached (the import stops at line {1})"},
    {TClave::LineaNoLeida, L"not read: the first line is blank"},
    {TClave::ListaSinLineas, L"nothing is imported: the list has no lines"},
    {TClave::ListaPrimeraEnBlanco, L"nothing is imported: the first line is blank, and the import reads no further"},
    {TClave::AgregadoUno, L"{1} added"},
    {TClave::AgregadoVarios, L"{1} added"},
    {TClave::ReescritoUno, L"{1} rewritten"},
    {TClave::ReescritoVarios, L"{1} rewritten"},
    {TClave::EliminadoUno, L"{1} removed"},
    {TClave::EliminadoVarios, L"{1} removed"},
    {TClave::EntradaSinCambioUno, L"{1} entry changing no record"},
    {TClave::EntradaSinCambioVarios, L"{1} entries changing no record"},
    {TClave::BlancaSaltadaUno, L"{1} blank line skipped"},
    {TClave::BlancaSaltadaVarios, L"{1} blank lines skipped"},
    {TClave::ListaDetenida,
     L"stops at line {1} (too few fields): {2}, nothing is stamped, no program is started; every run stops here "
     L"until a corrected list arrives"},
    {TClave::NadaAplicado, L"nothing is applied"},
    {TClave::LineaUnoAplicada, L"line 1 stays applied"},
    {TClave::LineasAplicadas, L"lines 1 to {1} stay applied"},
    {TClave::NadaQueSellar, L"{1}; no record is left to stamp"},
    {TClave::SelladoUno, L"{1}; the package date {2} is stamped on the one record"},
    {TClave::SelladoTodos, L"{1}; the package date {2} is stamped on all {3} records"},
    {TClave::EtiquetaLista, L"List"},
    {TClave::EtiquetaCodificacion, L"Encoding"},
    {TClave::EtiquetaMaquina, L"Computer"},
    {TClave::EtiquetaResultado, L"Result"},
    {TClave::LineaUno, L"{1} line"},
    {TClave::LineaVarios, L"{1} lines"},
    {TClave::RegistroUno, L"{1} record"},
    {TClave::RegistroVarios, L"{1} records"},
    {TClave::ArchivoNoDado, L"not given: every program counts as new"},
    {TClave::ArchivoAunNo, L"{1} (not there yet: the import creates it)"},
    {TClave::ArchivoRecuperacion, L"{1} (a recovery is pending: as Tarvik's next open leaves them)"},
    {TClave::LineaDeCadaNombreLista, L"each program in the line its name names (no first argument)"},
    {TClave::CarpetaProgramasNoDadaLista, L"not given: removals' files and program files not looked for"},
    {TClave::MaquinaEscrita, L"{1} (written into every listed record)"},
    {TClave::MaquinaNoSabida, L"not known on this machine: shown as kept from the stored record"},
    {TClave::ColNumeroLinea, L"LINE"},
    {TClave::ColAccion, L"ACTION"},
    {TClave::ColQue, L"WHAT"},
    {TClave::AvisoEnLinea, L"line {1}"},
    {TClave::ListaIlegible, L"cannot be read"},
    {TClave::SoloCeros, L"{1} zero bytes"},
    {TClave::SoloBlancos, L"{1} blanks"},
    // orden.cpp: targets, --today, --program-folder
    {TClave::EstadoEsCarpeta, L"a folder, not a file"},
    {TClave::CarpetaDadaNoExiste, L"--program-folder {1}: no such folder"},
    {TClave::ProximoDia, L"Next {1} day"},
    // comando_check.cpp
    {TClave::EtiquetaArchivo, L"File"},
    {TClave::EtiquetaFormato, L"Format"},
    {TClave::EtiquetaPaginas, L"Pages"},
    {TClave::EtiquetaOperaciones, L"Operations"},
    {TClave::EtiquetaDiario, L"Journal"},
    {TClave::EtiquetaDano, L"Damage"},
    {TClave::ElArchivo, L"the file"},
    {TClave::Pagina, L"page {1}"},
    {TClave::PaginaUno, L"{1} page"},
    {TClave::PaginaVarios, L"{1} pages"},
    {TClave::RanuraVacia, L"empty or torn"},
    {TClave::RanuraPasada, L"operation {1}, {2}, past the meta page (ignored)"},
    {TClave::RanuraAntigua, L"operation {1}, {2}, an older operation"},
    {TClave::RanuraEnSitio, L"operation {1}, {2}, in place"},
    {TClave::RanuraNoEnSitio, L"operation {1}, {2}, not in place"},
    {TClave::Ranura, L"slot {1}: {2}"},
    {TClave::ProblemaHalladoUno, L"{1} problem found"},
    {TClave::ProblemaHalladoVarios, L"{1} problems found"},
    {TClave::ProblemasHalladosMas, L"{1}+ problems found"},
    {TClave::ResultadoRecuperacion, L"recovery pending"},
    {TClave::ResultadoSano, L"sound"},
    {TClave::Formato, L"{1}-byte pages, {2}-byte records, a key of {3} bytes at byte {4}"},
    {TClave::PaginasArbol, L"{1} in the file; the tree {2} inner and {3} leaves (height {4}), {5} free"},
    {TClave::RegistrosHojas, L"{1} in the leaves; the meta page counts {2}"},
    {TClave::OperacionesDesde, L"{1} since the file was made"},
    {TClave::RecuperacionNinguna, L"none pending"},
    {TClave::RecuperacionEscritor, L"pending: a writer stopped half-way; Tarvik's next open finishes or undoes it"},
    {TClave::RecuperacionDiario, L"pending: Tarvik's next open repairs the file from the journal"},
    {TClave::RecuperacionNoRepara,
     L"pending: Tarvik's next open replays the journal, which does not repair the damage below"},
    {TClave::MasNoListados, L"(more not listed)"},
    {TClave::DanoNinguno, L"none"},
    {TClave::DanoEn, L"{1}: {2}"},
    {TClave::ProblemaCabecera, L"the header is damaged (its checksum or its values)"},
    {TClave::ProblemaMeta, L"the meta page is damaged"},
    {TClave::ProblemaMetaSinDiario, L"the meta page is damaged and no journal slot holds one to rebuild it from"},
    {TClave::ProblemaMetaPaginas, L"the meta page counts {1} pages; the file holds {2}"},
    {TClave::ProblemaMetaRegistros, L"the meta page counts {1} records; the leaves hold {2}"},
    {TClave::ProblemaSinAlcanzar, L"neither in the tree nor on the free list"},
    {TClave::ProblemaPasadoElFinal, L"lies past the end of the file"},
    {TClave::ProblemaSuma, L"its checksum does not match"},
    {TClave::ProblemaEnlaceFuera, L"{1} {2} is outside the tree's pages"},
    {TClave::ProblemaEnlaceDosVeces, L"{1} {2} is reached a second time"},
    {TClave::ProblemaRegistroBajoLimite, L"record {1} lies below its parent's bound"},
    {TClave::ProblemaRegistroSobreLimite, L"record {1} lies at or above its parent's bound"},
    {TClave::ProblemaClaveBajoLimite, L"key {1} lies below its parent's bound"},
    {TClave::ProblemaClaveSobreLimite, L"key {1} lies at or above its parent's bound"},
    {TClave::ProblemaHojaEsperada, L"a leaf was expected; the page is of kind {1}"},
    {TClave::ProblemaHojaLlena, L"holds {1} records; a leaf has room for {2}"},
    {TClave::ProblemaHojaVacia, L"an empty leaf below the root"},
    {TClave::ProblemaRegistroDesordenado, L"record {1} is out of key order"},
    {TClave::ProblemaInternaEsperada, L"an inner page was expected; the page is of kind {1}"},
    {TClave::ProblemaInternaLlena, L"holds {1} keys; an inner page has room for {2}"},
    {TClave::ProblemaClaveDesordenada, L"key {1} is out of order"},
    {TClave::ProblemaLibreDeOtroTipo, L"on the free list, but of kind {1}"},
    {TClave::EnlaceRaiz, L"the root"},
    {TClave::EnlaceHija, L"child page"},
    {TClave::EnlaceCabezaLibres, L"the free list's head"},
    {TClave::EnlaceSiguienteLibre, L"next free page"},
    // comando_dump.cpp, comando_restore.cpp, comando_recover.cpp, volcado.cpp
    {TClave::TomaOrigenYNuevo, L"{1} takes what to read and the new file to write"},
    {TClave::NuevoExiste, L"{1}: already exists; {2} writes only a new file and never replaces one"},
    {TClave::NuevoNoSeCrea, L"{1}: cannot be created: {2}"},
    {TClave::VolcadoLinea, L"{1}, line {2}: {3}; nothing was written"},
    {TClave::VolcadoSinAjustes, L"not the settings line a TarvikEstado dump begins with"},
    {TClave::VolcadoOtroArchivo, L"the dump is of a file whose settings are not a control file's"},
    {TClave::VolcadoNoEsRegistro, L"not a record line of a dump"},
    {TClave::VolcadoCampos, L"a record line lists {1} fields"},
    {TClave::VolcadoCampoFuera, L"field {1} should be {2}"},
    {TClave::VolcadoCrudo, L"field {1}: \"raw\" must give its {2} bytes in hexadecimal"},
    {TClave::VolcadoClaveEnBlanco, L"the program name is blank: the store never holds such a record"},
    {TClave::VolcadoClaveRepetida, L"the program {1} was already given at line {2}"},
    {TClave::EtiquetaVolcado, L"Dump"},
    {TClave::EtiquetaNuevo, L"New file"},
    {TClave::EtiquetaDanado, L"Damaged file"},
    {TClave::Restaurados, L"{1}, each byte for byte as dumped"},
    {TClave::EtiquetaSalvados, L"Saved"},
    {TClave::SalvadosArbol, L"{1} reached through sound pages"},
    {TClave::EtiquetaApartados, L"Found apart"},
    {TClave::ApartadosNinguno, L"none"},
    {TClave::Apartados,
     L"{1} on leaf pages the tree no longer reaches, saved as no other record holds the key;\n"
     L"such a page may hold a program removed or rewritten since: check each one below"},
    {TClave::ApartadosNoTomados, L"{1} more not saved: a record reached holds the same key"},
    {TClave::EtiquetaPerdidos, L"Lost"},
    {TClave::PerdidosNinguno, L"nothing"},
    {TClave::PerdidoRango, L"keys from {1} to {2} (page {3}: {4})"},
    {TClave::PerdidaSinAltura, L"the meta page gives no usable tree height"},
    {TClave::PerdidaSinMeta, L"no meta page, found or in the journal: no tree to follow"},
    {TClave::PerdidaFueraODosVeces, L"the page is outside the tree or reached twice"},
    {TClave::PerdidaDanada, L"the page is damaged or missing"},
    {TClave::PerdidaNoHoja, L"not a leaf"},
    {TClave::PerdidaNoInterna, L"not an inner page"},
    {TClave::ClaveDesdeElPrincipio, L"the first"},
    {TClave::ClaveHastaElFinal, L"the last"},
    {TClave::CabezaDanada, L"the header is damaged: read as a control file's"},
    {TClave::ResultadoTodo, L"every record saved"},
    {TClave::ResultadoParte, L"saved what could be read; see Lost and Found apart"},
    {TClave::ApartadoFila, L"found apart"},
    {TClave::EtiquetaLectura, L"Read"},
    {TClave::LecturaRemota, L"through the file: it lies on a network share"},
    {TClave::LecturaLocal, L"through a shared map: a file on this computer's disk"},
};

// Rows are found by key, so their order here need not follow the English table, and a mark such as
// {2} may stand anywhere in a sentence, as it is filled by number. Commands and options (status,
// --today) stay as typed, since they are what the reader enters. Both count keys are needed even
// where English has one wording: AgregadoUno and AgregadoVarios are both "{1} added" there, but
// "agregado" and "agregados" here. Two literals side by side form one text, so a line break is
// shown only where \n is written.
const TFilaTexto Espanol[] = {
    // comandos.cpp, orden.cpp: the command line and the target
    {TClave::Ayuda,
     L"TarvikEstado {1}: qué hará Tarvik con un archivo de control, y si el archivo está sano.\n"
     L"Solo lee; restore y recover escriben un archivo nuevo, y nada más.\n"
     L"\n"
     L"Uso:\n"
     L"  TarvikEstado status DESTINO [--today aaaa-mm-dd] [--line CÓDIGO] [--program-folder DIR]\n"
     L"                              [--grid] [--json]\n"
     L"  TarvikEstado list LISTA [DESTINO] [--today aaaa-mm-dd] [--program-folder DIR] [--json]\n"
     L"  TarvikEstado check DESTINO [--json]     TarvikEstado dump DESTINO\n"
     L"  TarvikEstado restore VOLCADO NUEVO      TarvikEstado recover DAÑADO NUEVO\n"
     L"  TarvikEstado --help | --version          todos admiten también --lang es|en\n"
     L"\n"
     L"DESTINO es un archivo de control (CTLPRG07.BTV) o, en Windows, el primer argumento con\n"
     L"que se inicia Tarvik: el archivo de control se busca entonces como lo busca Tarvik.\n"
     L"status  por programa: qué hace hoy una ejecución y por qué, el próximo día que toca, avisos.\n"
     L"        --line da la línea de producto (VKJ, PQJ, WOMBEL) de un archivo suelto; si no,\n"
     L"        cada programa se juzga en su propia línea. --program-folder es donde se buscan los\n"
     L"        programas (la de Tarvik.exe; con primer argumento, la de este). --grid: 14 días.\n"
     L"list    qué haría importar LISTA (un ControlManager.CFG) en DESTINO, línea a línea, y\n"
     L"        qué escribe que no funcionará como se quiere; sin DESTINO, sobre ningún registro.\n"
     L"check   sumas de página, orden y enlaces de claves, cuentas, páginas libres y diario.\n"
     L"dump    cada registro, una línea JSON; restore: un archivo nuevo de un volcado; recover.\n"
     L"--today pregunta por otro día; --json escribe un objeto JSON por línea, no la tabla.\n"
     L"\n"
     L"Salida: 0 todo bien, 1 algo que revisar, 2 uso incorrecto o entrada ilegible.\n"},
    {TClave::VerAyuda, L"{1} (véase --help)"},
    {TClave::SinComando, L"falta el comando"},
    {TClave::ComandoDesconocido, L"comando desconocido {1}"},
    {TClave::OpcionDesconocida, L"opción desconocida {1}"},
    {TClave::OpcionSinValor, L"{1} no lleva valor"},
    {TClave::OpcionNecesitaValor, L"{1} necesita un valor"},
    {TClave::OpcionNoAdmitida, L"{1} no admite {2}"},
    {TClave::AyudaSola, L"{1} va solo: no admite {2}"},
    {TClave::TomaUnArchivo, L"{1} toma un archivo de control o un primer argumento"},
    {TClave::TomaListaYArchivo, L"{1} toma una lista y como mucho un archivo de control o un primer argumento"},
    {TClave::IdiomaDesconocido, L"--lang {1}: indique es o en"},
    {TClave::NoSeEscribe, L"no se pudo escribir la salida: {1}"},
    {TClave::PrimerArgumentoEnBlanco,
     L"un primer argumento en blanco: Tarvik termina en el acto y no lee ningún archivo de control"},
    {TClave::EstadoNoExiste, L"no existe el archivo"},
    {TClave::EstadoNoEsArchivo, L"es una carpeta o un dispositivo, no un archivo"},
    {TClave::EstadoCarpetaNoExiste, L"no existe la carpeta"},
    {TClave::EstadoRutaLarga, L"la ruta es demasiado larga"},
    {TClave::EstadoAccesoDenegado, L"acceso denegado"},
    {TClave::EstadoNoEsControl, L"no es un archivo de control"},
    {TClave::EstadoBloqueado, L"otro programa lo tiene abierto y no deja leerlo"},
    {TClave::EstadoEnUso, L"otro programa lo retuvo, o no dejó de escribirlo, durante {1} segundos; inténtelo más tarde"},
    {TClave::EstadoLecturaFallida, L"falló una lectura"},
    {TClave::EstadoAlmacen, L"estado del almacén {1}"},
    {TClave::Danado, L"{1}: dañado ({2}); véase TarvikEstado check"},
    {TClave::ProblemaUno, L"{1} problema"},
    {TClave::ProblemaVarios, L"{1} problemas"},
    {TClave::NoEsControl, L"{1}: un archivo del almacén, pero no de control (registros de {2} bytes)"},
    {TClave::FechaNoValida, L"--today {1}: no es una fecha de la forma aaaa-mm-dd"},
    {TClave::FechaFueraDeRango, L"--today {1}: fuera de las fechas que lee Tarvik, de {2} a {3}"},
    {TClave::PrimerArgumentoLineas, L"{1}, del primer argumento {2}"},
    {TClave::LineaNinguna, L"ninguna"},
    {TClave::ListaDemasiadoGrande,
     L"no se importa nada: la lista tiene {1} bytes, m\u00E1s de los {2} que Tarvik lee; la ejecuci\u00F3n sigue sin ella"},
    {TClave::DiaTexto, L"{1}, {2} (letra {3})"},
    {TClave::Domingo, L"domingo"},
    {TClave::Lunes, L"lunes"},
    {TClave::Martes, L"martes"},
    {TClave::Miercoles, L"miércoles"},
    {TClave::Jueves, L"jueves"},
    {TClave::Viernes, L"viernes"},
    {TClave::Sabado, L"sábado"},
    // estado.cpp: why a record starts or not, when it is due next, warnings
    {TClave::MotivoOtraLinea, L"otra línea de producto"},
    {TClave::MotivoNombreFuera, L"el nombre lleva fuera de su carpeta"},
    {TClave::MotivoFaltaArchivo, L"falta el archivo del programa"},
    {TClave::NuncaFinIlegible, L"fecha de fin ilegible"},
    {TClave::NuncaVencida, L"vencida el {1}"},
    {TClave::NuncaTerminaAntes, L"termina el {1}, antes de tocar"},
    {TClave::NuncaEnviada, L"ya enviada una vez"},
    {TClave::NuncaPeriodoNoNumero, L"el periodo no es un número"},
    {TClave::NuncaSinDia, L"no nombra ningún día de la semana"},
    {TClave::NuncaEnAnios, L"no en {1} años"},
    {TClave::AvisoFinIlegible, L"la fecha de fin \"{1}\" no se lee como fecha: nunca se inicia"},
    {TClave::AvisoEnvioIlegible, L"el último envío \"{1}\" no se lee como fecha: cuenta como muy antiguo"},
    {TClave::AvisoEnvioFuturo, L"el último envío, {1}, es posterior a hoy (¿un reloj adelantado alguna vez?)"},
    {TClave::AvisoEnvioFuturoEspera,
     L"el último envío, {1}, es posterior a hoy (¿un reloj adelantado alguna vez?): este programa de cada {2} días "
     L"espera hasta el {3}"},
    {TClave::AvisoPaqueteIlegible, L"la fecha del paquete \"{1}\" no se lee como fecha"},
    {TClave::AvisoNombreFuera, L"el nombre lleva fuera de su carpeta: nunca se inicia"},
    {TClave::AvisoFaltaArchivo, L"falta el archivo del programa: {1}"},
    // comando_status.cpp
    {TClave::HoyInicia, L"inicia"},
    {TClave::HoyNo, L"no: {1}"},
    {TClave::HoyNoMensaje, L"no: {1} ({2})"},
    {TClave::ProximaHoy, L"hoy"},
    {TClave::ProximaNunca, L"nunca: {1}"},
    {TClave::LineaYaNombrada, L"--line: el primer argumento ya nombra la línea de producto"},
    {TClave::LineaNoNombra, L"--line {1}: no nombra ninguna línea de producto (VKJ, PQJ, WOMBEL)"},
    {TClave::LineaDada, L"{1} (--line)"},
    {TClave::LineaDeCadaNombre, L"cada programa en la línea que nombra su nombre (sin --line)"},
    {TClave::EtiquetaArchivoControl, L"Archivo de control"},
    {TClave::EtiquetaHoy, L"Hoy"},
    {TClave::EtiquetaLinea, L"Línea de producto"},
    {TClave::EtiquetaCarpetaProgramas, L"Carpeta de programas"},
    {TClave::EtiquetaCarpetaPadre, L"Carpeta padre"},
    {TClave::EtiquetaRegistros, L"Registros"},
    {TClave::EtiquetaRecuperacion, L"Recuperación"},
    {TClave::CarpetaProgramasNoDada, L"no indicada: no se buscan los archivos de los programas (--program-folder)"},
    {TClave::CarpetaPadreNoSabida,
     L"desconocida: no se buscan los archivos de ubicación 02 (indique el primer argumento)"},
    {TClave::RegistrosHoy, L"{1}; una ejecución hoy inicia {2}"},
    {TClave::RegistrosEnDia, L"{1}; una ejecución el {2} inicia {3}"},
    {TClave::RecuperacionLectura, L"pendiente: los registros tal como los dejará la próxima apertura de Tarvik"},
    {TClave::ColPrograma, L"PROGRAMA"},
    {TClave::ColLinea, L"LÍNEA"},
    {TClave::ColTipo, L"TIPO"},
    {TClave::ColPeriodo, L"PERIODO"},
    {TClave::ColFin, L"FIN"},
    {TClave::ColUbicacion, L"UBICACIÓN"},
    {TClave::ColUltimoEnvio, L"ÚLTIMO ENVÍO"},
    {TClave::ColHoy, L"HOY"},
    {TClave::ColProxima, L"PRÓXIMA"},
    {TClave::ColPaquete, L"PAQUETE"},
    {TClave::ColMaquina, L"EQUIPO"},
    {TClave::UbicacionPadre, L"padre"},
    {TClave::UbicacionPrograma, L"programa"},
    {TClave::SinRegistros, L"Sin registros: una ejecución no inicia nada."},
    {TClave::EtiquetaAvisos, L"Avisos"},
    {TClave::ProximosDias, L"Próximos {1} días"},
    {TClave::LeyendaRejilla, L"x: una ejecución lo inicia (y lo sella); !: le toca, pero no puede iniciarse"},
    {TClave::LeyendaTipos,
     L"Tipos: 01 una vez, 02 cada PERIODO días, 03 los días de la semana que nombra PERIODO\n"
     L"(D L M X J V S, domingo primero), cualquier otro en cada ejecución. Los números en HOY\n"
     L"son los mensajes de diagnóstico de Tarvik."},
    // lista.cpp, comando_list.cpp
    {TClave::CampoTipo, L"tipo"},
    {TClave::CampoPeriodo, L"periodo"},
    {TClave::CampoFin, L"fin"},
    {TClave::CampoUbicacion, L"ubicación"},
    {TClave::CampoIndicador, L"indicador"},
    {TClave::CampoMaquina, L"equipo"},
    {TClave::CampoUno, L"{1} campo"},
    {TClave::CampoVarios, L"{1} campos"},
    {TClave::DetencionPocosCampos, L"{1}: toda entrada necesita 6 (el campo 5 dice si elimina)"},
    {TClave::DetencionSeisCampos, L"6 campos: agregar o reescribir necesita 7"},
    {TClave::AvisoSinLinea,
     L"el quinto carácter del nombre no nombra ninguna línea de producto ({1}): nunca se inicia"},
    {TClave::AvisoNuncaIniciado, L"nunca se inicia: {1}"},
    {TClave::AvisoTipoRaro, L"el tipo \"{1}\" no es 01, 02 ni 03: se inicia en cada ejecución"},
    {TClave::AvisoPeriodoNoNumero, L"el periodo \"{1}\" no es un número: se inicia una vez y nunca más"},
    {TClave::NotaEliminadaPor, L"eliminado por la línea {1}"},
    {TClave::NotaReescritaPor, L"reescrito de nuevo por la línea {1}"},
    {TClave::NotaBlancoSinRegistro, L"un nombre en blanco: ni registro ni archivo"},
    {TClave::NotaNoEnArchivo, L"no está en el archivo de control"},
    {TClave::NotaUbicacionPadre, L"ubicación 02: el archivo del programa en la carpeta padre se queda"},
    {TClave::NotaBlancoRechazada, L"un nombre en blanco: la inserción lo rechaza"},
    {TClave::AvisoNombreCortado, L"el nombre se corta a 20 caracteres: \"{1}\""},
    {TClave::AvisoNombreCortadoLinea, L", también la clave de la línea {1}"},
    {TClave::AvisoNombreCortadoGuardada, L", una clave que el archivo de control ya tiene"},
    {TClave::AccionSaltar, L"saltar"},
    {TClave::AccionAgregar, L"agregar"},
    {TClave::AccionReescribir, L"reescribir"},
    {TClave::AccionRechazada, L"rechazada"},
    {TClave::AccionEliminar, L"eliminar"},
    {TClave::AccionParar, L"parar"},
    {TClave::AccionNoAlcanzada, L"no alcanzada"},
    {TClave::AccionNoLeida, L"no leída"},
    {TClave::CodificacionUtf8, L"UTF-8 (marca de orden de bytes)"},
    {TClave::CodificacionUtf16Le, L"UTF-16 little-endian (marca de orden de bytes)"},
    {TClave::CodificacionUtf16Be, L"UTF-16 big-endian (marca de orden de bytes)"},
    {TClave::CodificacionAnsi, L"la página de códigos ANSI (sin marca de orden de bytes)"},
    {TClave::SinCambios, L"ningún campo cambia"},
    {TClave::CambioDe, L"{1} {2} -> {3}"},
    {TClave::CambioNuevo, L"{1} {2}"},
    {TClave::BorraArchivo, L"borra {1}"},
    {TClave::NoBorraFuera, L"no se borra ningún archivo: el nombre lleva fuera de la carpeta de programas"},
    {TClave::NoHayArchivo, L"no hay archivo del programa en {1}"},
    {TClave::LineaEnBlanco, L"una línea en blanco"},
    {TClave::RegistroSeVa, L"el registro se elimina"},
    {TClave::ImportacionSeDetiene, L"{1}: la importación se detiene aquí"},
    {TClave::LineaNoAlcanzada, L"no alcanzada (la importación se detiene en la línea {1})"},
    {TClave::LineaNoLeida, L"no leída: la primera línea está en blanco"},
    {TClave::ListaSinLineas, L"no se importa nada: la lista no tiene líneas"},
    {TClave::ListaPrimeraEnBlanco,
     L"no se importa nada: la primera línea está en blanco y la importación no lee más"},
    {TClave::AgregadoUno, L"{1} agregado"},
    {TClave::AgregadoVarios, L"{1} agregados"},
    {TClave::ReescritoUno, L"{1} reescrito"},
    {TClave::ReescritoVarios, L"{1} reescritos"},
    {TClave::EliminadoUno, L"{1} eliminado"},
    {TClave::EliminadoVarios, L"{1} eliminados"},
    {TClave::EntradaSinCambioUno, L"{1} entrada que no cambia ningún registro"},
    {TClave::EntradaSinCambioVarios, L"{1} entradas que no cambian ningún registro"},
    {TClave::BlancaSaltadaUno, L"{1} línea en blanco saltada"},
    {TClave::BlancaSaltadaVarios, L"{1} líneas en blanco saltadas"},
    {TClave::ListaDetenida,
     L"se detiene en la línea {1} (faltan campos): {2}, no se sella nada, no se inicia ningún programa; cada "
     L"ejecución se detiene aquí hasta que llegue una lista corregida"},
    {TClave::NadaAplicado, L"no se aplica nada"},
    {TClave::LineaUnoAplicada, L"la línea 1 queda aplicada"},
    {TClave::LineasAplicadas, L"las líneas 1 a {1} quedan aplicadas"},
    {TClave::NadaQueSellar, L"{1}; no queda ningún registro que sellar"},
    {TClave::SelladoUno, L"{1}; la fecha de paquete {2} se sella en el único registro"},
    {TClave::SelladoTodos, L"{1}; la fecha de paquete {2} se sella en los {3} registros"},
    {TClave::EtiquetaLista, L"Lista"},
    {TClave::EtiquetaCodificacion, L"Codificación"},
    {TClave::EtiquetaMaquina, L"Equipo"},
    {TClave::EtiquetaResultado, L"Resultado"},
    {TClave::LineaUno, L"{1} línea"},
    {TClave::LineaVarios, L"{1} líneas"},
    {TClave::RegistroUno, L"{1} registro"},
    {TClave::RegistroVarios, L"{1} registros"},
    {TClave::ArchivoNoDado, L"no indicado: todo programa cuenta como nuevo"},
    {TClave::ArchivoAunNo, L"{1} (aún no existe: la importación lo crea)"},
    {TClave::ArchivoRecuperacion,
     L"{1} (hay una recuperación pendiente: tal como los deja la próxima apertura de Tarvik)"},
    {TClave::LineaDeCadaNombreLista, L"cada programa en la línea que nombra su nombre (sin primer argumento)"},
    {TClave::CarpetaProgramasNoDadaLista,
     L"no indicada: no se buscan los archivos de las eliminaciones ni los de los programas"},
    {TClave::MaquinaEscrita, L"{1} (se escribe en cada registro de la lista)"},
    {TClave::MaquinaNoSabida, L"desconocido en esta máquina: se muestra el del registro guardado"},
    {TClave::ColNumeroLinea, L"LÍNEA"},
    {TClave::ColAccion, L"ACCIÓN"},
    {TClave::ColQue, L"QUÉ"},
    {TClave::AvisoEnLinea, L"línea {1}"},
    {TClave::ListaIlegible, L"no se puede leer"},
    {TClave::SoloCeros, L"{1} bytes cero"},
    {TClave::SoloBlancos, L"{1} blancos"},
    // orden.cpp: targets, --today, --program-folder
    {TClave::EstadoEsCarpeta, L"es una carpeta, no un archivo"},
    {TClave::CarpetaDadaNoExiste, L"--program-folder {1}: no existe la carpeta"},
    {TClave::ProximoDia, L"Próximo {1} día"},
    // comando_check.cpp
    {TClave::EtiquetaArchivo, L"Archivo"},
    {TClave::EtiquetaFormato, L"Formato"},
    {TClave::EtiquetaPaginas, L"Páginas"},
    {TClave::EtiquetaOperaciones, L"Operaciones"},
    {TClave::EtiquetaDiario, L"Diario"},
    {TClave::EtiquetaDano, L"Daños"},
    {TClave::ElArchivo, L"el archivo"},
    {TClave::Pagina, L"página {1}"},
    {TClave::PaginaUno, L"{1} página"},
    {TClave::PaginaVarios, L"{1} páginas"},
    {TClave::RanuraVacia, L"vacía o rota"},
    {TClave::RanuraPasada, L"operación {1}, {2}, posterior a la página meta (no cuenta)"},
    {TClave::RanuraAntigua, L"operación {1}, {2}, una operación anterior"},
    {TClave::RanuraEnSitio, L"operación {1}, {2}, en su sitio"},
    {TClave::RanuraNoEnSitio, L"operación {1}, {2}, no en su sitio"},
    {TClave::Ranura, L"ranura {1}: {2}"},
    {TClave::ProblemaHalladoUno, L"{1} problema encontrado"},
    {TClave::ProblemaHalladoVarios, L"{1} problemas encontrados"},
    {TClave::ProblemasHalladosMas, L"{1}+ problemas encontrados"},
    {TClave::ResultadoRecuperacion, L"recuperación pendiente"},
    {TClave::ResultadoSano, L"sano"},
    {TClave::Formato, L"páginas de {1} bytes, registros de {2} bytes, una clave de {3} bytes en el byte {4}"},
    {TClave::PaginasArbol, L"{1} en el archivo; el árbol {2} internas y {3} hojas (altura {4}), {5} libres"},
    {TClave::RegistrosHojas, L"{1} en las hojas; la página meta cuenta {2}"},
    {TClave::OperacionesDesde, L"{1} desde que se creó el archivo"},
    {TClave::RecuperacionNinguna, L"ninguna pendiente"},
    {TClave::RecuperacionEscritor,
     L"pendiente: un escritor se detuvo a medias; la próxima apertura de Tarvik lo termina o lo deshace"},
    {TClave::RecuperacionDiario, L"pendiente: la próxima apertura de Tarvik repara el archivo desde el diario"},
    {TClave::RecuperacionNoRepara,
     L"pendiente: la próxima apertura de Tarvik aplica el diario, lo que no repara el daño indicado abajo"},
    {TClave::MasNoListados, L"(hay más sin listar)"},
    {TClave::DanoNinguno, L"ninguno"},
    {TClave::DanoEn, L"{1}: {2}"},
    {TClave::ProblemaCabecera, L"la cabecera está dañada (su suma de control o sus valores)"},
    {TClave::ProblemaMeta, L"la página meta está dañada"},
    {TClave::ProblemaMetaSinDiario, L"la página meta está dañada y ninguna ranura del diario guarda una con que rehacerla"},
    {TClave::ProblemaMetaPaginas, L"la página meta cuenta {1} páginas; el archivo tiene {2}"},
    {TClave::ProblemaMetaRegistros, L"la página meta cuenta {1} registros; las hojas tienen {2}"},
    {TClave::ProblemaSinAlcanzar, L"no está ni en el árbol ni en la lista de páginas libres"},
    {TClave::ProblemaPasadoElFinal, L"queda más allá del final del archivo"},
    {TClave::ProblemaSuma, L"su suma de control no coincide"},
    {TClave::ProblemaEnlaceFuera, L"{1} {2} queda fuera de las páginas del árbol"},
    {TClave::ProblemaEnlaceDosVeces, L"{1} {2} se alcanza por segunda vez"},
    {TClave::ProblemaRegistroBajoLimite, L"el registro {1} queda por debajo del límite de su página madre"},
    {TClave::ProblemaRegistroSobreLimite, L"el registro {1} queda en el límite de su página madre o por encima"},
    {TClave::ProblemaClaveBajoLimite, L"la clave {1} queda por debajo del límite de su página madre"},
    {TClave::ProblemaClaveSobreLimite, L"la clave {1} queda en el límite de su página madre o por encima"},
    {TClave::ProblemaHojaEsperada, L"se esperaba una hoja; la página es de tipo {1}"},
    {TClave::ProblemaHojaLlena, L"tiene {1} registros; en una hoja caben {2}"},
    {TClave::ProblemaHojaVacia, L"una hoja vacía bajo la raíz"},
    {TClave::ProblemaRegistroDesordenado, L"el registro {1} está fuera del orden de claves"},
    {TClave::ProblemaInternaEsperada, L"se esperaba una página interna; la página es de tipo {1}"},
    {TClave::ProblemaInternaLlena, L"tiene {1} claves; en una página interna caben {2}"},
    {TClave::ProblemaClaveDesordenada, L"la clave {1} está fuera de orden"},
    {TClave::ProblemaLibreDeOtroTipo, L"en la lista de páginas libres, pero de tipo {1}"},
    {TClave::EnlaceRaiz, L"la raíz"},
    {TClave::EnlaceHija, L"la página hija"},
    {TClave::EnlaceCabezaLibres, L"la cabeza de la lista de libres"},
    {TClave::EnlaceSiguienteLibre, L"la siguiente página libre"},
    // comando_dump.cpp, comando_restore.cpp, comando_recover.cpp, volcado.cpp
    {TClave::TomaOrigenYNuevo, L"{1} toma lo que lee y el archivo nuevo que escribe"},
    {TClave::NuevoExiste, L"{1}: ya existe; {2} solo escribe un archivo nuevo y nunca reemplaza uno"},
    {TClave::NuevoNoSeCrea, L"{1}: no se puede crear: {2}"},
    {TClave::VolcadoLinea, L"{1}, línea {2}: {3}; no se escribió nada"},
    {TClave::VolcadoSinAjustes, L"no es la línea de ajustes con que empieza un volcado de TarvikEstado"},
    {TClave::VolcadoOtroArchivo, L"el volcado es de un archivo cuyos ajustes no son los de un archivo de control"},
    {TClave::VolcadoNoEsRegistro, L"no es una línea de registro de un volcado"},
    {TClave::VolcadoCampos, L"una línea de registro da {1} campos"},
    {TClave::VolcadoCampoFuera, L"el campo {1} debería ser {2}"},
    {TClave::VolcadoCrudo, L"campo {1}: \"raw\" debe dar sus {2} bytes en hexadecimal"},
    {TClave::VolcadoClaveEnBlanco, L"el nombre del programa está en blanco: el almacén nunca guarda un registro así"},
    {TClave::VolcadoClaveRepetida, L"el programa {1} ya se dio en la línea {2}"},
    {TClave::EtiquetaVolcado, L"Volcado"},
    {TClave::EtiquetaNuevo, L"Archivo nuevo"},
    {TClave::EtiquetaDanado, L"Archivo dañado"},
    {TClave::Restaurados, L"{1}, cada uno byte a byte como se volcó"},
    {TClave::EtiquetaSalvados, L"Salvados"},
    {TClave::SalvadosArbol, L"{1} alcanzados por páginas sanas"},
    {TClave::EtiquetaApartados, L"Hallados aparte"},
    {TClave::ApartadosNinguno, L"ninguno"},
    {TClave::Apartados,
     L"{1} en hojas que el árbol ya no alcanza, salvados porque ningún otro registro tiene la clave;\n"
     L"esa página puede tener un programa quitado o reescrito después: revise cada uno abajo"},
    {TClave::ApartadosNoTomados, L"{1} más sin salvar: un registro alcanzado tiene la misma clave"},
    {TClave::EtiquetaPerdidos, L"Perdidos"},
    {TClave::PerdidosNinguno, L"nada"},
    {TClave::PerdidoRango, L"claves de {1} a {2} (página {3}: {4})"},
    {TClave::PerdidaSinAltura, L"la página meta no da una altura de árbol que sirva"},
    {TClave::PerdidaSinMeta, L"ninguna página meta, ni en el archivo ni en el diario: no hay árbol que seguir"},
    {TClave::PerdidaFueraODosVeces, L"la página queda fuera del árbol o se alcanza dos veces"},
    {TClave::PerdidaDanada, L"la página está dañada o falta"},
    {TClave::PerdidaNoHoja, L"no es una hoja"},
    {TClave::PerdidaNoInterna, L"no es una página interna"},
    {TClave::ClaveDesdeElPrincipio, L"la primera"},
    {TClave::ClaveHastaElFinal, L"la última"},
    {TClave::CabezaDanada, L"la cabecera está dañada: se lee como la de un archivo de control"},
    {TClave::ResultadoTodo, L"todos los registros salvados"},
    {TClave::ResultadoParte, L"se salvó lo que se pudo leer; véanse Perdidos y Hallados aparte"},
    {TClave::ApartadoFila, L"hallado aparte"},
    {TClave::EtiquetaLectura, L"Lectura"},
    {TClave::LecturaRemota, L"a través del archivo: está en una carpeta compartida de red"},
    {TClave::LecturaLocal, L"por un mapa compartido: un archivo del disco de este equipo"},
};

// The size of the index and the upper limit for a valid key. It holds only while Cuenta stands
// after every key in TClave and the keys count up from 0 without gaps. A key declared after Cuenta
// would have a number of Claves or more: Texto would answer "?" for it, and a row carrying it
// would be stored beyond the array, since the index is filled without a range check.
constexpr std::size_t Claves = static_cast<std::size_t>(TClave::Cuenta);

// Each language's texts by key, found once.
const std::array<const wchar_t*, Claves>& Indice(TIdioma idioma) {
  // Turns a table, which is a list in reading order, into an array addressed by key, so that Texto
  // reaches a template in one step and does not search the rows for each message. It captures
  // nothing and takes the table and its row count as arguments, so the same code serves both
  // languages. It has to be declared before the two arrays below, which call it while they are
  // being initialized.
  static const auto construir = [](const TFilaTexto* filas, std::size_t cuantas) {
    // The empty braces set every pointer to null. Texto depends on this: a key without a row stays
    // null, and that is how it knows to fall back on English. Without the braces the unfilled
    // places would hold indeterminate pointers, which would pass the null test and be read as
    // text.
    std::array<const wchar_t*, Claves> indice{};
    // The key's number is the place and the row's position is ignored: a row whose key has number
    // 7 fills indice[7] wherever it stands in the table. If a key had two rows, the later one
    // would replace the earlier without a sign, which is why the rule of one row per key is
    // checked on the tables and not on this array.
    for (std::size_t i = 0; i < cuantas; ++i) indice[static_cast<std::size_t>(filas[i].clave)] = filas[i].texto;
    // Only pointers are handed back. They lead to string literals, which last as long as the
    // program, so the array owns nothing and there is nothing to release.
    return indice;
  };
  // Built on the first call and kept from then on; the language guarantees that a static local is
  // initialized once even if two threads arrive together. Both languages are built whichever one
  // is asked for first, so a Spanish request that falls back on English finds that array ready.
  static const auto ingles = construir(Ingles, std::size(Ingles));
  // The row count comes from the table itself, so adding a row needs no number changed here.
  // std::size accepts only the array and not a pointer to it, so this stops compiling, instead of
  // miscounting, if the table is ever turned into a pointer.
  static const auto espanol = construir(Espanol, std::size(Espanol));
  // The reference is to a static array and stays valid until the program ends, so callers may keep
  // it or the pointers in it. Any value other than Espanol gets English, so a third language added
  // to TIdioma would show English until it has its own array and its own branch here.
  return idioma == TIdioma::Espanol ? espanol : ingles;
}

}  // namespace

// Gives the rows without going through Indice, which matters to whoever checks the tables: a
// repeated key shows up twice here, whereas the index keeps just the last one, and a missing key
// is plainly absent, whereas Texto would cover it with the English wording. The rows are not
// copied; the result points at the constant table, so it stays valid for the whole run.
TTablaTextos TablaTextos(TIdioma idioma) {
  // The braces fill the result by position, first the rows and then their number, so the fields of
  // TTablaTextos must stay in that order. Each language is counted on its own: the two tables may
  // differ in length when a key is missing from one, and using one count for both would then read
  // past the shorter table or leave out rows of the longer.
  if (idioma == TIdioma::Espanol) return {Espanol, std::size(Espanol)};
  // English answers for every value but Espanol, the same choice Indice makes, so the rows given
  // here are the ones Texto draws on for that language.
  return {Ingles, std::size(Ingles)};
}

// Copies the template character by character and replaces {1} to {9} by the values in their order.
// Texto(TIdioma::Ingles, TClave::OpcionNoAdmitida, {L"dump", L"--json"}) starts from "{1} does not
// take {2}" and gives "dump does not take --json". It does not fail on a bad key or on too few
// values: the first gives "?" or the English text, the second an empty place. Values are put in as
// they come, so numbers and dates must already be in the form the reader should see.
std::wstring Texto(TIdioma idioma, TClave clave, std::initializer_list<std::wstring> valores) {
  // The key's number is taken as an unsigned size, so the single comparison with Claves covers
  // both ends: a negative number cast into TClave would turn into a huge one and be refused as
  // well.
  const std::size_t i = static_cast<std::size_t>(clave);
  // The range is tested before indexing because operator[] of std::array does not check it. Cuenta
  // itself is the first number refused: it equals Claves, one past the last place. The pointer can
  // be null for two reasons, a number out of range or a key without a row in this language, and
  // the next test tells them apart by asking for i < Claves again.
  const wchar_t* plantilla = i < Claves ? Indice(idioma)[i] : nullptr;
  // A key missing from one table (the test forbids it) falls back on English.
  if (plantilla == nullptr && i < Claves) plantilla = Indice(TIdioma::Ingles)[i];
  // Reached when the number is out of range or neither table has the key. The loop below reads
  // through the pointer at once, so null has to end here; a visible "?" lets the rest of the
  // output be printed and still shows that a text is missing.
  if (plantilla == nullptr) return L"?";
  std::wstring texto;
  // The walk is over the template, and the values go to another string, so text that has been put
  // in is not scanned again. A file really called "{2}.BTV" given as the first value therefore
  // appears under its own name and is not filled with the second value. The template is never
  // modified, and the same one can serve any number of calls.
  for (const wchar_t* c = plantilla; *c != L'\0'; ++c) {
    // The tests run from left to right and stop at the first that fails, which keeps the reads
    // inside the template: if the brace is its last character, c[1] is the closing null, which is
    // below '1', and c[2] is not read. Exactly one digit from 1 to 9 counts, so "{0}", "{10}" and
    // a brace with other text after it are copied as ordinary characters. A message can therefore
    // take nine values at most.
    if (c[0] == L'{' && c[1] >= L'1' && c[1] <= L'9' && c[2] == L'}') {
      // Marks count from 1 and positions from 0: for {3} the difference L'3' - L'1' is 2, the
      // third value. The test above has already limited the digit to 1 through 9, so the result
      // lies between 0 and 8 and cannot be negative.
      const std::size_t n = static_cast<std::size_t>(c[1] - L'1');
      // A mark without a value leaves nothing in its place: DanoEn, "{1}: {2}", given only "page
      // 4" yields "page 4: ". Values beyond the marks are ignored in the same way, so a wrong
      // number of values shows only in the printed text. An initializer_list has no operator[],
      // hence the step from begin(), which is valid only after the comparison with its size.
      if (n < valores.size()) texto += *(valores.begin() + n);
      // A mark is three characters long; two are skipped here and the loop's own ++c skips the
      // third. In "{1} takes no value" c goes from the opening brace to the closing one, and the
      // loop then moves it to the blank. Adding 3 would swallow that blank, and at the end of a
      // template it would step over the closing null and keep reading.
      c += 2;
      // Goes to the next character without reaching the copy below, which would otherwise add the
      // closing brace that c now points at.
      continue;
    }
    // Whatever is not a mark is kept as it stands, including the quotes around a value and the
    // line breaks inside the longer texts. No line break is added at the end: Ayuda carries its
    // own, while a label or a cell has none, so the caller has to end the line.
    texto += *c;
  }
  return texto;
}

// Only exactly 1 takes the singular, so zero goes with the plural in both languages: with
// RegistroUno and RegistroVarios, 0 gives "0 records" and "0 registros", 1 gives "1 record" and "1
// registro", 2 gives "2 records" and "2 registros". The caller must pass the two keys of the same
// pair, singular first; swapped keys would compile and print "1 records". The result is ordinary
// text and can itself be a value for another template, such as the count that opens RegistrosHoy.
std::wstring TextoCuenta(TIdioma idioma, std::size_t n, TClave uno, TClave varios) {
  // The number is the one value passed, so a template used here may hold {1} and no other mark; a
  // {2} in it would come out empty. The digits are written without grouping in both languages:
  // 12345 stays "12345".
  return Texto(idioma, n == 1 ? uno : varios, {std::to_wstring(n)});
}

// Accepts the two codes exactly as written, in lower case and with nothing after them: "ES",
// "es-MX" and an empty text all give no language. That is stricter than IdiomaDeLocale, because a
// code given on purpose can be refused with a message, whereas a locale name has to lead to some
// language. IdiomaDesconocido and the help text list the accepted codes, so a new code has to be
// added there in both tables too.
std::optional<TIdioma> LeerIdioma(const std::wstring& codigo) {
  if (codigo == L"es") return TIdioma::Espanol;
  if (codigo == L"en") return TIdioma::Ingles;
  // No language is not the same as English: the empty result lets the caller tell a mistyped code
  // from a request for English. Code that reads the optional has to test it first.
  return std::nullopt;
}

// Judges a locale name by its language part and gives an answer for every input. "es",
// "es_MX.UTF-8", "es@euro" and "es-AR" are Spanish; "C", "POSIX", "pt_BR" and an empty name are
// English. Country and encoding play no part in the choice. Capital letters are not folded, so
// "ES_es" counts as English.
TIdioma IdiomaDeLocale(std::string_view locale) {
  // Starting with "es" is not enough, since a longer code such as "est" is another language; the
  // name has to end there or go on with one of the four separators. The length is tested before
  // locale[2] is read, because a string_view does not check its index and a two-letter name has no
  // third character. substr needs no such care: from position 0 it accepts an empty or one-letter
  // view and just returns less, which then differs from "es".
  const bool espanol = locale.substr(0, 2) == "es" && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' ||
                                                       locale[2] == '@' || locale[2] == '-');
  return espanol ? TIdioma::Espanol : TIdioma::Ingles;
}

// Takes the values in the order POSIX gives them: LC_ALL overrides LC_MESSAGES, and that overrides
// LANG. The first one that is set and not empty decides alone, even when it does not name Spanish:
// LC_ALL "C" with LANG "es_ES.UTF-8" gives English. With LC_ALL empty, LC_MESSAGES null and LANG
// "es_ES.UTF-8", the first two are passed over and the answer is Spanish. The values come in as
// arguments, so the choice does not depend on the environment of the process that calls it.
TIdioma IdiomaDelEntorno(const char* lcAll, const char* lcMessages, const char* lang) {
  // The order of this list is the precedence, so it must not be rearranged. Null stands for a
  // variable that is not set, as getenv reports it, and has to be tested before *valor is read and
  // before the pointer becomes a string_view, which cannot be made from null. An empty value
  // counts as not set; passed on, it would give English at once and hide a Spanish LANG behind it.
  for (const char* valor : {lcAll, lcMessages, lang})
    if (valor != nullptr && *valor != '\0') return IdiomaDeLocale(valor);
  // Reached when all three are null or empty. English is also what a plain "C" locale gives, so a
  // bare environment and a neutral one print the same texts.
  return TIdioma::Ingles;
}

// A LANGID holds the language in its low ten bits and the country or variant in the six above, so
// the comparison is made on the low part alone and Spanish is recognized from any country. Like
// IdiomaDeLocale it has no failure case: zero or an unknown number gives English.
TIdioma IdiomaDeWindows(unsigned short idioma) {
  // Written as a plain number, so the function needs no Windows header and compiles on every
  // platform. Inside this function the name hides the Espanol table above; TIdioma::Espanol on the
  // next line is qualified and still means the language.
  constexpr unsigned short Espanol = 0x0A;  // LANG_SPANISH, the low ten bits of a LANGID
  // 0x0C0A (Spain) and 0x080A (Mexico) both leave 0x00A under the mask and give Spanish; 0x0409
  // (United States) leaves 0x009 and gives English. Comparing the whole number would match neither
  // of the first two, since their upper bits are not zero.
  return (idioma & 0x3FF) == Espanol ? TIdioma::Espanol : TIdioma::Ingles;
}

}  // namespace Tarvik::Estado
