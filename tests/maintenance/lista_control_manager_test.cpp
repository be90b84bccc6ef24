// The list reader: bytes to text, lines, fields, and what each entry asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "maintenance/lista_control_manager.h"

namespace {

using namespace Maintenance;
using Lineas = std::vector<std::wstring>;

// Expected text written as UTF-16 code units, the form the reader gives in every build.
std::wstring Unidades(std::u16string_view texto) { return std::wstring(texto.begin(), texto.end()); }

// Each row gives raw bytes and the text they must decode to, and its name is printed when it
// fails. With no mark the bytes are read as ANSI, so C3 B1 stays two characters, while after EF BB
// BF the same two bytes are one. A sequence that is cut short gives a single U+FFFD for all the
// bytes it had right: E2 82 at the end of the input gives one, not two.
TEST(DecodificarLista, ByteOrderMarksPickTheEncodingAndMalformedBytesReadAsThePlatformReadsThem) {
  struct Caso {
    const char* nombre;
    // Rows that hold zero bytes pass their length, since a plain literal would end at its first
    // zero. Some literals are split in two because a hex escape takes every hex digit after it:
    // "\xBF" followed directly by "a" would be read as one longer escape.
    std::string bytes;
    // Kept as UTF-16 so that a character above U+FFFF is two units even where wchar_t is 32 bits
    // wide. Unidades widens it unit by unit, without joining the pairs.
    std::u16string esperado;
  };
  const Caso casos[] = {
      {"empty", "", u""},
      {"ansi", "a\xF1o \x80", u"a\u00F1o \u20AC"},
      {"ansi keeps UTF-8 bytes as they are", "a\xC3\xB1o", u"a\u00C3\u00B1o"},
      {"ansi unassigned byte", "\x81", u"\u0081"},
      {"utf8 bom only", "\xEF\xBB\xBF", u""},
      {"utf8", "\xEF\xBB\xBF" "a\xC3\xB1o \xE2\x82\xAC", u"a\u00F1o \u20AC"},
      {"utf8 above U+FFFF is a surrogate pair", "\xEF\xBB\xBF\xF0\x9F\x98\x80", u"\U0001F600"},
      {"utf8 second bom is text", "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF"},
      {"utf8 stray continuation", "\xEF\xBB\xBF" "a\x80" "b", u"a\uFFFDb"},
      {"utf8 lead byte without its tail", "\xEF\xBB\xBF\xC3(", u"\uFFFD("},
      {"utf8 cut at the end", "\xEF\xBB\xBF" "a\xE2\x82", u"a\uFFFD"},
      {"utf8 cut before ascii", "\xEF\xBB\xBF\xE2\x82" "A", u"\uFFFDA"},
      // A lead byte and a first continuation out of its range are one U+FFFD together.
      {"utf8 overlong", "\xEF\xBB\xBF\xC0\x80\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf8 overlong four bytes", "\xEF\xBB\xBF\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"utf8 encoded surrogate", "\xEF\xBB\xBF\xED\xA0\x80", u"\uFFFD\uFFFD"},
      {"utf8 above U+10FFFF", "\xEF\xBB\xBF\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"utf8 last before surrogates", "\xEF\xBB\xBF\xED\x9F\x80", u"\uD7C0"},
      {"utf8 highest", "\xEF\xBB\xBF\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"utf8 lead before a lead", "\xEF\xBB\xBF\xE2\xE2\x82\xAC", u"\uFFFD\u20AC"},
      {"utf8 bytes never used", "\xEF\xBB\xBF\xF5\x80\xFF" "x", u"\uFFFD\uFFFD\uFFFDx"},
      {"utf8 cut four-byte sequence", "\xEF\xBB\xBF\xF0\x9F\x98" "x", u"\uFFFDx"},
      {"utf16le", std::string("\xFF\xFE" "a\0\xF1\0\xAC\x20", 8), u"a\u00F1\u20AC"},
      {"utf16le odd last byte dropped", std::string("\xFF\xFE" "a\0b", 5), u"a"},
      {"utf16le bom only", "\xFF\xFE", u""},
      {"utf16le lone surrogate stays", std::string("\xFF\xFE\x00\xD8" "a\0", 6),
       std::u16string(u"\xD800" u"a")},
      {"utf16le nul", std::string("\xFF\xFE\0\0", 4), std::u16string(1, u'\0')},
      {"utf16be", std::string("\xFE\xFF\0a\0\xF1\x20\xAC", 8), u"a\u00F1\u20AC"},
      {"utf16be odd last byte dropped", std::string("\xFE\xFF\0a\0", 5), u"a"},
      {"one byte of a bom is ansi", "\xFF", u"\u00FF"},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(DecodificarLista(caso.bytes), Unidades(caso.esperado)) << caso.nombre;
  }
}

// CR LF counts as one end, but a CR before another CR ends a line by itself: in "a\r\r\nb" the
// first CR ends "a" and the CR LF ends an empty line, so three lines come out. An end at the very
// end of the text opens no further line, so "a\r\n" is one line and the empty text is none.
TEST(DividirLineas, EndsAtCrLfLfOrCrAndALastLineNeedsNoEnd) {
  struct Caso {
    std::wstring texto;
    Lineas esperado;
  };
  const Caso casos[] = {
      {L"", {}},
      {L"a", {L"a"}},
      {L"a\r\n", {L"a"}},
      {L"a\r\nb", {L"a", L"b"}},
      {L"a\nb\rc\r\nd\n", {L"a", L"b", L"c", L"d"}},
      {L"\r\n", {L""}},
      {L"a\n\nb", {L"a", L"", L"b"}},
      {L"a\r\r\nb", {L"a", L"", L"b"}},
      {L"\n\r", {L"", L""}},
      {L"a\r\n\r\n", {L"a", L""}},
      {std::wstring(L"a\0b\nc", 5), {std::wstring(L"a\0b", 3), L"c"}},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(DividirLineas(caso.texto), caso.esperado) << testing::PrintToString(caso.texto);
  }
  // In UTF-16 big endian a zero byte stands between the CR and the LF. Split as bytes they would
  // look like two separate ends and give an empty line between "a" and "b"; once decoded they are
  // one pair.
  EXPECT_EQ(LeerLineasLista(std::string("\xFE\xFF\0a\0\r\0\n\0b", 10)), (Lineas{L"a", L"b"}))
      << "line ends are found after decoding";
}

// A quote opens a quoted field only as the field's first character. Inside one, a pipe is text and
// a doubled quote is one quote, so "a""b" reads as a"b. A pipe right after the closing quote is
// the separator and is used up with it: the row with a quoted a and then a pipe gives two fields,
// not three.
TEST(DividirCampos, PipesSeparateAndQuotedFieldsMayHoldThem) {
  struct Caso {
    std::wstring linea;
    Lineas esperado;
  };
  const Caso casos[] = {
      {L"a|b|c", {L"a", L"b", L"c"}},
      {L" a | b ", {L" a ", L" b "}},
      {L"a\tb,c;d e", {L"a\tb,c;d e"}},
      {L"a|", {L"a", L""}},
      {L"|", {L"", L""}},
      {L"|a", {L"", L"a"}},
      {L"a||b", {L"a", L"", L"b"}},
      {L"a||", {L"a", L"", L""}},
      {L"\"a|b\"|c", {L"a|b", L"c"}},
      {L"x|\"a|b\"|c", {L"x", L"a|b", L"c"}},
      {L"\"a\"\"b\"|c", {L"a\"b", L"c"}},
      {L"\"\"", {L""}},
      {L"\"\"|", {L"", L""}},
      {L"\"a\"|", {L"a", L""}},
      {L"\"ab\"cd|e", {L"ab", L"cd", L"e"}},       // text after the closing quote: a new field
      {L"\"ab\"\"", {L"ab\""}},                    // a doubled quote, then no closing one
      {L"\"abc", {L"abc"}},                        // no closing quote: to the end of the line
      {L"\"a|b", {L"a|b"}},
      {L"\"a\" \"b\"|c", {L"a", L" \"b\"", L"c"}},  // a field that begins with a blank is plain
      {L"x\"y|z", {L"x\"y", L"z"}},                // a quote inside a plain field is a character
      {L"a|\"b\"", {L"a", L"b"}},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(DividirCampos(caso.linea), caso.esperado) << testing::PrintToString(caso.linea);
  }
}

// The maximum is a cap on the fields returned. What lies past it is dropped, not joined to the
// last field: "a|b|c|d" with 2 gives "b" as its second field, not "b|c|d". An empty line gives no
// field at all, whereas a lone pipe gives two empty ones.
TEST(DividirCampos, SplitsNoFurtherThanItIsAsked) {
  struct Caso {
    std::wstring linea;
    std::size_t maximo;
    Lineas esperado;
  };
  const Caso casos[] = {
      {L"a|b|c|d", 2, {L"a", L"b"}},
      {L"a|b|", 2, {L"a", L"b"}},  // the empty last field would be the third
      {L"a|b|", 3, {L"a", L"b", L""}},
      {L"a|\"b|c\"|d", 2, {L"a", L"b|c"}},
      {L"\"a\"x|y", 1, {L"a"}},
      {L"a", 7, {L"a"}},
      {L"", 7, {}},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(DividirCampos(caso.linea, caso.maximo), caso.esperado) << testing::PrintToString(caso.linea);
  }
}

// A broken download or a hostile list: an entry followed by a million "|". Only the seven
// fields an entry reads are split; the entry applies as any other.
TEST(LeerEntrada, ALineOfManyFieldsSplitsOnlyTheSevenItReads) {
  // The first part already holds seven fields, so splitting the whole line would make 1,000,007 of
  // them.
  const std::wstring linea = L"MET.EXE|01||20991231|01||S" + std::wstring(1000000, L'|');
  const TEntradaLista entrada = LeerEntrada(linea);
  EXPECT_EQ(entrada.accion, TAccionEntrada::Escribir);
  EXPECT_EQ(entrada.campos, (Lineas{L"MET.EXE", L"01", L"", L"20991231", L"01", L"", L"S"}));
  const TRegistroControlMetrica r = RegistroEscrito(RegistroInicial(entrada), entrada, L"");
  EXPECT_EQ(r.EjecucionMet, 'S');
  // The pipe that follows the hyphen closes field 5, so the field is exactly "-" and the long tail
  // does not hide the removal.
  EXPECT_EQ(LeerEntrada(L"MET.EXE|||||-" + std::wstring(1000000, L'|')).accion, TAccionEntrada::Eliminar);
}

// The reader gives, a block at a time, the lines the whole text gives: every block size
// from one byte on cuts line ends, CR LF pairs, UTF-8 sequences and UTF-16 units apart.
TEST(TLectorLista, ReadsInBlocksWhatTheWholeTextReads) {
  // Four lines: "a" ended by CR LF, an empty one ended by a lone CR, "b" ended by LF, and the euro
  // sign ended by CR. The length is given because of the zero bytes.
  const std::string utf16le("\xFF\xFE" "a\0\r\0\n\0\r\0b\0\n\0\xAC\x20\r\0", 18);
  // Also four lines: "a" ended by CR, an empty one ended by CR LF, another empty one ended by LF,
  // and the euro sign, which has no end. The odd zero byte after it must add nothing.
  const std::string utf16be("\xFE\xFF\0a\0\r\0\r\0\n\0\n\x20\xAC\0", 15);  // and an odd last byte
  const std::string entradas[] = {
      "",
      "\n",
      "\r",
      "a\r\nb\rc\nd",
      "a\r\r\n\n\r\n\x80\xF1|x\r\n",
      "MET1V01.EXE|01||20991231|01||S\r\n\r\nMET2V02.EXE|||||-\r\n",
      "\xEF\xBB\xBF",
      "\xEF\xBB",
      "\xEF\xBB\xBF" "a\xE2\x82\xAC\r\n\xE2\x82\n\xF0\x9F\x98\x80\r",
      "\xEF\xBB\xBF\xC3\r\n\xE2\x82",
      utf16le,
      utf16be,
      std::string("\xFF\xFE" "a", 3),
      std::string("\xFF\xFE" "a\0\n\0b", 7),
      std::string("\xFE\xFF\0\r\0", 5),
      std::string("\xFE\xFF\x0D\0\x0A\0\0\r", 8),  // U+0D00 and U+0A00 end no line
  };
  for (const std::string& bytes : entradas) {
    // The expected lines come from decoding and splitting the whole text at once. The tests above
    // pin those two functions to literal values, so this one only has to show that reading in
    // blocks agrees with them.
    const Lineas esperado = DividirLineas(DecodificarLista(bytes));
    EXPECT_EQ(LeerLineasLista(bytes), esperado) << testing::PrintToString(bytes);
    // The last round uses a block one byte larger than the whole input. For the empty input the
    // only round is a block of one.
    for (std::size_t bloque = 1; bloque <= bytes.size() + 1; ++bloque) {
      // Declared inside the loop so that every reader starts at the first byte. The source
      // captures it by reference and moves it forward.
      std::size_t leidos = 0;
      TLectorLista lector([&](char* destino, std::size_t maximo) {
        // A source may give fewer bytes than asked: here one at most.
        const std::size_t n = std::min<std::size_t>({maximo, 1, bytes.size() - leidos});
        // Once all the bytes are given, n is 0, and that is how the source tells the reader it has
        // ended.
        std::memcpy(destino, bytes.data() + leidos, n);
        leidos += n;
        return n;
      }, bloque);
      Lineas lineas;
      for (std::wstring linea; lector.Siguiente(linea);) lineas.push_back(linea);
      EXPECT_EQ(lineas, esperado) << testing::PrintToString(bytes) << " in blocks of " << bloque;
      std::wstring linea;
      EXPECT_FALSE(lector.Siguiente(linea)) << "the end stays the end";
      // Checked after the last line because the start may arrive in pieces. With "\xEF\xBB" the
      // reader can know that the mark is incomplete only when the source ends, and it must then
      // name the same encoding as the function that sees all the bytes.
      EXPECT_EQ(lector.Codificacion(), CodificacionLista(bytes));
    }
  }
}

// A list of 40 MB of short lines, and one line of 8 MB: what the reader holds at once is
// about a block and the longest line, never the list.
TEST(TLectorLista, HoldsAboutOneBlockAndTheLongestLine) {
  constexpr std::size_t bloque = 1 << 16;
  const std::string linea = "MET1V01.EXE|01||20991231|01||S\r\n";
  std::size_t dados = 0;
  constexpr std::size_t total = 40u << 20;
  // Makes the list up as it is asked for, repeating the one line, so the test itself never holds
  // 40 MB. The remainder keeps the place in the line from one call to the next.
  TLectorLista corta([&](char* destino, std::size_t maximo) {
    std::size_t n = 0;
    for (; n < maximo && dados < total; ++n, ++dados) destino[n] = linea[dados % linea.size()];
    return n;
  }, bloque);
  std::size_t lineas = 0, mayor = 0;
  // Sampled after each line, so this is what the reader keeps between calls, not a peak inside
  // one.
  for (std::wstring texto; corta.Siguiente(texto); ++lineas) mayor = std::max(mayor, corta.BytesRetenidos());
  // The line has 32 bytes, so 41,943,040 bytes make 1,310,720 lines. The division rounds up so
  // that a line cut by the total would count too.
  EXPECT_EQ(lineas, (total + linea.size() - 1) / linea.size());
  // The bound is 262,144 bytes against more than 41 million given, so a reader that piled the list
  // up would go past it.
  EXPECT_LE(mayor, 4 * bloque);

  const std::size_t larga = 8u << 20;
  // Both sources capture this same counter, so the first reader must not be used again from here
  // on.
  dados = 0;
  TLectorLista una([&](char* destino, std::size_t maximo) {
    std::size_t n = 0;
    // Gives 8,388,608 pipes, then the LF that ends the line and an "X" with no end. The index into
    // the two-character literal is 0 for the LF and 1 for the "X".
    for (; n < maximo && dados < larga + 2; ++n, ++dados) destino[n] = dados < larga ? '|' : "\nX"[dados - larga];
    return n;
  }, bloque);
  std::wstring texto;
  ASSERT_TRUE(una.Siguiente(texto));
  EXPECT_EQ(texto.size(), larga);
  // The caller's string still holds all 8,388,608 characters at this point; the bound is on what
  // the reader itself keeps.
  EXPECT_LE(una.BytesRetenidos(), 4 * bloque) << "the long line's bytes are let go once read";
  ASSERT_TRUE(una.Siguiente(texto));
  EXPECT_EQ(texto, L"X");
}

// The first call gives "a", its LF and "b"; the second one throws. The line "a" is complete and
// must come out before the failure. "b" has no end, so the reader has to ask for more to know
// whether it goes on, and the exception must reach the caller instead of "b" passing for the last
// line of a whole list.
TEST(TLectorLista, WhatTheSourceThrowsPassesThrough) {
  int llamadas = 0;
  TLectorLista lector([&](char* destino, std::size_t maximo) -> std::size_t {
    if (++llamadas > 1) throw std::runtime_error("read failed");
    const std::string bytes = "a\nb";
    std::memcpy(destino, bytes.data(), std::min(maximo, bytes.size()));
    return std::min(maximo, bytes.size());
  });
  std::wstring linea;
  ASSERT_TRUE(lector.Siguiente(linea));
  EXPECT_EQ(linea, L"a");
  EXPECT_THROW(lector.Siguiente(linea), std::runtime_error);
}

// The limit itself is allowed: 67,108,864 bytes pass and one more does not. The last size does not
// fit in 32 bits, so its shift is done on a 64-bit value.
TEST(ListaDemasiadoGrande, AListPastSixtyFourMebibytesIsLeftUnimported) {
  EXPECT_FALSE(ListaDemasiadoGrande(0));
  EXPECT_FALSE(ListaDemasiadoGrande(64u << 20));
  EXPECT_TRUE(ListaDemasiadoGrande((64u << 20) + 1));
  EXPECT_TRUE(ListaDemasiadoGrande(std::uint64_t{5} << 30));
}

// Only the first line is looked at. When it is blank the list is refused even if a good entry
// follows, and a control character such as U+001F counts as blank. A first line that is not blank
// is enough, though "x" is no entry that could be applied.
TEST(ListaImportable, TheFirstLineGatesTheWholeList) {
  EXPECT_FALSE(ListaImportable({}));
  EXPECT_FALSE(ListaImportable({L""}));
  EXPECT_FALSE(ListaImportable({L" \t\x1f", L"MET.EXE|01||20991231|01||S"}));
  EXPECT_TRUE(ListaImportable({L"x"}));
  EXPECT_TRUE(ListaImportable({L"x", L""}));
  EXPECT_TRUE(ListaImportable({L"\u00A0"})) << "a no-break space is not blank";
}

// Fields count from zero, so field 5 is the sixth. Once the line is known not to be blank, that
// field is looked at first: a hyphen there removes, and six fields are enough. Anything else, the
// empty text included, asks for a rewrite and needs a seventh field. So "MET.EXE||||||", with six
// pipes, writes, and the same line with one pipe fewer stops.
TEST(LeerEntrada, FieldFiveDecidesAndTooFewFieldsStop) {
  struct Caso {
    std::wstring linea;
    TAccionEntrada accion;
  };
  using A = TAccionEntrada;
  const Caso casos[] = {
      {L"", A::Saltar},
      {L"  \t ", A::Saltar},
      {L"MET.EXE", A::Detener},
      {L"MET.EXE|01|7|20991231|01", A::Detener},     // five fields: field 5 is missing
      {L"MET.EXE|01|7|20991231|01|-", A::Eliminar},  // six suffice for a removal
      {L"MET.EXE||||||", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|-|S|more|fields", A::Eliminar},
      {L"MET.EXE|01|7|20991231|01|", A::Detener},    // six fields, not a removal: field 6 missing
      {L"MET.EXE|01|7|20991231|01||S", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|+|S|x", A::Escribir},
      // Only one hyphen-minus, exactly, removes.
      {L"MET.EXE|01|7|20991231|01| -|S", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|- |S", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|--|S", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|\u2212|S", A::Escribir},
      {L"MET.EXE|01|7|20991231|01|--", A::Detener},
      {L"MET.EXE|01|7|20991231|01|\"-\"", A::Eliminar},  // a quoted hyphen is a hyphen
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(LeerEntrada(caso.linea).accion, caso.accion) << testing::PrintToString(caso.linea);
  }
  EXPECT_EQ(LeerEntrada(L"A|B|C|D|E|F|G|H").campos, (Lineas{L"A", L"B", L"C", L"D", L"E", L"F", L"G"}))
      << "fields after the seventh are never split";
}

// Record fields have no closing zero, so the width must be given, and zero bytes are kept for the
// comparison. A width beyond the field reads on into the members after it: 16 from
// FechaActPaqteAnio takes in both eight-byte dates.
std::string Bytes(const char* campo, std::size_t ancho) { return std::string(campo, ancho); }

// RegistroInicial gives a record that holds the name and zeros, and RegistroEscrito puts the rest
// of the entry and the computer's name over it. Written fields are filled with blanks and the
// others stay zero, so the two can be told apart: "EQUIPO-7" is followed by 42 blanks, the fillers
// hold only zeros.
TEST(RegistroEscrito, ANewProgramGetsTheListedFieldsAndZeroBytesElsewhere) {
  const TEntradaLista entrada = LeerEntrada(L"MET1V01.EXE|03|LMXJV|20991231|02|x|S");
  const TRegistroControlMetrica r = RegistroEscrito(RegistroInicial(entrada), entrada, L"EQUIPO-7");

  EXPECT_EQ(Bytes(r.ProgramaMetrica, 20), "MET1V01.EXE         ");
  EXPECT_EQ(Bytes(r.NombreMaquina, 50), "EQUIPO-7" + std::string(42, ' '));
  EXPECT_EQ(Bytes(r.TipoPeriodicidad, 2), "03");
  EXPECT_EQ(Bytes(r.Periodicidad, 20), "LMXJV               ");
  EXPECT_EQ(Bytes(r.Localizacion, 2), "02");
  EXPECT_EQ(Bytes(r.FechaFinEnvioAnio, 8), "20991231");
  EXPECT_EQ(r.EjecucionMet, 'S');
  // Package date, last send and the fillers: never written by the import.
  EXPECT_EQ(Bytes(r.FechaActPaqteAnio, 16), std::string(16, '\0'));
  EXPECT_EQ(Bytes(r.Filler1, 1000), std::string(1000, '\0'));
}

// A field's bytes: the text, then blanks to the width.
std::string Relleno(const std::string& texto, std::size_t ancho) {
  // The text must not be longer than the width: the subtraction is unsigned and would wrap to a
  // huge count, so expected values are given already cut.
  return texto + std::string(ancho - texto.size(), ' ');
}

// Values are stored as they come. "202401319" is cut to "20240131" with no look at whether it is a
// date, and " 1" keeps its blank. Text goes to ANSI one character per byte: the euro sign becomes
// 80, and a character with no ANSI form becomes "?".
TEST(RegistroEscrito, FieldsAreCutAndFilledButNeitherTrimmedNorChecked) {
  struct Caso {
    std::wstring linea;
    // The program and the period are given without their trailing blanks, which Relleno adds; the
    // other three are written at full width.
    std::string programa, tipo, periodo, fin, localizacion;
    // A single byte: the first character of field 6, so "SN" gives "S", or a blank when the field
    // is empty.
    char ejecucion;
  };
  const Caso casos[] = {
      {L" MET| 1|7 |2024|2|x|", " MET", " 1", "7 ", "2024    ", "2 ", ' '},
      {L"PROGRAMA_DE_VEINTICINCO.EXE|0123|xyz|202401319|0203|x|SN",
       "PROGRAMA_DE_VEINTICI", "01", "xyz", "20240131", "02", 'S'},
      {L"A\u00D1O.EXE|\u20AC|\u00E1\u00E9|abcdefgh|\u4E2D|x|\u00F1",
       "A\xD1O.EXE", "\x80 ", "\xE1\xE9", "abcdefgh", "? ", '\xF1'},
      {L"\"A|B\"|01|\"7\"\"\"|20991231|01|x|S", "A|B", "01", "7\"", "20991231", "01", 'S'},
      {L"M||||||", "M", "  ", "", "        ", "  ", ' '},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.linea));
    const TEntradaLista entrada = LeerEntrada(caso.linea);
    // Building the record needs all seven fields, so a row that reads as anything else ends the
    // test here.
    ASSERT_EQ(entrada.accion, TAccionEntrada::Escribir);
    const TRegistroControlMetrica r = RegistroEscrito(RegistroInicial(entrada), entrada, L"");
    EXPECT_EQ(Bytes(r.ProgramaMetrica, 20), Relleno(caso.programa, 20));
    EXPECT_EQ(Bytes(r.NombreMaquina, 50), std::string(50, ' ')) << "no name: all blanks";
    EXPECT_EQ(Bytes(r.TipoPeriodicidad, 2), caso.tipo);
    EXPECT_EQ(Bytes(r.Periodicidad, 20), Relleno(caso.periodo, 20));
    EXPECT_EQ(Bytes(r.FechaFinEnvioAnio, 8), caso.fin);
    EXPECT_EQ(Bytes(r.Localizacion, 2), caso.localizacion);
    EXPECT_EQ(r.EjecucionMet, caso.ejecucion);
  }
}

// Every stored byte outside the name starts as "g", so a byte the rewrite touches by mistake shows
// up in the comparison of the whole record. It also shows that the "x" of field 5 is stored
// nowhere.
TEST(RegistroEscrito, ARewriteKeepsWhatTheImportDoesNotSet) {
  TRegistroControlMetrica guardado;
  std::memset(&guardado, 'g', sizeof guardado);
  std::memcpy(guardado.ProgramaMetrica, "MET1V01.EXE         ", 20);
  const TEntradaLista entrada = LeerEntrada(L"MET1V01.EXE|02|7|20991231|01|x|N");
  const TRegistroControlMetrica r = RegistroEscrito(guardado, entrada, L"OTRO");

  TRegistroControlMetrica esperado = guardado;
  std::memcpy(esperado.NombreMaquina, ("OTRO" + std::string(46, ' ')).data(), 50);
  std::memcpy(esperado.TipoPeriodicidad, "02", 2);
  std::memcpy(esperado.Periodicidad, "7                   ", 20);
  std::memcpy(esperado.FechaFinEnvioAnio, "20991231", 8);
  std::memcpy(esperado.Localizacion, "01", 2);
  esperado.EjecucionMet = 'N';
  EXPECT_EQ(std::memcmp(&r, &esperado, sizeof r), 0);
}

// The key is the full 20 characters, here ten of text with the two leading blanks and ten blanks
// of filling. A name of blanks alone gives an empty file name. These entries have only six fields,
// so RegistroInicial must need no more than the name.
TEST(NombreArchivoPrograma, TheKeyKeepsItsBlanksAndTheFileNameIsTrimmed) {
  const TRegistroControlMetrica r = RegistroInicial(LeerEntrada(L"  ..\\X.EXE |0|0|0|0|-"));
  EXPECT_EQ(ClavePrograma(r), L"  ..\\X.EXE          ");
  EXPECT_EQ(NombreArchivoPrograma(r), L"..\\X.EXE");
  EXPECT_EQ(NombreArchivoPrograma(RegistroInicial(LeerEntrada(L"   |0|0|0|0|-"))), L"");
}

// Every input of up to two bytes after each byte-order mark reads without fault (the
// sanitizers watch); longer and random inputs are the fuzzer's.
TEST(LeerLineasLista, EveryShortInputReads) {
  // One or two bytes after each of four beginnings, the empty one included: 4 x 256 x 257, or
  // 263,168 inputs. A b of -1 stands for no second byte.
  for (const std::string marca : {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = -1; b < 256; ++b) {
        std::string bytes = marca + static_cast<char>(a);
        if (b >= 0) bytes += static_cast<char>(b);
        for (const std::wstring& linea : LeerLineasLista(bytes)) {
          const TEntradaLista entrada = LeerEntrada(linea);
          // The action is not looked at, so entries to skip or to stop at come here too, and both
          // functions must cope with missing fields. The line doubles as the computer's name,
          // which sends the same odd characters through that field. The result is not needed.
          RegistroEscrito(RegistroInicial(entrada), entrada, linea);
        }
      }
    }
  }
}

}  // namespace
