/*
 * Tests HTML extraction through the full loader: each page is written into a temporary directory
 * made once for the suite, extracted by path, and its HRESULT and optional text are compared. The
 * rows cover block and inline layout, entities, hidden elements, tables, lists, the order of
 * charset sources (BOM, meta prescan, UTF-8 validity, fallback detection), UTF-16/32 labels,
 * hostile nesting and size limits. The linear stripper and its parse-work estimate are also called
 * directly. A last test scores a development corpus by running an external Python scorer and
 * parsing the recall it prints.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "filters/core/chunk_filter.h"
#include "filters/html/html_charset.h"
#include "filters/html/html_text.h"
#include "loader/extract.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {

namespace fs = std::filesystem;

// `text` in a legacy code page, through iconv; empty when iconv cannot.
std::string EncodeAs(std::u16string_view text, const char* charset) {
  // Converts to UTF-8 first, so iconv always starts from a UTF-8 source.
  const std::string utf8 = Utf16ToUtf8(text);
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == iconv_t(-1)) return {};
  // Single-byte code pages need no more bytes than the UTF-8 input, so twice that size leaves
  // room. Running out of space or meeting an unmappable character makes iconv return (size_t)-1,
  // and the function then gives an empty result.
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (done == size_t(-1)) return {};
  // Cuts the buffer down to the bytes iconv actually wrote.
  out.resize(out.size() - outLeft);
  return out;
}

struct Extracted {
  HRESULT hr;
  // Left empty when the extraction hands back no BSTR; the empty-page tests rely on this to tell
  // "no text" from "empty text".
  std::optional<std::u16string> text;
};

Extracted ExtractFile(const fs::path& file) {
  BSTR path = SysAllocString(PathFromNative(file.string()).c_str());
  BSTR text = nullptr;
  const HRESULT hr = ExtractInApartment(path, &text);
  // The text is copied out before SysFreeString releases the BSTR.
  Extracted out{hr, text ? std::optional<std::u16string>(BstrView(text)) : std::nullopt};
  SysFreeString(text);
  SysFreeString(path);
  return out;
}

class HtmlFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the X's in place, so the template must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/qm_html_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static Extracted ExtractPage(const std::string& bytes, const char* name = "page.html") {
    // Writing to the same name overwrites the previous page, so the rows of a loop reuse a single
    // file.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return ExtractFile(dir_ / name);
  }

  static inline fs::path dir_;
};

// Blocks are separated by CRLF and the title comes first. An ordered list numbers from its start
// attribute, nested items are indented two spaces per level, unknown entities stay literal, and
// "&amp" without a semicolon is still decoded.
TEST_F(HtmlFilterTest, PagesGiveTheTextABrowserShows) {
  const struct {
    const char* what;
    std::string html;
    std::u16string text;
  } rows[] = {
      {"title first, blocks on lines", "<title> My \n Title </title><h1>Head</h1><p>one</p><div>two</div>",
       u"My Title\r\nHead\r\none\r\ntwo"},
      {"whitespace collapsed", "<p>  one\n\t two <b>three</b>four <i> five </i> </p>", u"one two threefour five"},
      {"entities", "<p>&lt;a&gt; &amp; &eacute;&nbsp;x &#x263A;&#169; &nosuchentity; &not; &amp</p>",
       u"<a> & \u00E9 x \u263A\u00A9 &nosuchentity; \u00AC &"},
      {"script, style, template, noscript left out",
       "<head><style>p{color:red}</style><script>var a = '<p>no</p>';</script></head>"
       "<p>a<script>document.write('x')</script>b</p><template><p>t</p></template><noscript>ns</noscript>"
       "<p>c</p>",
       u"ab\r\nc"},
      {"table cells by tabs, rows on lines",
       "<table><tr><th>h1</th><th>h2</th></tr><tr><td>a</td><td> b </td><td></td></tr></table>",
       u"h1\th2\r\na\tb"},
      {"nested tables", "<table><tr><td>x</td><td><table><tr><td>i1</td><td>i2</td></tr></table></td><td>y</td></tr></table>",
       u"x\r\ni1\ti2\r\ny"},
      {"pre keeps its whitespace", "<pre>\n  a  b\n\n\tc</pre><p>d   e</p>", u"  a  b\r\n\r\n\tc\r\nd e"},
      {"line breaks", "<p>a<br>b<br><br>c</p>", u"a\r\nb\r\n\r\nc"},
      {"lists", "<ul><li>x</li><li>y<ul><li>in</li></ul></li></ul><ol start=\"3\"><li>z</li><li>w</li></ol>",
       u"\u2022 x\r\n\u2022 y\r\n  \u2022 in\r\n3. z\r\n4. w"},
      {"empty and nested items", "<ul><li></li><li><ul><li>a</li></ul></li><li><p>b</p></li></ul>",
       u"\u2022\r\n\u2022\r\n  \u2022 a\r\n\u2022 b"},
      {"image alternative text", "<p>see<img src=a.png alt=\"the chart\">here</p>", u"see the chart here"},
      {"malformed markup", "<p>a<b>b<i>c</p>d</b>e</i><div><p>f<table><td>g", u"abc\r\nde\r\nf\r\ng"},
      {"fragment without html or body", "just text & more", u"just text & more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Extracted out = ExtractPage(row.html);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text, row.text);
  }
}

// Whitespace-only, comment-only or script-only pages must give no BSTR at all, not an empty
// string.
TEST_F(HtmlFilterTest, EmptyPagesGiveNoText) {
  for (const char* html : {"", "   \n", "<html><head><title></title></head><body></body></html>",
                           "<script>only()</script><!-- a comment -->"}) {
    SCOPED_TRACE(html);
    const Extracted out = ExtractPage(html);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text, std::nullopt);
  }
}

TEST_F(HtmlFilterTest, EncodingIsSniffed) {
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in windows-1251
  const std::u16string privetText = u"\u041F\u0440\u0438\u0432\u0435\u0442";
  // Writes the BOM and then each UTF-16 unit in the chosen byte order.
  auto utf16 = [](std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  // In the UTF-16LE row the BOM wins over a meta tag that names another charset. The row without a
  // BOM must be recognised from the bytes alone.
  const struct {
    const char* what;
    std::string html;
    std::u16string text;
  } rows[] = {
      {"meta charset", "<meta charset=\"windows-1251\"><p>" + privet + "</p>", privetText},
      {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>",
       privetText},
      {"meta after a comment and other tags",
       "<!-- <meta charset=utf-8> --><html lang='x>y'><head><meta name=a content=b>"
       "<META CONTENT='text/html;charset=shift_jis' HTTP-EQUIV='content-type'><p>\x93\xfa\x96\x7b</p>",
       u"\u65E5\u672C"},
      {"gb2312 label read as GB18030", "<meta charset=gb2312><p>\xD6\xD0\xCE\xC4</p>", u"\u4E2D\u6587"},
      {"latin1 label read as windows-1252", "<meta charset=iso-8859-1><p>\x80 caf\xE9</p>", u"\u20AC caf\u00E9"},
      {"no declaration: windows-1252", "<p>caf\xE9 \x93quoted\x94</p>", u"caf\u00E9 \u201Cquoted\u201D"},
      {"valid UTF-8 wins over a wrong declaration", "<meta charset=windows-1252><p>caf\xC3\xA9</p>", u"caf\u00E9"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", u"caf\u00E9"},
      {"UTF-16LE with BOM", utf16(u"<meta charset=windows-1251><p>\u00E9\u4E2D</p>", false), u"\u00E9\u4E2D"},
      {"UTF-16BE with BOM", utf16(u"<p>\u00E9\u4E2D</p>", true), u"\u00E9\u4E2D"},
      {"UTF-16LE without BOM", utf16(u"<html><p>plain text here</p></html>", false).substr(2), u"plain text here"},
      {"unknown label falls through", "<meta charset=x-no-such-charset><p>caf\xE9</p>", u"caf\u00E9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Extracted out = ExtractPage(row.html);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text, row.text);
  }
  // Only the first 1024 bytes are searched for a declaration.
  EXPECT_FALSE(PrescanMetaCharset(std::string(1024, ' ') + "<meta charset=koi8-r>").has_value());
  EXPECT_EQ(PrescanMetaCharset(std::string(1000, ' ') + "<meta charset=koi8-r>"), "koi8-r");
}

// A label of the UTF-16 or UTF-32 family in a meta tag cannot describe bytes
// that read as ASCII up to it: it is taken as UTF-8, and bytes that are not
// UTF-8 go to detection, as if nothing were declared.
TEST_F(HtmlFilterTest, WideLabelsOnAsciiBytesAreTakenAsUtf8) {
  const char* const labels[] = {"utf-16", "utf-16le", "UTF-16BE", "ucs-2", "ucs-2le", "UCS-2BE", "utf-32",
                                "utf-32le", "utf-32be", "ucs-4", "UCS-4LE", "ucs4", "iso-10646-ucs-4",
                                "csUnicode", "unicodeFFFE", "UnicodeLittle", "x-utf-16le", "utf32", "wchar_t"};
  for (const char* label : labels) {
    SCOPED_TRACE(label);
    // Each wide label maps to UTF-8 whether it is written as a meta charset or inside an
    // http-equiv content.
    EXPECT_EQ(IconvNameForLabel(label), "UTF-8");
    const std::string meta = std::string("<meta charset=\"") + label + "\">";
    const std::string equiv =
        std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + label + "\">";
    for (const std::string& head : {meta, equiv}) {
      // Byte 0xE9 alone is not valid UTF-8, so this page falls through to detection and is read
      // the same as the "no declaration" row above.
      const Extracted legacy = ExtractPage(head + "<p>caf\xE9 \x93quoted\x94</p>");
      EXPECT_EQ(legacy.hr, S_OK);
      EXPECT_EQ(legacy.text, u"caf\u00E9 \u201Cquoted\u201D");
      const Extracted utf8 = ExtractPage(head + "<p>caf\xC3\xA9 na\xC3\xAFve</p>");
      EXPECT_EQ(utf8.text, u"caf\u00E9 na\u00EFve");
    }
  }
  // Labels that only look alike keep their meaning.
  EXPECT_EQ(IconvNameForLabel("unicode-1-1-utf-8"), "UTF-8");
  EXPECT_EQ(IconvNameForLabel("utf-7"), "UTF-7");
  EXPECT_EQ(IconvNameForLabel("koi8-r"), "KOI8-R");
}

// A page in a legacy code page that declares UTF-8 is read by detection, as
// if nothing were declared; a UTF-8 page with a stray byte stays UTF-8.
TEST_F(HtmlFilterTest, DeclaredUtf8ThatTheBytesContradictIsNotTrusted) {
  const std::u16string arabic =
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0645\u0648\u0642\u0639\u0646\u0627. "
      u"\u0647\u0630\u0647 \u0627\u0644\u0635\u0641\u062D\u0629 \u0645\u0643\u062A\u0648\u0628\u0629 "
      u"\u0628\u0627\u0644\u0644\u063A\u0629 \u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0648\u062A\u062D\u062A\u0648\u064A "
      u"\u0639\u0644\u0649 \u0646\u0635 \u0637\u0648\u064A\u0644 \u0644\u0643\u064A \u064A\u0639\u0631\u0641 "
      u"\u0627\u0644\u0643\u0627\u0634\u0641 \u0627\u0644\u062A\u0631\u0645\u064A\u0632 \u0627\u0644\u0635\u062D\u064A\u062D.";
  // Asserts non-empty because iconv may lack this code page, and an empty result would make every
  // row below pointless.
  const std::string cp1256 = EncodeAs(arabic, "WINDOWS-1256");
  ASSERT_FALSE(cp1256.empty());
  std::string paragraphs;
  for (int i = 0; i < 4; ++i) paragraphs += "<p>" + cp1256 + "</p>";
  const struct {
    const char* what;
    std::string html;
    std::u16string text;
  } rows[] = {
      {"windows-1256 under meta charset", "<meta charset=\"utf-8\"><title>t</title>" + paragraphs, u""},
      {"windows-1256 under http-equiv",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + paragraphs, u""},
      {"UTF-8 with one stray byte", "<meta charset=utf-8><p>caf\xC3\xA9 na\xC3\xAFve \xFF end</p>",
       u"caf\u00E9 na\u00EFve \uFFFD end"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Extracted out = ExtractPage(row.html);
    EXPECT_EQ(out.hr, S_OK);
    ASSERT_TRUE(out.text);
    // An empty expected text marks the rows that must be detected. They pass when the Arabic text
    // appears in full and no U+FFFD shows that the bytes were forced through UTF-8.
    if (row.text.empty()) {
      EXPECT_NE(out.text->find(arabic), std::u16string::npos);
      EXPECT_EQ(out.text->find(u'\uFFFD'), std::u16string::npos);
    } else {
      EXPECT_EQ(out.text, row.text);
    }
  }
}

TEST_F(HtmlFilterTest, HostilePagesEndWithTextNotACrash) {
  const struct {
    const char* what;
    std::string html;
    std::u16string_view contains;
  } rows[] = {
      {"deep nesting", [] {
         std::string s;
         for (int i = 0; i < 200000; ++i) s += "<div>";
         return s + "deep";
       }(), u"deep"},
      {"deep formatting", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "<b><i>";
         return s + "bold &amp; italic";
       }(), u"bold & italic"},
      {"deep lists", [] {
         std::string s;
         for (int i = 0; i < 9000; ++i) s += "<ul><li>x";
         return s;
       }(), u"\r\n              \u2022 x\r\n"},
      {"deep tables", [] {
         std::string s;
         for (int i = 0; i < 30000; ++i) s += "<table><tr><td>";
         return s + "cell";
       }(), u"cell"},
      {"unterminated everything", "<p>text<!-- never closed <script>also never", u"text"},
      {"NUL bytes and invalid UTF-8", std::string("<p>a\0b\xFF\xFEzz</p>", 15), u"zz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Extracted out = ExtractPage(row.html);
    EXPECT_EQ(out.hr, S_OK);
    ASSERT_TRUE(out.text);
    EXPECT_NE(out.text->find(row.contains), std::u16string::npos);
  }
}

TEST_F(HtmlFilterTest, TheLinearFallbackKeepsTheText) {
  // The page that is read with the stripper instead of the parser when its
  // nesting is too deep gives much the same text.
  ChunkSink sink;
  // Expected: the title and script are dropped, table cells are joined by a space, paragraphs and
  // rows end with CHUNK_EOP (shown as '|'), and a bare '<' followed by a space stays as text.
  EmitStrippedText("<title>T</title><p>a &amp; b&nbsp;c</p><script>x<y</script><table><tr><td>1<td>2</table>x < y",
                   sink);
  std::u16string joined;
  // Joins the chunks and puts '|' before each one whose break type is CHUNK_EOP, so the paragraph
  // breaks show up in a single string.
  for (const auto& entry : sink.Entries()) joined += (entry.breakType == CHUNK_EOP ? u"|" : u"") + entry.text;
  EXPECT_EQ(joined, u"a & b c|1 2|x < y");
  // A small page costs under 10 work units. 40000 opening spans placed before 100000 characters
  // must cost more than a thousandth of kMaxParseWork.
  EXPECT_LT(EstimateParseWork("<div><p>a<p>b<br><img src=x></div>"), 10u);
  EXPECT_GT(EstimateParseWork(std::string(100000, 'x').replace(0, 0, [] {
              std::string s;
              for (int i = 0; i < 40000; ++i) s += "<span>";
              return s;
            }())),
            kMaxParseWork / 1000);
}

TEST_F(HtmlFilterTest, FiftyMegabytePageIsCutAtTheLimit) {
  std::string page = "<html><body>";
  // Grows the page one paragraph at a time until it reaches 50,000,000 bytes.
  for (int i = 0; page.size() < 50u * 1000 * 1000; ++i)
    page += "<p>Paragraph " + std::to_string(i) + " with some words &amp; an entity.</p>\n";
  const Extracted out = ExtractPage(page, "big.html");
  // S_FALSE marks output that was cut short yet still returned.
  EXPECT_EQ(out.hr, S_FALSE);
  ASSERT_TRUE(out.text);
  EXPECT_GT(out.text->size(), size_t(MaxDocChars));
  // The text may run past MaxDocChars, by at most 1026 characters.
  EXPECT_LE(out.text->size(), size_t(MaxDocChars) + 1026);
  EXPECT_TRUE(out.text->starts_with(u"Paragraph 0 with some words & an entity.\r\nParagraph 1 "));
  fs::remove(dir_ / "big.html");
}

TEST_F(HtmlFilterTest, TooLargeFileFails) {
  {
    std::ofstream big(dir_ / "huge.html", std::ios::binary);
    // Seeking to kMaxHtmlBytes and writing one byte makes the file one byte over the limit without
    // writing its contents.
    big.seekp(std::streamoff(kMaxHtmlBytes));
    big.put('x');
  }
  const Extracted out = ExtractFile(dir_ / "huge.html");
  // An oversized file fails with E_OUTOFMEMORY and produces no text at all.
  EXPECT_EQ(out.hr, E_OUTOFMEMORY);
  EXPECT_EQ(out.text, std::nullopt);
  fs::remove(dir_ / "huge.html");
}

// The development corpus, scored against the reference beside each file.
std::optional<double> Recall(const fs::path& out, const fs::path& reference) {
  // Paths are wrapped in single quotes for the shell. The scorer is asked for JSON output, and
  // only the "recall" field is read from it.
  const std::string command = "/usr/bin/python3 '" + std::string(QM_CORPUS_DIR) + "/../tools/textscore' '" +
                              out.string() + "' '" + reference.string() + "' --json";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[512] = {};
  // At most 511 bytes are read, so a "recall" key printed later in the output is not found and the
  // result is nullopt.
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  const std::string json(buffer, n);
  const size_t at = json.find("\"recall\": ");
  if (at == std::string::npos) return std::nullopt;
  // Moves past the 10 characters of "\"recall\": " and parses the number that follows.
  return std::atof(json.c_str() + at + 10);
}

TEST_F(HtmlFilterTest, CorpusPagesScoreAgainstTheirReferences) {
  const fs::path corpus = fs::path(QM_CORPUS_DIR) / "html";
  // Skips rather than fails when the corpus, the scorer or Python is missing.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "development corpus not found at " << corpus;
  if (!fs::exists(fs::path(QM_CORPUS_DIR) / "../tools/textscore") || !fs::exists("/usr/bin/python3"))
    GTEST_SKIP() << "textscore or /usr/bin/python3 not found";
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".html" || ext == ".htm") pages.push_back(entry.path());
  }
  // Sorting keeps the printed order stable between runs.
  std::sort(pages.begin(), pages.end());
  ASSERT_FALSE(pages.empty());
  double sum = 0;
  for (const fs::path& page : pages) {
    SCOPED_TRACE(page.filename().string());
    const Extracted out = ExtractFile(page);
    EXPECT_EQ(out.hr, S_OK);
    ASSERT_TRUE(out.text && !out.text->empty());
    const fs::path written = dir_ / (page.filename().string() + ".txt");
    // Writes each output with CRLF line ends as UTF-8, so the scorer reads the same form the
    // reference is compared in.
    ASSERT_TRUE(WriteOutputFileNative(written.string(), WithCrLf(Utf16ToUtf8(*out.text))));
    const std::optional<double> recall = Recall(written, page.string() + ".ref.txt");
    ASSERT_TRUE(recall);
    std::printf("%-58s recall %.4f\n", page.filename().string().c_str(), *recall);
    sum += *recall;
  }
  // Single pages may score low; only the mean recall over the corpus must reach 0.97.
  EXPECT_GE(sum / double(pages.size()), 0.97);
}

}  // namespace
