// The whole program natively, on control files made by the store itself: the status table
// and its JSON, the dry run of a list, the integrity check on a sound and a damaged file,
// usage and input errors with their exit statuses, and a file and a folder left exactly as
// they were.
#include "tools/tarvik_estado/comandos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "maintenance/lista_control_manager.h"
#include "metricas/types/registrocontrolmetrica/registrocontrolmetrica.h"
#include "metricas/utilidades/metodos/metodos.h"
#include "registro_prueba.h"
#include "store/engine/check.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "tools/tarvik_estado/entorno_posix.h"
#include "tools/tarvik_estado/estado.h"
#include "tools/tarvik_estado/orden.h"
#include "tools/tarvik_estado/salida.h"

namespace {

using namespace Tarvik::Estado;
namespace Metodos = Metricas::Utilidades::Metodos;
namespace Registro = Metricas::Types::RegistroControlMetrica;
namespace fs = std::filesystem;

// Dates expected in the tests below are counted from this day, so moving it breaks them. A weekly
// row last sent on 2024-01-14, for example, is due on 2024-01-21, four days ahead.
const TFecha Hoy = *LeerFechaIso(L"2024-01-17");  // a Wednesday

// Builds the record through TPrueba, so a field not passed here keeps TPrueba's own default. `fin`
// and `envio` are written yyyymmdd, as the file stores them, and an empty `envio` stands for a
// program with no last send.
TRegistroControlMetrica Fila(const std::string& nombre, const std::string& tipo, const std::string& periodo,
                             const std::string& fin, const std::string& envio = "") {
  Tarvik::Estado::Pruebas::TPrueba p;
  p.nombre = nombre;
  p.tipo = tipo;
  p.periodicidad = periodo;
  p.fin = fin;
  p.ultimoEnvio = envio;
  return p.Registro();
}

// Binary mode keeps the bytes as they lie on disk, so two results can be compared for an unchanged
// file. A file that cannot be opened gives an empty string and no error.
std::string Bytes(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Holds paths alone, at any depth, so it shows a file created or deleted but not one rewritten in
// place. Tests that need the latter compare Bytes and the write time as well.
std::set<std::string> Arbol(const fs::path& carpeta) {
  std::set<std::string> nombres;
  for (const auto& e : fs::recursive_directory_iterator(carpeta)) nombres.insert(e.path().string());
  return nombres;
}

// The newline that ends a text adds no empty last line, so the size is the number of lines
// printed. Blank lines in the middle do count, and an empty text gives zero lines.
std::vector<std::string> Lineas(const std::string& texto) {
  std::vector<std::string> lineas;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) lineas.push_back(l);
  return lineas;
}

bool Contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// The table row that begins with `primero`.
std::string FilaQueEmpieza(const std::string& salida, const std::string& primero) {
  // The added space makes the first column match whole: asking for "1" skips a row that starts
  // with "10". The first match wins.
  for (const std::string& l : Lineas(salida))
    if (l.rfind(primero + " ", 0) == 0) return l;
  // With no such row the empty string makes the caller's Contiene check fail, so callers need no
  // separate test that the row exists.
  return std::string();
}

// What one run left behind. Normal output and errors are kept apart because the tests also check
// that one of them is empty.
struct TResultado {
  int codigo;
  std::string salida, errores;
};

// Gives a test its own scratch folder with a few program files and a path for the control file,
// which does not exist until Sembrar makes it. Tests then run whole commands in this process
// through Correr and look at the exit status, the two texts and the files on disk.
class TarvikEstado : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so the template has to be a writable array
    // and not a pointer to a literal.
    char plantilla[] = "/tmp/tarvik-estado-XXXXXX";
    carpeta_ = mkdtemp(plantilla);
    fs::create_directories(carpeta_ / "programa");
    archivo_ = carpeta_ / "CTLPRG07.BTV";
    // METEV05.EXE is left out here although SembrarSurtido gives it a record: that is the row
    // whose program file is missing. The contents do not matter, the files just have to exist.
    for (const char* nombre : {"METAV01.EXE", "METBV02.EXE", "METCV03.EXE", "METDP04.EXE"})
      std::ofstream(carpeta_ / "programa" / nombre) << "x";
  }
  // Runs after a failed ASSERT in the test body too, so a failing test leaves no folder behind.
  void TearDown() override { fs::remove_all(carpeta_); }

  // Creates the control file with the store's own code, so the commands meet a real file and not
  // an imitation. A test that seeds a second time removes archivo_ first.
  void Sembrar(const std::vector<TRegistroControlMetrica>& registros) {
    unsigned char especificacion[Registro::LongitudEspecificacion];
    Registro::LlenarEspecificacionCreacion(especificacion, Registro::LongitudRegistro);
    store::FileSystem& sistema = store::DefaultFileSystem();
    ASSERT_EQ(store::Table::Create(sistema, archivo_.string(), especificacion, sizeof especificacion, false), store::kOk);
    std::unique_ptr<store::Table> tabla;
    ASSERT_EQ(store::Table::Open(sistema, archivo_.string(), false, false, &tabla), store::kOk);
    for (const auto& r : registros) {
      // Insert is given no length, so the struct must have exactly the layout and size of a stored
      // record, LongitudRegistro bytes.
      store::Table::Cursor c;
      ASSERT_EQ(tabla->Insert(c, reinterpret_cast<const std::uint8_t*>(&r)), store::kOk);
    }
    ASSERT_EQ(tabla->Close(), store::kOk);
  }

  // One row for each answer on the fixed day under line VKJ: METAV01 starts, METBV02 was sent
  // three days ago and waits for its seventh, METCV03 has a last send in the future, METDP04
  // belongs to line PQJ and METEV05 has no program file. The names are in key order, so the
  // position in this list is also the position in the output.
  void SembrarSurtido() {
    Sembrar({Fila("METAV01.EXE", "01", "", "20240301"),
             Fila("METBV02.EXE", "02", "7", "20240301", "20240114"),
             Fila("METCV03.EXE", "02", "7", "20240301", "20240201"),
             Fila("METDP04.EXE", "01", "", "20240301"),
             Fila("METEV05.EXE", "01", "", "20240301")});
  }

  // Runs one command as the program would, with `argumentos` starting at the command and no
  // program name before it. The texts are new for each call, so nothing from an earlier run can
  // satisfy a later check.
  TResultado Correr(std::vector<std::wstring> argumentos) {
    // The native program's own platform, on a fixed day and in English.
    TEntorno entorno = EntornoPosix();
    // These three settings would otherwise come from the machine running the test. A test that
    // needs another day or language passes --today or --lang, which win over them.
    entorno.carpetaHerramienta = L"/nowhere/";
    entorno.hoy = Hoy;
    entorno.idioma = TIdioma::Ingles;
    TResultado r;
    r.codigo = Ejecutar(argumentos, entorno, r.salida, r.errores);
    return r;
  }

  // Goes through DesdeUtf8, so it fits only names that are valid UTF-8; the test with a name of
  // other bytes converts with DesdeBytes instead.
  std::wstring Archivo() const { return DesdeUtf8(archivo_.string()); }
  // The closing slash is part of the value: messages put the program's name straight after it, and
  // the expected texts are joined the same way.
  std::wstring Programas() const { return DesdeUtf8((carpeta_ / "programa").string() + "/"); }

  // Both are set again for each test. A test may point archivo_ at another name, as long as it
  // does so before seeding.
  fs::path carpeta_, archivo_;
};

TEST_F(TarvikEstado, StatusPrintsOneRowPerRecordWithReasonsNextDayAndWarnings) {
  SembrarSurtido();
  // The line is in lower case here and in upper case in other tests; --line takes both.
  const TResultado r = Correr({L"status", Archivo(), L"--line", L"vkj", L"--program-folder", Programas()});
  EXPECT_EQ(r.codigo, SalidaAviso) << "a last send in the future and a missing program are things to look at";
  EXPECT_EQ(r.errores, "");
  const std::string& s = r.salida;
  EXPECT_TRUE(Contiene(s, "Today           2024-01-17, Wednesday (letter X)")) << s;
  // METAV01 is the one that starts; the other four are each held back for a different reason.
  EXPECT_TRUE(Contiene(s, "Records         5; a run today starts 1")) << s;
  // Takes the first line that starts with the name, so an indented or later line about the same
  // program is not mistaken for its row.
  const auto fila = [&](const std::string& programa) {
    for (const std::string& l : Lineas(s))
      if (l.rfind(programa, 0) == 0) return l;
    return std::string();
  };
  EXPECT_TRUE(Contiene(fila("METAV01.EXE"), "start")) << s;
  EXPECT_TRUE(Contiene(fila("METAV01.EXE"), "today")) << s;
  EXPECT_TRUE(Contiene(fila("METBV02.EXE"), "no: Hoy no me toca (3)")) << s;
  // The last send, 2024-01-14, plus the period of 7 days.
  EXPECT_TRUE(Contiene(fila("METBV02.EXE"), "2024-01-21")) << s;
  EXPECT_TRUE(Contiene(fila("METCV03.EXE"), "2024-02-01")) << s;   // its last send
  // Counted from the stored last send even though it lies in the future: 2024-02-01 plus 7 days is
  // 2024-02-08.
  EXPECT_TRUE(Contiene(fila("METCV03.EXE"), "2024-02-08")) << s;   // when it is due again
  EXPECT_TRUE(Contiene(fila("METDP04.EXE"), "no: another product line")) << s;
  EXPECT_TRUE(Contiene(fila("METEV05.EXE"), "no: the program file is missing (7)")) << s;
  EXPECT_TRUE(Contiene(s, "METCV03.EXE  the last send, 2024-02-01, is after today")) << s;
  EXPECT_TRUE(Contiene(s, "METEV05.EXE  the program file is missing: " + Utf8(Programas()) + "METEV05.EXE")) << s;
}

TEST_F(TarvikEstado, StatusAsJsonGivesOneObjectPerRecordAndTheGrid) {
  SembrarSurtido();
  // Moves today to the date METBV02 is due, so the row that waited in the table test starts here.
  const TResultado r = Correr({L"status", Archivo(), L"--json", L"--grid", L"--today=2024-01-21"});
  EXPECT_EQ(r.codigo, SalidaAviso);
  auto lineas = Lineas(r.salida);
  // Five record objects and one closing summary. The summary is checked and then popped, so the
  // loop below sees records alone.
  ASSERT_EQ(lineas.size(), 6u) << r.salida;
  EXPECT_TRUE(Contiene(lineas[5], "\"today\":\"2024-01-21\",\"records\":5,\"starting_today\":")) << lineas[5];
  lineas.pop_back();
  for (const std::string& l : lineas) {
    EXPECT_EQ(l.front(), '{');
    EXPECT_EQ(l.back(), '}');
    EXPECT_TRUE(Contiene(l, "\"today\":\"2024-01-21\"")) << l;
  }
  EXPECT_TRUE(Contiene(lineas[1], "\"program\":\"METBV02.EXE\"")) << lineas[1];
  EXPECT_TRUE(Contiene(lineas[1], "\"starts_today\":true,\"reason\":null,\"message\":null")) << lineas[1];
  // Null says that nobody looked, which a reader must be able to tell from false, a file looked
  // for and not found.
  EXPECT_TRUE(Contiene(lineas[1], "\"program_file_found\":null")) << "no program folder was given";
  // One character a day for 14 days, starting today: with a period of 7 the marks fall on position
  // 0, 2024-01-21, and position 7, 2024-01-28.
  EXPECT_TRUE(Contiene(lineas[1], "\"grid\":\"x......x......\"")) << lineas[1];
  EXPECT_TRUE(Contiene(lineas[2], "\"last_send\":\"2024-02-01\",\"last_send_stored\":\"20240201\"")) << lineas[2];
  // Without --line each program is judged in its own line.
  EXPECT_TRUE(Contiene(lineas[3], "\"line\":\"PQJ\"")) << lineas[3];
  // Either verdict passes. The point is that the row is judged under PQJ and no longer refused as
  // another product line.
  EXPECT_TRUE(Contiene(lineas[3], "\"reason\":\"Ya fui enviada\",\"message\":2") ||
              Contiene(lineas[3], "\"starts_today\":true"))
      << lineas[3];
}

TEST_F(TarvikEstado, ListSaysLineByLineWhatTheImportWouldDo) {
  SembrarSurtido();
  const fs::path lista = carpeta_ / "ControlManager.CFG";
  // The byte-order mark and the CRLF endings must not stick to the first name or the last flag;
  // the JSON checks below compare both exactly. An add or rewrite has seven fields, and a removal
  // has six with "-" in the last.
  std::ofstream(lista, std::ios::binary) << "\xEF\xBB\xBFMETAV01.EXE|02|7|20991231|01||S\r\n"
                                            "\r\n"
                                            "METFV06.EXE|03|LMXJV|20991231|01||N\r\n"
                                            "METBV02.EXE|||||-\r\n"
                                            "METGV07.EXE|05||20991231|01||S\r\n";
  const std::wstring rutaLista = DesdeUtf8(lista.string());
  TResultado r = Correr({L"list", rutaLista, Archivo(), L"--program-folder", Programas()});
  EXPECT_EQ(r.codigo, SalidaAviso) << r.errores;
  EXPECT_EQ(r.errores, "");
  const std::string& s = r.salida;
  EXPECT_TRUE(Contiene(s, "Encoding        UTF-8 (byte-order mark); 5 lines")) << s;
  EXPECT_TRUE(Contiene(s, "Control file    " + Utf8(Archivo()) + ", 5 records")) << s;
  // Five records plus two added minus one removed leaves six; the rewritten one does not change
  // the count. The blank line brings the four actions to the list's five lines.
  EXPECT_TRUE(Contiene(s, "Result          2 added, 1 rewritten, 1 removed, 1 blank line skipped; the package date "
                          "2024-01-17 is stamped on all 6 records")) << s;
  const auto fila = [&](const std::string& numero) { return FilaQueEmpieza(s, numero); };
  // A rewrite names just the fields that change. The location, which stands between end and flag
  // in the rows of added programs, is absent because it is already 01.
  EXPECT_TRUE(Contiene(fila("1"), "rewrite  METAV01.EXE  kind 01 -> 02, period - -> 7, end 2024-03-01 -> 2099-12-31, "
                                  "flag - -> S")) << s;
  // A blank line keeps its number, so the numbers in the table match those an editor shows for the
  // list.
  EXPECT_TRUE(Contiene(fila("2"), "skip     -            a blank line")) << s;
  EXPECT_TRUE(Contiene(fila("3"), "add      METFV06.EXE  kind 03, period LMXJV, end 2099-12-31, location 01, flag N")) << s;
  EXPECT_TRUE(Contiene(fila("4"), "remove   METBV02.EXE  the record goes; deletes " + Utf8(Programas()) + "METBV02.EXE")) << s;
  EXPECT_TRUE(Contiene(s, "  line 3  METFV06.EXE  the program file is missing: " + Utf8(Programas()) + "METFV06.EXE")) << s;
  EXPECT_TRUE(Contiene(fila("5"), "add      METGV07.EXE  kind 05, period -, end 2099-12-31, location 01, flag S")) << s;
  EXPECT_TRUE(Contiene(s, "  line 5  METGV07.EXE  the kind \"05\" is not 01, 02 or 03: started on every run")) << s;
  EXPECT_TRUE(fs::exists(carpeta_ / "programa" / "METBV02.EXE")) << "a dry run deletes nothing";

  r = Correr({L"list", rutaLista, Archivo(), L"--json", L"--today", L"2024-01-18"});
  EXPECT_EQ(r.codigo, SalidaAviso);
  const auto lineas = Lineas(r.salida);
  // One object for each of the five lines, the blank one included, then the summary. The index is
  // therefore the line number less one.
  ASSERT_EQ(lineas.size(), 6u) << r.salida;
  // The text comes back without its byte-order mark or carriage return. The key is the name filled
  // with blanks to 20 characters, as the record holds it: 11 letters and 9 blanks.
  EXPECT_TRUE(Contiene(lineas[0], "\"line\":1,\"text\":\"METAV01.EXE|02|7|20991231|01||S\",\"action\":\"rewrite\","
                                  "\"program\":\"METAV01.EXE\",\"key\":\"METAV01.EXE         \",\"record_found\":true,"
                                  "\"changes\":[{\"field\":\"kind\",\"from\":\"01\",\"to\":\"02\"}")) << lineas[0];
  EXPECT_TRUE(Contiene(lineas[0], "\"end_stored\":\"20991231\",\"location\":\"01\",\"flag\":\"S\"")) << lineas[0];
  EXPECT_TRUE(Contiene(lineas[2], "\"action\":\"add\",\"program\":\"METFV06.EXE\"")) << lineas[2];
  EXPECT_TRUE(Contiene(lineas[2], "{\"field\":\"kind\",\"from\":null,\"to\":\"03\"}")) << lineas[2];
  EXPECT_TRUE(Contiene(lineas[3], "\"deletes_file\":null")) << "no program folder given: " << lineas[3];
  EXPECT_TRUE(Contiene(lineas[5], "\"today\":\"2024-01-18\",\"result\":\"imports\",\"lines\":5,\"stop_line\":null,"
                                  "\"stamped\":true,\"records_after\":6,\"warnings\":1}")) << lineas[5];

  // A sound list into no control file at all: nothing to look at.
  std::ofstream(lista, std::ios::binary | std::ios::trunc) << "METAV01.EXE|01||20991231|01||S\n";
  // With no control file to compare against, METAV01.EXE counts as added, though the seeded file
  // has a record for it.
  r = Correr({L"list", rutaLista});
  EXPECT_EQ(r.codigo, SalidaBien) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Control file    not given: every program counts as new")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "1 added, 0 rewritten, 0 removed; the package date")) << r.salida;

  // Where the import would stop, and a list it would not read at all.
  std::ofstream(lista, std::ios::binary | std::ios::trunc) << "METAV01.EXE|01||20991231|01||S\nMETBV02.EXE|02|7|x|01|+\nMETCV03.EXE|||||-\n";
  // The second line has six fields but ends in "+", so it is not a removal and falls one short of
  // the seven an add needs. The third would be a valid removal, which shows that nothing after the
  // stop is carried out.
  r = Correr({L"list", rutaLista, Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  // The import does not roll back: what the lines before the stop did stays in the file, but the
  // stamping that follows the last line is never reached.
  EXPECT_TRUE(Contiene(r.salida, "Result          stops at line 2 (too few fields): line 1 stays applied, nothing is "
                                 "stamped, no program is started; every run stops here until a corrected list arrives")) << r.salida;
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "2"), "stop  ")) << r.salida;
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "2"), "  METBV02.EXE  6 fields: an add or rewrite needs 7: the import stops here"))
      << r.salida;
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "3"), "not reached  METCV03.EXE  not reached (the import stops at line 2)"))
      << r.salida;
  std::ofstream(lista, std::ios::binary | std::ios::trunc) << "\nMETAV01.EXE|01||20991231|01||S\n";
  // A blank first line refuses the whole list, while the blank second line in the first list of
  // this test was merely skipped.
  r = Correr({L"list", rutaLista, Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "Result          nothing is imported: the first line is blank")) << r.salida;

  // A list past the size Tarvik reads is left unimported, and the run goes on.
  {
    // The inner block closes the stream before the command reads the list, so the last buffered
    // bytes are on disk and the size is exact.
    std::ofstream grande(lista, std::ios::binary | std::ios::trunc);
    grande << "METAV01.EXE|01||20991231|01||S\n";
    // The line above is 31 bytes with its newline, so this padding brings the file to LimiteLista
    // + 1, 67108865 bytes: the smallest size that is refused.
    grande << std::string(Maintenance::LimiteLista + 1 - 31, ' ');
  }
  r = Correr({L"list", rutaLista, Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "Result  nothing is imported: the list is 67108865 bytes, over the 67108864 Tarvik reads; "
                                 "the run goes on without it")) << r.salida.substr(0, 400);
  r = Correr({L"list", rutaLista, Archivo(), L"--json"});
  EXPECT_EQ(r.salida, "{\"list\":\"" + lista.string() + "\",\"result\":\"too_large\",\"bytes\":67108865,\"limit\":67108864}\n");
}

TEST_F(TarvikEstado, CheckSaysSoundOrNamesTheDamagedPage) {
  // A record is 1119 bytes and a page 4096, so at most three whole records fit in a page and
  // twelve need four leaves or more. The damage below needs at least two.
  std::vector<TRegistroControlMetrica> muchos;
  for (int i = 0; i < 12; ++i)
    muchos.push_back(Fila("MET" + std::string(1, static_cast<char>('A' + i)) + "V0" + std::to_string(i) + ".EXE", "01", "", "20240301"));
  Sembrar(muchos);
  TResultado r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaBien) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Records     12 in the leaves; the meta page counts 12")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Result      sound")) << r.salida;
  r = Correr({L"check", Archivo(), L"--json"});
  EXPECT_EQ(r.codigo, SalidaBien);
  ASSERT_EQ(Lineas(r.salida).size(), 1u);
  EXPECT_TRUE(Contiene(r.salida, "\"result\":\"sound\"")) << r.salida;

  // A byte of the second leaf changed.
  std::string bytes = Bytes(archivo_);
  // The first byte of a page tells its kind. The scan starts at the first data page and stops at
  // the second leaf; 0 can stand for "not found" because it lies before the data pages.
  std::size_t pagina = 0;
  for (std::size_t p = store::format::kFirstDataPage, hojas = 0; (p + 1) * 4096 <= bytes.size() && hojas < 2; ++p)
    if (bytes[p * 4096] == static_cast<char>(store::format::kLeafPage) && ++hojas == 2) pagina = p;
  ASSERT_NE(pagina, 0u);
  // Flipping a bit changes the byte whatever it held, where writing a fixed value might happen to
  // leave it the same.
  bytes[pagina * 4096 + 500] ^= 1;
  std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << bytes;
  r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "Damage      page " + std::to_string(pagina) + ": its checksum does not match")) << r.salida;
  // One changed byte can raise more than one problem, so the total is taken from the printed lines
  // and compared with the one in the result. The first problem follows the title "Damage" and
  // later ones are indented under it, hence the two forms in the pattern.
  std::size_t problemas = 0;
  for (const std::string& l : Lineas(r.salida))
    problemas += std::regex_search(l, std::regex("^(Damage| ) +(page [0-9]+|the file): "));
  EXPECT_TRUE(Contiene(r.salida, "Result      " + std::to_string(problemas) + (problemas == 1 ? " problem found" : " problems found")))
      << r.salida;
  r = Correr({L"check", Archivo(), L"--json"});
  EXPECT_TRUE(Contiene(Lineas(r.salida)[0], "\"page\":" + std::to_string(pagina) + ",\"problem\":\"its checksum does not match\""))
      << r.salida;
  // The status does not guess from a damaged file.
  r = Correr({L"status", Archivo()});
  // For check, damage is a finding and ends with SalidaAviso. Status cannot answer from such a
  // file, so it ends with an error and prints no partial table.
  EXPECT_EQ(r.codigo, SalidaError);
  EXPECT_EQ(r.salida, "");
  EXPECT_EQ(Lineas(r.errores).size(), 1u);
  EXPECT_TRUE(Contiene(r.errores, Utf8(Archivo()) + ": damaged (")) << r.errores;
}

// Support needs to know whether the store read the file through a map (a local disk) or
// through the file (a network share); a local scratch folder is the first.
TEST_F(TarvikEstado, StatusAndCheckSayWhichWayTheFileWasRead) {
  SembrarSurtido();
  // The row is found by its title, which changes with the language: "Read" in English and
  // "Lectura" in Spanish.
  for (const wchar_t* comando : {L"status", L"check"}) {
    SCOPED_TRACE(Utf8(comando));
    TResultado r = Correr({comando, Archivo()});
    EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "Read"), "through a shared map: a file on this computer's disk"))
        << r.salida;
    EXPECT_FALSE(Contiene(r.salida, "network share")) << r.salida;
    r = Correr({comando, Archivo(), L"--lang", L"es"});
    EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "Lectura"), "por un mapa compartido")) << r.salida;
  }
  const TResultado r = Correr({L"check", Archivo(), L"--json"});
  EXPECT_TRUE(Contiene(r.salida, "\"remote\":false")) << r.salida;
}

// A writer that stopped half-way: the store's read-only open shows the records as the next
// writing open's recovery will leave them, and writes nothing.
TEST_F(TarvikEstado, StatusReadsAFileAwaitingRecoveryWithoutRecoveringIt) {
  SembrarSurtido();
  std::string bytes = Bytes(archivo_);
  const std::size_t meta = store::format::kMetaPage * 4096;
  store::format::Meta m;
  ASSERT_TRUE(store::format::DecodeMeta(reinterpret_cast<const std::uint8_t*>(bytes.data() + meta), 4096, &m));
  // A write in progress that is one ahead of the last finished sequence is the mark of a writer
  // that stopped. Going through DecodeMeta and EncodeMeta changes that field and leaves a page
  // that decodes; the next test damages the raw page instead.
  m.in_progress = m.sequence + 1;
  store::format::EncodeMeta(m, reinterpret_cast<std::uint8_t*>(bytes.data() + meta), 4096);
  std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << bytes;

  TResultado r = Correr({L"status", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso) << r.errores;
  EXPECT_TRUE(Contiene(r.salida, "Recovery        pending: the records as Tarvik's next open will leave them")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Records         5;")) << r.salida;
  r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "Recovery    pending: a writer stopped half-way")) << r.salida;
  // Compared after both commands have run, so it covers status and check alike.
  EXPECT_EQ(Bytes(archivo_), bytes) << "recovered: the file changed";
}

// A meta page that the journal rebuilds is a recovery to come, not damage; a file cut short
// is damage that no recovery repairs, and status refuses it by name.
TEST_F(TarvikEstado, CheckAndStatusTellARecoveryFromDamageAndAgreeOnTheExitStatus) {
  SembrarSurtido();
  const std::string sano = Bytes(archivo_);
  std::string bytes = sano;
  // A raw flip inside the meta page, without encoding it again. The tree's pages are untouched,
  // which is why the check still finds all five records in the leaves.
  bytes[store::format::kMetaPage * 4096 + 30] ^= 1;
  std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << bytes;
  TResultado r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "Damage      none")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Recovery    pending: Tarvik's next open repairs the file from the journal")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Records     5 in the leaves; the meta page counts 5")) << r.salida;
  r = Correr({L"status", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso) << r.errores;
  EXPECT_TRUE(Contiene(r.salida, "Recovery        pending")) << r.salida;

  // Cut to the journal: the tree's pages are gone, more of them than the journal holds.
  fs::remove(archivo_);
  std::vector<TRegistroControlMetrica> muchos;
  // At three records a page at most, forty need 14 leaves or more. The names are padded to two
  // digits, so they have one length and sort in the order they are made.
  for (int i = 0; i < 40; ++i) {
    char nombre[24];
    std::snprintf(nombre, sizeof nombre, "MET%02dV01.EXE", i);
    muchos.push_back(Fila(nombre, "01", "", "20240301"));
  }
  Sembrar(muchos);
  const std::string entero = Bytes(archivo_);
  // Keeps everything before the first data page, so what the journal holds is still there and the
  // check has to decide whether it is enough.
  std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << entero.substr(0, store::format::kFirstDataPage * 4096);
  r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaAviso);
  EXPECT_TRUE(Contiene(r.salida, "lies past the end of the file")) << r.salida;
  // Promising a repair here would be worse than reporting the damage, since support would wait for
  // an open that cannot bring the pages back.
  EXPECT_FALSE(Contiene(r.salida, "repairs the file")) << r.salida;
  r = Correr({L"status", Archivo()});
  EXPECT_EQ(r.codigo, SalidaError);
  EXPECT_TRUE(Contiene(r.errores, ": damaged (")) << r.errores;
}

// Another program holding the store's lock, or a pipe given as the file: an answer, soon.
TEST_F(TarvikEstado, AHeldLockOrANamedPipeGetsAClearAnswerInBoundedTime) {
  SembrarSurtido();
  std::unique_ptr<store::File> dueno;
  // A second open of the same file plays the other program. Since Correr runs in this process, the
  // test relies on the lock holding between two opens of one process as well.
  ASSERT_EQ(store::DefaultFileSystem().Open(archivo_.string(), store::OpenMode::kReadWrite, &dueno), store::kOk);
  ASSERT_EQ(dueno->Lock(), store::kOk);
  const auto inicio = std::chrono::steady_clock::now();
  TResultado r = Correr({L"status", Archivo()});
  const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_EQ(r.codigo, SalidaError);
  EXPECT_TRUE(Contiene(r.errores, "another program held it, or kept writing it, for 3 seconds")) << r.errores;
  // Twice the three seconds named in the message, which leaves room for a slow machine and still
  // fails on an endless wait. The count drops fractions, so 5.9 seconds passes as 5.
  EXPECT_LT(segundos, 6);
  r = Correr({L"check", Archivo()});
  EXPECT_EQ(r.codigo, SalidaBien) << "the check reads without the lock";
  dueno->Unlock();

  const fs::path tuberia = carpeta_ / "TUBERIA.BTV";
  // Opening a named pipe for reading normally blocks until somebody opens it for writing, and
  // nobody does here. The commands have to notice what it is before such an open, or this test
  // would hang.
  ASSERT_EQ(mkfifo(tuberia.c_str(), 0600), 0);
  for (const wchar_t* comando : {L"status", L"check"}) {
    r = Correr({comando, DesdeUtf8(tuberia.string())});
    EXPECT_EQ(r.codigo, SalidaError) << r.salida;
    EXPECT_EQ(Lineas(r.errores).size(), 1u) << r.errores;
  }
}

// Every record of a file, byte for byte, in key order.
std::vector<std::string> Contenido(const fs::path& archivo) {
  std::unique_ptr<store::Table> tabla;
  EXPECT_EQ(store::Table::Open(store::DefaultFileSystem(), archivo.string(), true, false, &tabla), store::kOk);
  std::vector<std::string> registros;
  // The check above has to be an EXPECT because ASSERT works only in functions that return
  // nothing. After a failed open the test goes on with an empty list instead of using a null
  // table.
  if (!tabla) return registros;
  std::string r(Registro::LongitudRegistro, '\0');
  store::Table::Cursor c;
  // The buffer is reused for each record and push_back copies it. The loop ends at the first
  // status other than kOk, as at the end of the file.
  for (auto s = tabla->GetFirst(c, reinterpret_cast<std::uint8_t*>(r.data())); s == store::kOk;
       s = tabla->GetNext(c, reinterpret_cast<std::uint8_t*>(r.data())))
    registros.push_back(r);
  return registros;
}

// Records of every kind of byte: blanks, zeros, control characters, DEL, bytes above 0x7F,
// quotes and backslashes, in every field, fillers included.
std::vector<TRegistroControlMetrica> RegistrosAlAzar(unsigned semilla, int cuantos) {
  // A given seed produces the same records in each run, so a failure can be repeated.
  std::mt19937 azar(semilla);
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once. It counts 14 characters and the closing zero, so zero is in the set twice.
  const std::string especiales = std::string("\0 \t\n\r\"\\\x7f\x80\xad\xff|-0", 15);
  std::vector<TRegistroControlMetrica> registros;
  std::set<std::string> claves;
  while (static_cast<int>(registros.size()) < cuantos) {
    TRegistroControlMetrica r;
    char* bytes = reinterpret_cast<char*>(&r);
    // About one byte in three is drawn from the special set and the rest from all 256 values, so
    // the troublesome ones turn up often without being the whole record.
    for (std::size_t i = 0; i < sizeof r; ++i)
      bytes[i] = azar() % 3 == 0 ? especiales[azar() % especiales.size()] : static_cast<char>(azar());
    bytes[0] = static_cast<char>('A' + azar() % 26);  // never a blank name
    // The first 20 bytes are the key, and restore refuses a key given twice. A repeated one is
    // dropped and another record drawn, so the result has exactly `cuantos` records.
    if (claves.insert(std::string(bytes, 20)).second) registros.push_back(r);
  }
  return registros;
}

TEST_F(TarvikEstado, DumpThenRestoreGivesRecordsByteForByte) {
  Sembrar(RegistrosAlAzar(7, 60));
  const std::vector<std::string> antes = Contenido(archivo_);
  TResultado r = Correr({L"dump", Archivo()});
  ASSERT_EQ(r.codigo, SalidaBien) << r.errores;
  const auto lineas = Lineas(r.salida);
  // One settings line and one line for each of the 60 records. A newline inside a record that was
  // not escaped would raise this count, which the loop below could not see because the text is
  // already split there.
  ASSERT_EQ(lineas.size(), 61u);
  EXPECT_TRUE(Contiene(lineas[0], "\"tarvik_dump\":1")) << lineas[0];
  EXPECT_TRUE(Contiene(lineas[0], "\"record_length\":1119,\"key_position\":1,\"key_length\":20")) << lineas[0];
  EXPECT_TRUE(Contiene(lineas[1], "{\"name\":\"ProgramaMetrica\",\"raw\":\"")) << lineas[1];
  for (const std::string& l : lineas)
    for (char c : l) ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20) << "a raw control character: " << l;
  const fs::path volcado = carpeta_ / "volcado.jsonl";
  std::ofstream(volcado, std::ios::binary) << r.salida;
  const fs::path nuevo = carpeta_ / "NUEVO.BTV";
  r = Correr({L"restore", DesdeUtf8(volcado.string()), DesdeUtf8(nuevo.string())});
  ASSERT_EQ(r.codigo, SalidaBien) << r.errores;
  EXPECT_TRUE(Contiene(r.salida, "60 records, each byte for byte as dumped")) << r.salida;
  // Both lists are read in key order, so they are equal only if no record is missing, added or
  // changed.
  EXPECT_EQ(Contenido(nuevo), antes);
  r = Correr({L"check", DesdeUtf8(nuevo.string())});
  EXPECT_EQ(r.codigo, SalidaBien) << r.salida;
  // The new file is a control file as Tarvik creates it.
  EXPECT_EQ(Bytes(nuevo).substr(0, 64), Bytes(archivo_).substr(0, 64));
  // Never over an existing file, the original included.
  const std::string nuevoAntes = Bytes(nuevo);
  // The file just restored and the one the dump came from: neither may be overwritten.
  for (const fs::path& destino : {nuevo, archivo_}) {
    r = Correr({L"restore", DesdeUtf8(volcado.string()), DesdeUtf8(destino.string())});
    EXPECT_EQ(r.codigo, SalidaError);
    EXPECT_TRUE(Contiene(r.errores, "already exists")) << r.errores;
  }
  EXPECT_EQ(Bytes(nuevo), nuevoAntes);
}

TEST_F(TarvikEstado, RestoreRefusesABadLineByNumberAndWritesNothing) {
  SembrarSurtido();
  const std::string dump = Correr({L"dump", Archivo()}).salida;
  auto lineas = Lineas(dump);
  ASSERT_EQ(lineas.size(), 6u);
  const auto con = [&](std::size_t cual, const std::string& linea) {
    std::string texto;
    for (std::size_t i = 0; i < lineas.size(); ++i) texto += (i == cual ? linea : lineas[i]) + "\n";
    return texto;
  };
  std::string corto = lineas[3];
  // `raw` holds two hexadecimal digits for each byte, so cutting two characters makes the field 19
  // bytes long. The 7 skips the text "raw":" itself, and the first `raw` in a line is the program
  // name.
  corto.replace(corto.find("\"raw\":\"") + 7, 2, "");  // one byte short
  std::string blanco = lineas[2];
  const std::size_t crudo = blanco.find("\"raw\":\"") + 7;
  // Forty digits are the 20 bytes of the name, all set to zero. The name keeps its full length, so
  // it is refused for being blank and not for being short.
  blanco.replace(crudo, 40, std::string(40, '0'));
  const struct {
    const char* nombre;
    std::string volcado;
    const char* linea;
    const char* dice;
  } casos[] = {
      {"not JSON", con(4, "{\"record\":4,"), "line 5", "not a record line"},
      {"a field short", con(3, corto), "line 4", "must give its 20 bytes"},
      {"a blank name", con(2, blanco), "line 3", "the program name is blank"},
      {"a key twice", con(5, lineas[1]), "line 6", "already given at line 2"},
      {"no settings", con(0, lineas[1]), "line 1", "settings line"},
      {"empty", "", "line 1", "settings line"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const fs::path volcado = carpeta_ / "malo.jsonl";
    std::ofstream(volcado, std::ios::binary | std::ios::trunc) << caso.volcado;
    const fs::path nuevo = carpeta_ / "NUEVO.BTV";
    const TResultado r = Correr({L"restore", DesdeUtf8(volcado.string()), DesdeUtf8(nuevo.string())});
    EXPECT_EQ(r.codigo, SalidaError);
    EXPECT_EQ(Lineas(r.errores).size(), 1u) << r.errores;
    EXPECT_TRUE(Contiene(r.errores, std::string(caso.linea) + ": ")) << r.errores;
    EXPECT_TRUE(Contiene(r.errores, caso.dice)) << r.errores;
    // The same target serves all the cases, so it must stay absent: a file left by one would make
    // the next fail with "already exists".
    EXPECT_FALSE(fs::exists(nuevo));
  }
}

TEST_F(TarvikEstado, RecoverSavesWhatADamagedFileStillHoldsAndNamesWhatItLost) {
  std::vector<TRegistroControlMetrica> muchos;
  for (int i = 0; i < 40; ++i) {
    char nombre[24];
    std::snprintf(nombre, sizeof nombre, "MET%02dV01.EXE", i);
    muchos.push_back(Fila(nombre, "01", "", "20240301"));
  }
  Sembrar(muchos);
  const std::vector<std::string> antes = Contenido(archivo_);
  // A byte of one leaf changed: its records are lost, and said to be.
  std::string bytes = Bytes(archivo_);
  // Finds the third leaf. The scan ends as soon as `hoja` is set, and 0 means none was found.
  std::size_t hoja = 0;
  for (std::size_t p = store::format::kFirstDataPage, hojas = 0; (p + 1) * 4096 <= bytes.size() && hoja == 0; ++p)
    if (bytes[p * 4096] == static_cast<char>(store::format::kLeafPage) && ++hojas == 3) hoja = p;
  ASSERT_NE(hoja, 0u);
  bytes[hoja * 4096 + 700] ^= 1;
  std::ofstream(archivo_, std::ios::binary | std::ios::trunc) << bytes;
  const fs::path nuevo = carpeta_ / "SALVADO.BTV";
  TResultado r = Correr({L"recover", Archivo(), DesdeUtf8(nuevo.string())});
  EXPECT_EQ(r.codigo, SalidaAviso) << r.errores;
  // Recover reads the damaged file and writes a new one; the source stays as it was for another
  // attempt.
  EXPECT_EQ(Bytes(archivo_), bytes) << "recover wrote the damaged file";
  const std::vector<std::string> salvados = Contenido(nuevo);
  // Something must be lost, but no more than the three records one page can hold. A larger loss
  // would mean that the damage to one leaf had cost records in others.
  EXPECT_LT(salvados.size(), antes.size());
  EXPECT_GE(salvados.size(), antes.size() - 3);
  // What is saved must equal an original byte for byte: a record patched together from damaged
  // bytes counts as a failure.
  for (const std::string& s : salvados) EXPECT_NE(std::find(antes.begin(), antes.end(), s), antes.end());
  EXPECT_TRUE(Contiene(r.salida, "Saved         " + std::to_string(salvados.size()) + " records reached through sound pages"))
      << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "(page " + std::to_string(hoja) + ": the page is damaged or missing)")) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "Found apart   none")) << r.salida;
  EXPECT_EQ(Correr({L"check", DesdeUtf8(nuevo.string())}).codigo, SalidaBien);
  // Never over an existing file.
  r = Correr({L"recover", Archivo(), Archivo()});
  EXPECT_EQ(r.codigo, SalidaError);
  // The source was named as its own target. The refusal has to come before anything is written, or
  // the remaining records would go too.
  EXPECT_EQ(Bytes(archivo_), bytes);

  // Spanish, for support staff.
  fs::remove(nuevo);
  // The earlier result was removed first, because recover refuses a target that exists.
  r = Correr({L"recover", Archivo(), DesdeUtf8(nuevo.string()), L"--lang", L"es"});
  EXPECT_TRUE(Contiene(r.salida, "Perdidos")) << r.salida;
}

TEST_F(TarvikEstado, NeitherCommandChangesTheFileOrCreatesAnything) {
  SembrarSurtido();
  // Three views taken before any command, since none is enough alone: the bytes show an edit, the
  // tree shows a file made or deleted, and the time shows a rewrite with the same bytes.
  const std::string antes = Bytes(archivo_);
  const auto arbol = Arbol(carpeta_);
  const auto hora = fs::last_write_time(archivo_);
  Correr({L"status", Archivo(), L"--grid", L"--program-folder", Programas()});
  Correr({L"status", Archivo(), L"--json"});
  Correr({L"check", Archivo()});
  // Neither the folder nor the file exists, and the tree compared at the end shows that asking
  // about them creates neither.
  Correr({L"status", DesdeUtf8((carpeta_ / "iconfig" / "CTLPRG07.BTV").string())});
  const fs::path lista = carpeta_ / "ControlManager.CFG";
  // The list removes METAV01.EXE, whose program file does exist, so a dry run that really carried
  // out the removal would be seen. The list itself is a new file, hence a second view of the tree.
  std::ofstream(lista) << "METAV01.EXE|||||-\nMETZV09.EXE|01||20991231|01||S\n";
  const auto arbolConLista = Arbol(carpeta_);
  const TResultado r = Correr({L"list", DesdeUtf8(lista.string()), Archivo(), L"--program-folder", Programas()});
  // Makes sure the removal was reached; without it an unchanged tree would prove nothing.
  EXPECT_TRUE(Contiene(r.salida, "deletes " + Utf8(Programas()) + "METAV01.EXE")) << r.salida << r.errores;
  Correr({L"list", DesdeUtf8(lista.string()), Archivo(), L"--json"});
  EXPECT_EQ(Arbol(carpeta_), arbolConLista) << "the list's removal deleted its program file";
  fs::remove(lista);
  EXPECT_EQ(Bytes(archivo_), antes);
  EXPECT_EQ(fs::last_write_time(archivo_), hora);
  EXPECT_EQ(Arbol(carpeta_), arbol);
}

TEST_F(TarvikEstado, BadUsageAndUnreadableInputEndWithStatusTwoAndOneLineNamingTheInput) {
  SembrarSurtido();
  std::ofstream(carpeta_ / "otro.txt") << "not a store file at all";
  // Never created. It stands for a missing control file, a missing list and a missing program
  // folder in the cases below.
  const std::wstring faltante = DesdeUtf8((carpeta_ / "falta.btv").string());
  // The words given and a part of the message expected. Where a case has two possible faults, the
  // text also settles which is reported: with an unsuitable list and a missing control file, it is
  // the missing file.
  const struct {
    std::vector<std::wstring> argumentos;
    std::string texto;
  } casos[] = {
      {{}, "no command"},
      {{L"estado", Archivo()}, "unknown command estado"},
      {{L"status"}, "status takes one control file"},
      {{L"status", Archivo(), Archivo()}, "status takes one control file"},
      {{L"status", Archivo(), L"--colour"}, "unknown option --colour"},
      {{L"status", Archivo(), L"--today"}, "--today needs a value"},
      {{L"status", Archivo(), L"--today", L"17/01/2024"}, "--today 17/01/2024: not a date of the form yyyy-mm-dd"},
      {{L"status", Archivo(), L"--today", L"0026-12-16"},
       "--today 0026-12-16: outside the dates Tarvik reads, 1600-01-01 to 3999-12-31"},
      {{L"list", Archivo(), L"--today=0070-06-15"}, "--today 0070-06-15: outside the dates"},
      {{L"status", Archivo(), L"--today", L"1599-12-31"}, "--today 1599-12-31: outside the dates"},
      {{L"status", Archivo(), L"--program-folder", faltante}, "--program-folder " + Utf8(faltante) + ": no such folder"},
      {{L"list", Archivo(), L"--program-folder", Archivo()}, "--program-folder " + Utf8(Archivo()) + ": no such folder"},
      {{L"--help", L"extra"}, "--help is given alone: extra is not taken with it"},
      {{L"status", L"--", faltante}, Utf8(faltante) + ": no such file"},
      {{L"status", DesdeUtf8(carpeta_.string())}, Utf8(DesdeUtf8(carpeta_.string())) + ": a folder, not a file"},
      {{L"check", DesdeUtf8(carpeta_.string())}, ": a folder, not a file"},
      {{L"status", L"/dev/null"}, "/dev/null: a folder or a device, not a file"},
      {{L"status", DesdeUtf8((carpeta_ / "otro.txt" / "CTLPRG07.BTV").string())}, "CTLPRG07.BTV: no such folder"},
      {{L"check", DesdeUtf8(carpeta_.string()) + L"/" + std::wstring(5000, L'a') + L".BTV"}, ": the path is too long"},
      {{L"list", DesdeUtf8(carpeta_.string())}, ": a folder, not a file"},
      {{L"list", L"/dev/null", Archivo()}, "/dev/null: a folder or a device, not a file"},
      {{L"status", Archivo(), L"--line", L"XYZ"}, "--line XYZ: names no product line"},
      {{L"check", Archivo(), L"--grid"}, "check does not take --grid"},
      {{L"check", Archivo(), L"--today", L"2024-01-01"}, "check does not take --today"},
      {{L"status", faltante}, Utf8(faltante) + ": no such file"},
      {{L"check", faltante}, Utf8(faltante) + ": no such file"},
      {{L"status", DesdeUtf8((carpeta_ / "otro.txt").string())}, "otro.txt: not a control file"},
      {{L"list"}, "list takes a list and at most one control file"},
      {{L"list", Archivo(), Archivo(), Archivo()}, "list takes a list and at most one control file"},
      {{L"list", faltante, L"--grid"}, "list does not take --grid"},
      {{L"list", faltante}, Utf8(faltante) + ": no such file"},
      {{L"list", DesdeUtf8((carpeta_ / "otro.txt").string()), faltante}, Utf8(faltante) + ": no such file"},
      {{L"list", DesdeUtf8((carpeta_ / "otro.txt").string()), DesdeUtf8((carpeta_ / "otro.txt").string())},
       "otro.txt: not a control file"},
  };
  for (const auto& c : casos) {
    const TResultado r = Correr(c.argumentos);
    EXPECT_EQ(r.codigo, SalidaError) << c.texto;
    // An error leaves the normal output empty, so a script reading it never takes half a table for
    // an answer.
    EXPECT_EQ(r.salida, "") << c.texto;
    EXPECT_EQ(Lineas(r.errores).size(), 1u) << r.errores;
    // rfind from position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(r.errores.rfind("TarvikEstado: ", 0), 0u) << r.errores;
    EXPECT_TRUE(Contiene(r.errores, c.texto)) << r.errores;
  }
}

TEST_F(TarvikEstado, HelpFitsAScreenAndVersionIsTheProjects) {
  TResultado r = Correr({L"--help"});
  EXPECT_EQ(r.codigo, SalidaBien);
  const auto lineas = Lineas(r.salida);
  EXPECT_LE(lineas.size(), 24u);
  for (const std::string& l : lineas) EXPECT_LE(l.size(), 100u) << l;
  EXPECT_TRUE(Contiene(r.salida, "status TARGET"));
  EXPECT_TRUE(Contiene(r.salida, "check TARGET"));
  EXPECT_TRUE(Contiene(r.salida, "list LIST [TARGET]"));
  // The version is answered before the arguments are checked: status without a control file would
  // otherwise be a usage error.
  r = Correr({L"status", L"--version"});
  EXPECT_EQ(r.codigo, SalidaBien);
  // TARVIK_VERSION_ESPERADA must expand to a string literal, because it is joined to its
  // neighbours at compile time.
  EXPECT_EQ(r.salida, "TarvikEstado " TARVIK_VERSION_ESPERADA "\n");
}

// Output is written as it is made; a write that fails ends the run with status 2 and one
// line naming the fault, whatever the command.
TEST_F(TarvikEstado, AFailedWriteEndsWithStatusTwoAndOneLine) {
  SembrarSurtido();
  // Linux's /dev/full opens normally and fails writes as a full disk does, so the fault arises
  // while writing and not while opening.
  const int lleno = open("/dev/full", O_WRONLY);
  ASSERT_GE(lleno, 0);
  const std::vector<std::vector<std::wstring>> ordenes = {
      {L"status", Archivo()}, {L"status", Archivo(), L"--json"}, {L"check", Archivo()}, {L"--help"}, {L"--version"}};
  for (const auto& orden : ordenes) {
    // Correr collects the output in a string, which cannot fail, so this test sets up the platform
    // itself and calls the form of Ejecutar that takes a writer.
    TEntorno entorno = EntornoPosix();
    entorno.hoy = Hoy;
    entorno.idioma = TIdioma::Ingles;
    // A new writer for each command, so a failure remembered from the one before cannot stand in
    // for this one's.
    TEscritorDescriptor salida(lleno);
    std::string errores;
    EXPECT_EQ(Ejecutar(orden, entorno, salida, errores), SalidaError) << Utf8(orden[0]);
    EXPECT_EQ(Lineas(errores).size(), 1u) << errores;
    EXPECT_EQ(errores.rfind("TarvikEstado: the output could not be written: ", 0), 0u) << errores;
  }
  close(lleno);
  // A table of many records is written in blocks while it is made: the first block fails
  // before the last record is read.
  struct TEscritorQueFalla : TEscritor {
    // Counts the bytes offered, although none of them is kept, so the test can tell how much was
    // tried after the failure.
    std::size_t escritos = 0;
    bool Poner(const std::string& bytes, std::wstring& error) override {
      escritos += bytes.size();
      error = L"disk full";
      return false;
    }
  };
  std::vector<TRegistroControlMetrica> muchos;
  // Starting at 10000 gives all the names the same length and keeps them distinct.
  for (int i = 0; i < 2000; ++i) muchos.push_back(Fila("MET" + std::to_string(10000 + i) + "V.EXE", "01", "", "20240301"));
  fs::remove(archivo_);
  Sembrar(muchos);
  TEscritorQueFalla falla;
  std::string errores;
  TEntorno entorno = EntornoPosix();
  EXPECT_EQ(Ejecutar({L"status", Archivo(), L"--lang=es"}, entorno, falla, errores), SalidaError);
  // The sentence follows --lang=es, while the reason after the colon is passed on as the writer
  // gave it.
  EXPECT_EQ(errores, "TarvikEstado: no se pudo escribir la salida: disk full\n");
  // A total from 65536 up to 131071 bytes means one block was offered: a second full one would
  // bring it to 131072 or more.
  EXPECT_GE(falla.escritos, 1u << 16) << "written as a block once one was full";
  EXPECT_LT(falla.escritos, 2u << 16) << "nothing more written after the first failure";
}

// Names unpacked from a customer's archive need not be UTF-8: the native program takes the
// bytes as they are.
TEST_F(TarvikEstado, AFileNameThatIsNotUtf8IsReadAsItsBytes) {
  // The bytes FF and FE never occur in UTF-8, and E9 opens a sequence that the dot does not
  // continue. The name is set before seeding because Sembrar creates whatever archivo_ names.
  archivo_ = carpeta_ / "CTL\xff\xfe-\xe9.BTV";
  SembrarSurtido();
  // Archivo() would not do here: DesdeUtf8 turns bad bytes into U+FFFD, and the result would name
  // another file. The next check shows that this conversion gives the same bytes back.
  const std::wstring ruta = DesdeBytes(archivo_.string());
  EXPECT_EQ(ABytes(ruta), archivo_.string());
  for (const char* comando : {"status", "check"}) {
    const TResultado r = Correr({DesdeUtf8(comando), ruta});
    EXPECT_NE(r.codigo, SalidaError) << r.errores;
    EXPECT_EQ(r.errores, "");
  }
  // JSON has to be valid UTF-8, so the three bad bytes are shown as three replacement characters.
  // That form is for reading; the file was opened by its real bytes.
  const TResultado r = Correr({L"status", ruta, L"--json"});
  EXPECT_TRUE(Contiene(r.salida, "\"file\":\"" + carpeta_.string() + "/CTL\xef\xbf\xbd\xef\xbf\xbd-\xef\xbf\xbd.BTV\""))
      << "shown as U+FFFD: " << r.salida;
}

// Near the last date Tarvik reads the grid stops there, and an empty file still answers in JSON.
TEST_F(TarvikEstado, TheGridEndsAtTheLastDateAndAnEmptyFileAnswersInJson) {
  SembrarSurtido();
  TResultado r = Correr({L"status", Archivo(), L"--today", L"3999-12-30", L"--grid", L"--line", L"VKJ"});
  // Two days are left, 3999-12-30 and 3999-12-31, a Thursday and a Friday, so the titles are J and
  // V. The Saturday after them would be an S, which the next check rules out.
  EXPECT_TRUE(Contiene(r.salida, "Next 2 days  J   V")) << r.salida;
  EXPECT_FALSE(Contiene(r.salida, "  S  ")) << r.salida;
  r = Correr({L"status", Archivo(), L"--today", L"3999-12-31", L"--grid", L"--json"});
  // One day left gives a grid of one character. Any of the three marks passes, since the length is
  // what matters here.
  EXPECT_TRUE(Contiene(Lineas(r.salida)[0], "\"grid\":\".\"") || Contiene(Lineas(r.salida)[0], "\"grid\":\"x\"") ||
              Contiene(Lineas(r.salida)[0], "\"grid\":\"!\""))
      << r.salida;
  r = Correr({L"status", Archivo(), L"--today", L"3999-12-31", L"--grid"});
  EXPECT_TRUE(Contiene(r.salida, "Next 1 day  ")) << r.salida;
  fs::remove(archivo_);
  // A control file with no records is valid: the answer is the summary line alone, and the run
  // ends with SalidaBien.
  Sembrar({});
  r = Correr({L"status", Archivo(), L"--json"});
  EXPECT_EQ(r.codigo, SalidaBien);
  ASSERT_EQ(Lineas(r.salida).size(), 1u) << r.salida;
  EXPECT_TRUE(Contiene(r.salida, "\"records\":0,\"starting_today\":0,\"with_warnings\":0}")) << r.salida;
}

// A change from zero bytes to blanks is a change, shown as one; bytes that print nothing or
// move the cursor are shown escaped and keep the table's columns.
TEST_F(TarvikEstado, ListShowsEveryRealChangeAndEscapesWhatCannotPrint) {
  TRegistroControlMetrica ceros = Fila("METAV01.EXE", "01", "", "20240301");
  // Overwrites the field with zero bytes, which look the same as blanks when printed. The list's
  // first line repeats the other values, so the period is the one thing that changes.
  std::memset(ceros.Periodicidad, 0, sizeof ceros.Periodicidad);
  Sembrar({ceros});
  const fs::path lista = carpeta_ / "ControlManager.CFG";
  // The second line carries DEL and the byte AD in the name and an escape sequence in the period
  // that would clear a terminal if printed raw.
  std::ofstream(lista, std::ios::binary) << "METAV01.EXE|01||20240301|01||\n"
                                            "MET\x7fV02\xad.EXE|02|\x01\x1b[2J|20991231|01||S\n"
                                            "METCV03.EXE|01||20991231|01||S\n";
  const TResultado r = Correr({L"list", DesdeUtf8(lista.string()), Archivo()});
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "1"), "period 20 zero bytes -> 20 blanks")) << r.salida;
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "2"), "MET\\x7fV02\\xad.EXE")) << r.salida;
  EXPECT_TRUE(Contiene(FilaQueEmpieza(r.salida, "2"), "period \\x01\\x1b[2J")) << r.salida;
  for (const char c : r.salida)
    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << "raw byte " << int(c) << "\n" << r.salida;
  // The loop above lets bytes from 0x80 up pass, as accented letters need them, so a soft hyphen
  // encoded in UTF-8 has to be looked for separately.
  EXPECT_FALSE(Contiene(r.salida, "\xc2\xad")) << "a raw soft hyphen";
  // Every row of the table starts its columns where the titles do.
  const std::vector<std::string> lineas = Lineas(r.salida);
  const auto titulos = std::find_if(lineas.begin(), lineas.end(), [](const std::string& l) { return l.rfind("LINE ", 0) == 0; });
  ASSERT_NE(titulos, lineas.end()) << r.salida;
  // The start of the second column. A blank just before it and a character on it in each row show
  // that the escaped names widened the column and did not push the text out of line. A row too
  // short for it makes at() throw, which fails the test.
  const std::size_t que = titulos->find("WHAT");
  for (auto l = titulos + 1; l != lineas.end() && !l->empty(); ++l) EXPECT_EQ(l->at(que - 1), ' ') << *l;
  for (auto l = titulos + 1; l != lineas.end() && !l->empty(); ++l) EXPECT_NE(l->at(que), ' ') << *l;
}

// Spanish where the user asks for it: no English text of the tables leaks into any command's
// output, and the JSON is the same in either language.
TEST_F(TarvikEstado, EveryCommandSpeaksSpanishWithLangEsAndKeepsItsJson) {
  SembrarSurtido();
  const fs::path lista = carpeta_ / "ControlManager.CFG";
  // Brings out as many of the list's messages as one file can: a rewrite, a blank line, adds, a
  // removal, an unknown kind, a removal of a program with no record, and two names that share
  // their first 20 characters and so one key. The last line has six fields, so the import stops
  // there and earlier lines still get their texts.
  std::ofstream(lista, std::ios::binary) << "METAV01.EXE|02|7|20991231|01||S\n\nMETFV06.EXE|03|LMXJV|20991231|01||N\n"
                                            "METBV02.EXE|||||-\nMETGV07.EXE|05|x|20991231|02||S\nMETZV09.EXE|||||-\n"
                                            "METHV_NOMBRE_MUY_LARGO1.EXE|01||20991231|01||S\n"
                                            "METHV_NOMBRE_MUY_LARGO2.EXE|01||20991231|01||S\nMETIV10.EXE|01||20991231|01|\n";
  const std::wstring rutaLista = DesdeUtf8(lista.string());
  // A copy with a byte of every leaf changed: the check's damage, in words.
  std::string bytes = Bytes(archivo_);
  std::size_t hojas = 0;
  for (std::size_t p = store::format::kFirstDataPage; (p + 1) * 4096 <= bytes.size(); ++p)
    if (bytes[p * 4096] == static_cast<char>(store::format::kLeafPage)) {
      bytes[p * 4096 + 500] ^= 1;
      ++hojas;
    }
  // Without a leaf to damage, the copy would be sound and the Spanish words for damage would never
  // be printed.
  ASSERT_GT(hojas, 0u);
  // and both journal slots, which would otherwise hold some of those pages.
  for (std::size_t p : {std::size_t{1}, std::size_t{store::format::kMetaPage + 1}}) bytes[p * 4096 + 20] ^= 1;
  const fs::path danado = carpeta_ / "DANADO.BTV";
  std::ofstream(danado, std::ios::binary) << bytes;
  const std::vector<std::vector<std::wstring>> ordenes = {
      {L"check", DesdeUtf8(danado.string())},
      {L"status", Archivo(), L"--grid", L"--program-folder", Programas()},
      {L"status", Archivo(), L"--line", L"VKJ", L"--today", L"2024-01-20"},
      {L"list", rutaLista, Archivo(), L"--program-folder", Programas()},
      {L"list", rutaLista},
      {L"check", Archivo()},
  };
  std::string espanol;
  for (const auto& orden : ordenes) {
    std::vector<std::wstring> es = orden, en = orden;
    es.push_back(L"--lang=es");
    en.push_back(L"--lang=en");
    const TResultado r = Correr(es);
    // An output equal in both languages would mean that --lang had no effect on that command.
    EXPECT_NE(r.salida, Correr(en).salida) << "not translated: " << r.salida;
    espanol += r.salida + r.errores;
    es.push_back(L"--json");
    en.push_back(L"--json");
    if (orden[0] != L"status" || orden.size() < 5) {
      EXPECT_EQ(Correr(es).salida, Correr(en).salida) << "JSON changed";
    }
  }
  for (const char* parte : {"Registros", "PROGRAMA", "Avisos", "Próximos 14 días", "Tipos:", "inicia", "agregar",
                            "reescribir", "Resultado", "Diario", "ranura 0", "sano", "miércoles",
                            "su suma de control no coincide", "la página meta cuenta 5 registros; las hojas tienen"})
    EXPECT_TRUE(Contiene(espanol, parte)) << parte << "\n" << espanol;
  // Every English fragment (the text between values) that Spanish does not share.
  const TTablaTextos ingles = TablaTextos(TIdioma::Ingles), castellano = TablaTextos(TIdioma::Espanol);
  std::wstring todoEspanol;
  // All the Spanish texts in one string, to look up fragments that both languages share. The
  // newline keeps a match from running across the end of one text into the next.
  for (std::size_t i = 0; i < castellano.cuantas; ++i) todoEspanol += castellano.filas[i].texto + std::wstring(L"\n");
  for (std::size_t i = 0; i < ingles.cuantas; ++i) {
    std::wstring texto = ingles.filas[i].texto;
    for (std::size_t inicio = 0; inicio <= texto.size();) {
      // Cuts the text at its placeholders, which are three characters long, like {0}. With "abc
      // {0} def" the pieces are "abc" and "def": the first ends at 4 and the next starts at 7.
      // After the last piece `inicio` passes the size and the loop ends.
      std::size_t fin = texto.find(L'{', inicio);
      if (fin == std::wstring::npos) fin = texto.size();
      std::wstring parte = Metodos::Recortar(texto.substr(inicio, fin - inicio));
      while (!parte.empty() && (parte.back() == L',' || parte.back() == L':' || parte.back() == L'(')) parte.pop_back();
      // Fragments under six characters are passed over, as they could turn up by chance inside a
      // Spanish word or a value.
      if (parte.size() >= 6 && todoEspanol.find(parte) == std::wstring::npos) {
        EXPECT_FALSE(Contiene(espanol, Utf8(parte))) << "English in the Spanish output: " << Utf8(parte);
      }
      inicio = fin + 3;
    }
  }
}

// Every problem the store's check can report and every reason recover gives for a loss, in
// both languages: English word for word as the engine says it, Spanish with every number in
// its place.
TEST(TextoProblema, EveryCodeAndEveryLossInBothLanguagesWithItsNumbers) {
  using store::ProblemCode;
  // The loops run up to the enumerators named here, which must stay the last ones: a code added
  // after them would not be tested.
  for (int c = 0; c <= static_cast<int>(ProblemCode::kFreeWrongKind); ++c) {
    for (int e = 0; e <= static_cast<int>(store::PageLink::kNextFree); ++e) {
      store::CheckProblem p;
      p.page = 77;
      p.code = static_cast<ProblemCode>(c);
      p.link = static_cast<store::PageLink>(e);
      // Two numbers that share no digits with each other or with the page, so finding one in a
      // text shows which value was put there.
      p.first = 4321;
      p.second = 8765;
      p.what = store::DescribeProblem(p);
      SCOPED_TRACE(p.what);
      EXPECT_EQ(Utf8(TextoProblema(p, TIdioma::Ingles)), p.what);
      const std::string es = Utf8(TextoProblema(p, TIdioma::Espanol));
      EXPECT_NE(es, p.what);
      // A brace left in the text is a placeholder that nothing filled.
      EXPECT_EQ(es.find('{'), std::string::npos) << es;
      for (const char* numero : {"4321", "8765"})
        EXPECT_EQ(Contiene(es, numero), Contiene(p.what, numero)) << numero << " in " << es;
    }
  }
  for (int c = 0; c <= static_cast<int>(store::LostReason::kNotInner); ++c) {
    const auto razon = static_cast<store::LostReason>(c);
    EXPECT_EQ(Utf8(TextoPerdida(razon, TIdioma::Ingles)), store::DescribeLoss(razon));
    EXPECT_NE(Utf8(TextoPerdida(razon, TIdioma::Espanol)), store::DescribeLoss(razon));
  }
  // `link` keeps its default, which is the root, so the text speaks of the root and not of a link
  // from some page.
  store::CheckProblem raiz;
  raiz.code = ProblemCode::kLinkOutside;
  raiz.first = 3;
  EXPECT_EQ(Utf8(TextoProblema(raiz, TIdioma::Espanol)), "la raíz 3 queda fuera de las páginas del árbol");
}

TEST(Salida, Utf8RoundTripAndJsonEscapes) {
  const std::wstring texto = L"d\u00eda \u20ac \"x\"\\\n";
  EXPECT_EQ(DesdeUtf8(Utf8(texto)), texto);
  // The literal is split because a hexadecimal escape takes in all the hex digits that follow:
  // with "a" joined on, it would be read as part of the escape.
  EXPECT_EQ(Utf8(L"d\u00eda"), "d\xc3\xad" "a");
  EXPECT_EQ(DesdeUtf8("a\xff" "b"), L"a\ufffd" L"b");
  TObjetoJson o;
  o.Texto("t", texto).Numero("n", -3).Logico("b", true).TextoONulo("z", std::nullopt).Textos("l", {L"a", L"b"});
  EXPECT_EQ(o.Linea(), "{\"t\":\"d\xc3\xad" "a \xe2\x82\xac \\\"x\\\"\\\\\\u000a\",\"n\":-3,\"b\":true,\"z\":null,\"l\":[\"a\",\"b\"]}\n");
  TTabla t({L"A", L"BB"});
  t.Fila({L"ccc", L""});
  // The first column is as wide as its widest cell, "ccc", plus two blanks, so BB starts at
  // position 5. The empty last cell leaves no blanks at the end of its row.
  EXPECT_EQ(t.Texto(), L"A    BB\nccc\n");
}

}  // namespace
