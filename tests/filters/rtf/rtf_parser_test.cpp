/*
 * Checks the RTF parser through the ExtractRtf helper and, for chunking, through ParseRtf into a
 * ChunkSink. A parameterised table maps small documents to the exact text they must yield with
 * S_OK. Further tests cover list labels computed from list tables, headerless fragments read only
 * when the caller allows them, and refusal of non-RTF bytes. Others cover truncated input that
 * fails with E_FAIL but keeps its text, the group nesting bound, and a long paragraph handed on in
 * pieces. Expected texts write every break as a single \n.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/filters/rtf/rtf_test_util.h"

namespace {

// One table row; name is both the generated test name and what PrintTo shows, so it must be unique
// and made only of letters, digits and underscores as gtest requires.
struct Case {
  const char* name;
  std::string rtf;
  std::string text;
};

// gtest calls this overload to print a parameter; showing only the name keeps failure output from
// dumping the whole RTF source.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives count copies of piece, empty for zero; used below for overlong control words and deep
// nesting.
std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

class RtfText : public testing::TestWithParam<Case> {};

// Every table row must succeed; refusals and truncations are checked by the separate tests below
// with their own codes.
TEST_P(RtfText, Extracts) {
  const RtfOutcome outcome = ExtractRtf(GetParam().rtf);
  EXPECT_EQ(outcome.code, S_OK);
  EXPECT_EQ(outcome.text, GetParam().text);
}

const Case kTextCases[] = {
    // Structure and control words.
    {"Paragraphs", R"({\rtf1 Hello\par World})", "Hello\nWorld"},
    {"EmptyParagraphKept", R"({\rtf1 a\par\par b\par})", "a\n\nb"},
    {"DelimiterSpaceEaten", R"({\rtf1\b bold\b0  text})", "bold text"},
    {"EscapedSpecials", R"({\rtf1 \{x\} \\ y})", "{x} \\ y"},
    {"BackslashNewlineIsPar", "{\\rtf1 a\\\nb\\\r\nc}", "a\nb\nc"},
    {"RawLineEndsIgnored", "{\\rtf1 a\r\nb\nc}", "abc"},
    {"LineAndTab", R"({\rtf1 a\line b\tab c})", "a\nb\tc"},
    {"PageAndSectEndParagraphs", R"({\rtf1 a\page b\sect c\par\page d})", "a\nb\nc\nd"},
    {"SymbolWords", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~\_\-x})",
     "\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00A0-x"},
    {"TextAfterClosingBraceIgnored", R"({\rtf1 a}junk{\b more})", "a"},
    {"BomAndWhiteSpaceBeforeDocument", "\xEF\xBB\xBF \r\n{\\rtf1 a}", "a"},
    {"BadHexIsText", R"({\rtf1 a\'zzb})", "azzb"},
    {"HugeParameterSaturates", R"({\rtf1\f99999999999999999999 x\fs-99999999999 y})", "xy"},
    {"OverlongWordIsUnknown", "{\\rtf1\\" + Repeat("a", 100) + " x}", "x"},
    // Unicode and its fallback characters.
    {"UnicodeWithFallback", R"({\rtf1 caf\u233?})", "caf\u00E9"},
    {"NegativeUnicodeSurrogatePair", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600"},
    {"Uc2SkipsTwoHexBytes", R"({\rtf1\uc2 \u26085\'93\'fa!})", "\u65E5!"},
    {"Uc0SkipsNothing", R"({\rtf1\uc0\u26085 x})", "\u65E5x"},
    {"UcIsScopedToGroup", R"({\rtf1{\uc2 \u26085\'93\'fa}\u26412?})", "\u65E5\u672C"},
    {"FallbackEndsAtGroupEnd", R"({\rtf1{\uc3\u26085 a}b})", "\u65E5b"},
    {"FallbackCountsControlWords", R"({\rtf1 \u8220\ldblquote x})", "\u201Cx"},
    {"HugeUcBounded", R"({\rtf1\uc2000000000 \u65 abc})", "A"},
    {"OutOfRangeUnicode", R"({\rtf1\uc0 \u99999999})", "\uFFFD"},
    {"SymbolPrivateUseBullet", R"({\rtf1\uc0 \u-3913 x})", "\u2022x"},
    // Code pages.
    {"AnsiCodePage1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\u041F\u0440\u0438"},
    {"FontCharsetOverridesDocument",
     R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset238 Arial CE;}}\f1 \'b9\f0 \'b9})",
     "\u0105\u00B9"},
    {"FontCodePageWord", R"({\rtf1{\fonttbl{\f0\cpg1253 X;}}\f0\'e1})", "\u03B1"},
    {"FontWithoutCharsetUsesDocument", R"({\rtf1\ansicpg1251{\fonttbl{\f0 Tahoma;}}\f0\'e0})", "\u0430"},
    {"DefaultFontApplies", R"({\rtf1\deff1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\'e0\plain\'e0})",
     "\u0430\u0430"},
    {"FontScopedToGroup", R"({\rtf1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}{\f1\'e0}\'e0})", "\u0430\u00E0"},
    {"FontTableWithoutSubgroups", R"({\rtf1{\fonttbl\f0\fcharset0 A;\f1\fcharset161 B;}\f1\'e1})", "\u03B1"},
    {"DoubleByteEscapes", R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", "\u65E5\u672C"},
    {"DoubleByteTrailIsLiteral", R"({\rtf1\ansi\ansicpg932 \'83\\\'83\{\'83\}x\'83a})", "\u30BD\u30DC\u30DEx\u30C2"},
    {"DoubleByteFontCharset", R"({\rtf1\ansi{\fonttbl{\f1\fcharset128 Mincho;}}\f1\'82\'a0a})", "\u3042a"},
    {"ChineseCodePage", R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", "\u4E2D\u6587"},
    {"Utf8CodePage", R"({\rtf1\ansicpg65001 \'c3\'a9\'e2\'82\'ac!\'e2\'82})", "\u00E9\u20AC!\uFFFD"},
    {"LeadByteCutByGroup", R"({\rtf1\ansicpg932 \'93{\'41}})", "\uFFFDA"},
    {"RawHighByte", "{\\rtf1\\ansi\\ansicpg1252 caf\xE9}", "caf\u00E9"},
    {"MacFontsMeanMacRoman", R"({\rtf1\mac{\fonttbl{\f0\fcharset0 Times;}}\f0 \'d5})", "\u2019"},
    {"SymbolFontBullet", R"({\rtf1{\fonttbl{\f3\fcharset2 Symbol;}}{\f3\'b7}x})", "\u2022x"},
    {"SymbolAndWingdingsByName",
     R"({\rtf1{\fonttbl{\f1\fcharset2 Symbol;}{\f2\fcharset2 Wingdings;}{\f3\fcharset2 Other;}})"
     R"({\f1 abg\'a7}{\f2 l\'a7\'fc}{\f3 a\'a7}{\f2\uc0\u61692}{\f1\uc0\u61537}})",
     "\u03B1\u03B2\u03B3\u2663\u25CF\u25AA\u2713a\u25AA\u2713\u03B1"},
    {"UnknownCodePageFallsBack", R"({\rtf1\ansicpg77777 \'e9})", "\u00E9"},
    // Destinations.
    {"SkippedDestinations",
     R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red0;}{\stylesheet{\s1 Normal;}}{\info{\title T}{\author A}})"
     R"({\pict\bin4 }{}{}{\*\themedata 0a0b}{\*\datastore 00}{\*\foo bar{baz}}{\*\generator G;}Body})",
     "Body"},
    {"UnknownPlainDestinationKeepsText", R"({\rtf1{\zzunknown kept}})", "kept"},
    {"BinaryInBodyIsNotText", R"({\rtf1 a\bin3 x{}b})", "ab"},
    {"FieldResultKeptInstructionDropped",
     R"({\rtf1 See {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt here}}.})", "See here."},
    {"NestedFieldInInstruction",
     R"({\rtf1 {\field{\*\fldinst IF {\field{\*\fldinst PAGE}{\fldrslt 1}} = 1 "a"}{\fldrslt b}}})", "b"},
    {"HiddenTextDropped", R"({\rtf1 a{\v hidden}b\v x\v0 c})", "abc"},
    {"DeletedRevisionDropped", R"({\rtf1 keep{\deleted gone} on})", "keep on"},
    {"ObjectResultOnly", R"({\rtf1{\object\objemb{\*\objclass Word}{\*\objdata 0102}{\result shown}}})", "shown"},
    {"ShapeTextBoxOnce", R"({\rtf1{\shp{\*\shpinst{\sp{\sn x}{\sv 1}}{\shptxt boxed\par}}{\shprslt dup}}})", "boxed"},
    {"UnicodeDestination", R"({\rtf1{\upr{ansi}{\*\ud{uni}}}})", "uni"},
    {"ListTextKept", R"({\rtf1{\listtext 1.\tab}Item\par{\*\pn{\pntxtb x}}Next})", "1.\tItem\nNext"},
    {"BookmarksDropped", R"({\rtf1 a{\*\bkmkstart m}b{\*\bkmkend m}c})", "abc"},
    // Tables.
    {"TableCellsByTabsRowsByLines",
     R"({\rtf1\trowd\cellx1\cellx2\pard\intbl a\cell b\cell\row\trowd\pard\intbl c\cell\cell\row\pard after\par})",
     "a\tb\nc\nafter"},
    {"ParagraphsInCellsStayOnTheRowLine",
     R"({\rtf1\trowd\cellx1\cellx2{{\pard\intbl one\par}\cell}{{\pard\intbl two\par}\cell}\row)"
     R"(\pard\intbl a\par\pard\intbl b\line c\cell\pard\intbl\par\cell\row\pard after\par})",
     "one\ttwo\na b c\nafter"},
    {"TableWithoutRowEnd", R"({\rtf1\pard\intbl a\par\pard b\par})", "a\nb"},
    {"NestedCellsTextInsideTheirProperties",
     R"({\rtf1\ansicpg1251\pard\intbl\'d1\'f3\'e4\cell\pard\intbl\itap2{\*\nesttableprops\trowd\cellx1\cellx2)"
     R"(\'c8\'e2\'e0\'ed\nestcell \'cf\'e5\'f2\'f0\nestcell\nestrow}\cell\row\pard\'ca\'ee\'ed\'e5\'f6\par})",
     "\u0421\u0443\u0434\t\u0418\u0432\u0430\u043D\t\u041F\u0435\u0442\u0440\n\u041A\u043E\u043D\u0435\u0446"},
    {"NestedTablesTwoDeepInReadingOrder",
     R"({\rtf1\pard\intbl a\cell\pard\intbl\itap2 b\nestcell\pard\intbl\itap3 c\nestcell d\nestcell)"
     R"({\*\nesttableprops\trowd\nestrow}\pard\intbl\itap2 e\nestcell{\*\nesttableprops\trowd\nestrow}\cell\row)"
     R"(\pard after\par})",
     "a\tb\tc\td\ne\nafter"},
    {"NestedTable",
     R"({\rtf1\pard\intbl x\cell\pard\intbl\itap2 n1\nestcell n2\nestcell{\*\nesttableprops\trowd\nestrow})"
     R"(n3\nestcell\nestcell{\*\nesttableprops\trowd\nestrow}{\nonesttables fallback}\cell\row\pard next\par})",
     "x\tn1\tn2\nn3\nnext"},
    // Notes, headers and footers come after the body.
    {"FootnoteAfterBody", R"({\rtf1 Body{\footnote Note text}continues\par End\par})",
     "Bodycontinues\nEnd\nNote text"},
    {"HeaderAfterNotes", R"({\rtf1{\header Head\par}Body\par{\footnote N1}{\footnote N2\par})"
                         R"({\footer Foot}})",
     "Body\nN1\nN2\nHead\nFoot"},
    {"NoteNumbers",
     R"({\rtf1 One{\super\chftn}{\*\footnote\chftn\~first} two{\super\chftn}{\footnote{\super\chftn} second}\par})",
     "One[1] two[2]\n[1]\u00A0first\n[2] second"},
    {"AnnotationDropped", R"({\rtf1 a{\*\annotation comment}b})", "ab"},
};

// Names come straight from the rows, so a duplicated name makes gtest report an error for the
// instantiation.
INSTANTIATE_TEST_SUITE_P(Cases, RtfText, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Labels from the list tables for list paragraphs that carry no \listtext.
TEST(RtfParser, ListNumbersFromTheListTables) {
  // Four overrides on three lists. ls1 uses listid10, whose levels yield labels such as 1., 1.a)
  // and (i), the third with \levelnorestart. ls2 uses the bullet list listid20. ls3 reuses
  // listid10 but carries one \lfolevel that restarts its count at 1. ls4 uses listid30, which
  // starts at 3 with upper-case roman numbers. No override defines ls9.
  const std::string tables =
      R"({\*\listtable{\list\listtemplateid1{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}{\levelnumbers\'01;}})"
      R"({\listlevel\levelnfc4\levelstartat1{\leveltext\'04\'00.\'01);}{\levelnumbers\'01\'03;}})"
      R"({\listlevel\levelnfc2\levelnorestart\levelstartat1{\leveltext\'03(\'02);}}{\listname ;}\listid10})"
      R"({\list\listtemplateid2{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}}\listid20})"
      R"({\list{\listlevel\levelnfc1\levelstartat3{\leveltext\'02\'00:;}}\listid30}})"
      R"({\*\listoverridetable{\listoverride\listid10\listoverridecount0\ls1}{\listoverride\listid20\ls2})"
      R"({\listoverride\listid10\listoverridecount1{\lfolevel\listoverridestartat\levelstartat1}\ls3})"
      R"({\listoverride\listid30\ls4}})";
  // Every row is wrapped with the header and the same tables, so only the body differs between
  // rows.
  auto doc = [&](const std::string& body) { return "{\\rtf1" + tables + body + "}"; };
  const struct {
    const char* what;
    std::string body;
    std::string text;
  } rows[] = {
      {"numbers and nested levels",
       R"(\pard\ls1 one\par\pard\ls1\ilvl1 sub\par\pard\ls1\ilvl1 sub2\par\pard\ls1 two\par\pard after\par)",
       "1. one\n1.a) sub\n1.b) sub2\n2. two\nafter"},
      {"properties stay until \pard", R"(\pard\ls1 a\par b\par\pard c\par)", "1. a\n2. b\nc"},
      {"a level that never restarts",
       R"(\pard\ls1\ilvl2 x\par\pard\ls1 top\par\pard\ls1\ilvl2 y\par)", "(i) x\n1. top\n(ii) y"},
      {"bullets", R"(\pard\ls2 dot\par)", "\u2022 dot"},
      {"an override that restarts: 1, 2 then 1, 2",
       R"(\pard\ls1 a\par\pard\ls1 b\par\pard\ls3 c\par\pard\ls3 d\par)", "1. a\n2. b\n1. c\n2. d"},
      {"start value and roman numbers", R"(\pard\ls4 c\par\pard\ls4 d\par)", "III: c\nIV: d"},
      {"\listtext wins", R"(\pard\ls1{\listtext 7.\tab}own\par\pard\ls1 next\par)", "7.\town\n2. next"},
      {"an unknown override labels nothing", R"(\pard\ls9 x\par)", "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Row expectations to note: b\par after a \ls1 paragraph without \pard is still item 2; a
    // \levelnorestart level continues from (i) to (ii) across a top-level item; a \listtext group
    // is used as written yet still advances the count, so the next item is 2.
    const RtfOutcome outcome = ExtractRtf(doc(row.body));
    EXPECT_EQ(outcome.code, S_OK);
    EXPECT_EQ(outcome.text, row.text);
  }
}

// Bytes 1..255 from a fixed seed: binary that a NUL test cannot tell.
std::string RandomBytesWithoutNul(size_t count) {
  // A 32-bit xorshift generator from a fixed seed, so every run sees the same bytes; the low byte
  // of each step is kept unless it is zero, giving exactly count bytes with no NUL.
  std::string out;
  uint32_t state = 2463534242u;
  while (out.size() < count) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if (const char c = char(state & 0xFF)) out.push_back(c);
  }
  return out;
}

// Groups and control words without the {\rtf header: read when the caller
// says the file is RTF, refused otherwise; plain text is always refused.
TEST(RtfParser, FragmentsAreReadOnlyWhenAllowed) {
  // The rows set near misses side by side. Two known control words pass as a fragment while {\pard
  // text} alone does not, and unknown words like \foo do not count. Random binary behind a valid
  // opening is refused even without a NUL, yet a few raw code-page letters are read as text. The
  // code column is the outcome with fragments allowed; refused rows must give empty text.
  const struct {
    const char* what;
    std::string bytes;
    HRESULT code;  // with fragments allowed
    std::string text;
  } rows[] = {
      {"groups", R"({\pard\b Hello\b0\par}{\pard World\par})", S_OK, "Hello\nWorld"},
      {"control words first", "\xEF\xBB\xBF \\pard\\plain caf\\'e9\\par\r\nend", S_OK, "caf\u00E9\nend"},
      {"stray closing brace", R"(\pard a\par}b\par})", S_OK, "a\nb"},
      {"unclosed group", R"({\pard\i open)", S_OK, "open"},
      {"font table and code page", R"({\fonttbl{\f0\fcharset204 T;}}\f0\fs20 \'cf\'f0\'e8)", S_OK,
       "\u041F\u0440\u0438"},
      {"plain text", "Hello \\world\\ and {braces}", FILTER_E_UNKNOWNFORMAT, ""},
      {"braces without control words", "{just text} {more}", FILTER_E_UNKNOWNFORMAT, ""},
      {"one control word", "{\\pard text}", FILTER_E_UNKNOWNFORMAT, ""},
      {"unknown words only", R"({\foo\bar\baz x})", FILTER_E_UNKNOWNFORMAT, ""},
      {"binary", std::string("{\\pard\\par\0\1", 12), FILTER_E_UNKNOWNFORMAT, ""},
      {"binary without NUL behind an RTF opening", "{\\b\\par " + RandomBytesWithoutNul(4096), FILTER_E_UNKNOWNFORMAT, ""},
      {"short binary tail", "{\\b\\par " + RandomBytesWithoutNul(24), FILTER_E_UNKNOWNFORMAT, ""},
      {"raw code-page letters", "{\\pard\\b Gr\xFC\xDF" "e \xE0 tous\\par}", S_OK, "Gr\u00FC\u00DFe \u00E0 tous"},
      {"Windows path", R"(\\server\share\file)", FILTER_E_UNKNOWNFORMAT, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const RtfOutcome allowed = ExtractRtf(row.bytes, RtfInput::DocumentOrFragment);
    EXPECT_EQ(allowed.code, row.code);
    EXPECT_EQ(allowed.text, row.text);
    // The one-argument call must refuse every row, even those read above, since none starts with
    // the {\rtf header.
    EXPECT_EQ(ExtractRtf(row.bytes).code, FILTER_E_UNKNOWNFORMAT);
  }
}

TEST(RtfParser, RefusesWhatIsNotRtf) {
  // Each input misses the header differently: empty, plain words, a cut control word, a different
  // word after the brace, no opening brace, and binary bytes.
  for (const char* bytes : {"", "hello", "{\\rt", "{\\urtf1 x}", "\\rtf1 x}", "PK\x03\x04"}) {
    const RtfOutcome outcome = ExtractRtf(bytes);
    EXPECT_EQ(outcome.code, FILTER_E_UNKNOWNFORMAT) << bytes;
    EXPECT_EQ(outcome.text, "") << bytes;
  }
  // The six bytes {\rtf1 already suffice, while the cut {\rt does not.
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1"));
  EXPECT_FALSE(LooksLikeRtf("{\\rt"));
}

// Truncation keeps everything read and reports E_FAIL. A footnote cut mid-text still comes after
// the body, and a \bin that promises more bytes than remain drops the partial data. A cut hex
// escape \'8 is kept as the text 8, and a lone double-byte lead byte under code page 932 becomes
// U+FFFD.
TEST(RtfParser, TruncatedDocumentKeepsTextBeforeTheEnd) {
  struct {
    std::string rtf;
    std::string text;
  } cases[] = {
      {R"({\rtf1 abc\par de)", "abc\nde"},
      {R"({\rtf1 abc{\footnote note)", "abc\nnote"},
      {R"({\rtf1 abc{\*\skipped {)", "abc"},
      {R"({\rtf1 a{\bin999999 xx}})", "a"},
      {R"({\rtf1 a\)", "a"},
      {R"({\rtf1 a\'8)", "a8"},
      {R"({\rtf1\ansicpg932 a\'93)", "a\uFFFD"},
  };
  for (const auto& c : cases) {
    const RtfOutcome outcome = ExtractRtf(c.rtf);
    EXPECT_EQ(outcome.code, E_FAIL) << c.rtf;
    EXPECT_EQ(outcome.text, c.text) << c.rtf;
  }
}

TEST(RtfParser, NestingBound) {
  // inner plus the outer group makes exactly kMaxRtfGroupDepth open groups, which is allowed; one
  // more is refused with FILTER_E_UNKNOWNFORMAT, keeping only the paragraph finished before it.
  const size_t inner = kMaxRtfGroupDepth - 1;  // plus the outer group
  const std::string atBound = "{\\rtf1 ok\\par" + Repeat("{", inner) + "x" + Repeat("}", inner) + "}";
  EXPECT_EQ(ExtractRtf(atBound).code, S_OK);
  EXPECT_EQ(ExtractRtf(atBound).text, "ok\nx");

  const std::string tooDeep = "{\\rtf1 ok\\par" + Repeat("{", inner + 1) + "x" + Repeat("}", inner + 1) + "}";
  const RtfOutcome outcome = ExtractRtf(tooDeep);
  EXPECT_EQ(outcome.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(outcome.text, "ok");

  // The same bound holds inside a group that is skipped unread.
  const std::string tooDeepSkipped = "{\\rtf1 ok{\\*\\x" + Repeat("{", inner) + Repeat("}", inner) + "}}";
  // Counting the outer group and {\*\x, inner more braces reach kMaxRtfGroupDepth + 1, one past
  // the bound, although nothing in that group would be read.
  EXPECT_EQ(ExtractRtf(tooDeepSkipped).code, FILTER_E_UNKNOWNFORMAT);

  // Closing braces past the outer group end the document.
  EXPECT_EQ(ExtractRtf("{\\rtf1 a}}}}").code, S_OK);
}

// With kMaxRtfHeldChars - 1 letters already held, only one half of the pair fits before the
// handoff; the pieces must still keep both halves together.
TEST(RtfParser, LongParagraphIsHandedOnInPiecesWithoutSplittingPairs) {
  // The surrogate pair straddles the point where the held text is handed on.
  const std::string head(kMaxRtfHeldChars - 1, 'a');
  const std::string rtf = "{\\rtf1 " + head + "\\u-10179?\\u-8704?" + std::string(kMaxRtfHeldChars, 'b') + "\\par c}";
  ChunkSink sink;
  ASSERT_EQ(ParseRtf(rtf, sink), S_OK);
  ASSERT_GE(sink.Entries().size(), 3u);
  // The first piece is marked CHUNK_EOP and the next CHUNK_NO_BREAK, so the continuation of the
  // same paragraph is not read as a new break; the last entry, after \par, is marked EOP again.
  EXPECT_EQ(sink.Entries()[0].breakType, CHUNK_EOP);
  EXPECT_EQ(sink.Entries()[1].breakType, CHUNK_NO_BREAK);
  EXPECT_EQ(sink.Entries().back().breakType, CHUNK_EOP);
  const RtfOutcome outcome = ExtractRtf(rtf);
  // The joined text must equal the input with the pair decoded to U+1F600, so no character was
  // lost or split at the handoff.
  EXPECT_EQ(outcome.text, head + "\U0001F600" + std::string(kMaxRtfHeldChars, 'b') + "\nc");
}

}  // namespace
