// Pages, sheets, slides, notes, mail metadata and attachments as the
// filters' events say them, on real corpus documents, checked against the
// structure references beside them (other tools' view) and against the
// filters' own plain text. Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/core/module_loader.h"
#include "filters/core/stream_events.h"
#include "filters/mail/eml_filter.h"
#include "filters/mail/mail_layout.h"
#include "filters/msg/msg_filter.h"
#include "filters/ods/ods_filter.h"
#include "filters/odp/odp_filter.h"
#include "filters/pdf/pdf_filter.h"
#include "filters/ppt/ppt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "filters/xls/biff_cells.h"
#include "filters/xlsx/xlsx_filter.h"
#include "platform/core/text.h"

namespace fs = std::filesystem;
using stream::BlockKind;
using stream::EventKind;
using stream::SectionKind;

namespace {

// The corpus root is fixed when the tests are built; each test that needs it skips when this path
// is not a directory.
const fs::path kCorpus = QM_CORPUS_DIR;

// Reads in binary mode so the bytes reach the parsers unchanged; a file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Just enough JSON for the structure references: objects, arrays, strings,
// numbers.
struct Json {
  // Null is the default and is also what a bare word without digits, such as true, false or null,
  // turns into, because Parse marks only digit-bearing tokens as numbers.
  enum class Kind { Null, Number, String, Array, Object } kind = Kind::Null;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  // Returns nullptr for a missing key, and also for any value that is not an object, since only
  // objects fill members.
  const Json* Get(const std::string& key) const {
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
  }
};

// A recursive descent over a view of the text, with at_ as the one cursor. It checks no syntax:
// separators are stepped over without being looked at, so it expects well-formed reference files.
// The viewed text must outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}
  // Reads one value starting at at_ and leaves at_ just past it, so the container branches can
  // call it again for each member or element.
  Json Parse() {
    Space();
    Json value;
    if (at_ >= text_.size()) return value;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Kind::Object;
      ++at_;
      for (Space(); at_ < text_.size() && text_[at_] != '}'; Space()) {
        std::string key = String();
        Space();
        // The colon is skipped without being checked.
        ++at_;  // ':'
        value.members[key] = Parse();
        Space();
        // A comma is optional here; the loop ends on the closing brace whether or not one came
        // before it.
        if (text_[at_] == ',') ++at_;
      }
      // Steps over the closing brace.
      ++at_;
    } else if (c == '[') {
      value.kind = Json::Kind::Array;
      ++at_;
      for (Space(); at_ < text_.size() && text_[at_] != ']'; Space()) {
        value.items.push_back(Parse());
        Space();
        if (text_[at_] == ',') ++at_;
      }
      ++at_;
    } else if (c == '"') {
      value.kind = Json::Kind::String;
      value.string = String();
    } else {
      // A bare token runs up to the next comma or closing bracket, so any trailing white space is
      // part of it: "12 ]" gives the token "12 ", which stod still reads as 12.
      const size_t end = text_.find_first_of(",]}", at_);
      const std::string token(text_.substr(at_, end - at_));
      at_ = end;
      // A digit anywhere marks a number, so "-1e3" becomes -1000, while true, false and null have
      // none and stay Null.
      if (token.find_first_of("0123456789") != std::string::npos) {
        value.kind = Json::Kind::Number;
        value.number = std::stod(token);
      }
    }
    return value;
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Called with at_ on the opening quote and returns UTF-8. Text is gathered as UTF-16 so that
  // escaped and plain parts join into one string before the single conversion back.
  std::string String() {
    std::u16string out;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        // Plain bytes are UTF-8 already: keep them as they are.
        size_t start = at_ - 1;
        while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\') ++at_;
        out += Utf8ToUtf16(text_.substr(start, at_ - start));
        continue;
      }
      // The escaped character. Any letter not listed below, such as a quote, a backslash or a
      // slash, stands for itself.
      c = text_[at_++];
      switch (c) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'u': out += char16_t(std::stoi(std::string(text_.substr(at_, 4)), nullptr, 16)); at_ += 4; break;
        default: out += char16_t(c); break;
      }
    }
    // Steps over the closing quote.
    ++at_;
    return Utf16ToUtf8(out);
  }
  std::string_view text_;
  size_t at_ = 0;
};

// The reference sits beside the document with a suffix added, so a.pdf is checked against
// a.pdf.structure.json. No reference gives nullopt and the caller skips that document. The string
// read from the file lives until the end of the statement, which outlasts the parser's view of it.
std::optional<Json> Reference(const fs::path& document) {
  const fs::path path = document.string() + ".structure.json";
  if (!fs::exists(path)) return std::nullopt;
  return JsonParser(ReadFile(path)).Parse();
}

// A filter's output read back in order: text (with what of it is layout
// only), chunk breaks and events.
struct Item {
  enum class Kind { Break, Text, Event } kind;
  std::string text;
  // True while at least one layout span is open. An event gets the flag after its own count
  // change, so a BeginLayout item is layout and an EndLayout item is not.
  bool layout = false;
  stream::Event event;
};

// Flattens the sink's entries into one ordered list. A Break goes between consecutive entries, and
// each entry's text is cut at its markers' offsets. For example, text "ab cd" with one marker at
// offset 2 gives Text "ab", the Event, then Text " cd". The layout depth carries across entries.
std::vector<Item> Read(ChunkSink& sink) {
  std::vector<Item> items;
  int layout = 0;
  bool first = true;
  for (ChunkSink::Entry& entry : sink.Entries()) {
    // A break inside a layout span is marked as layout, like text there.
    if (!first) items.push_back({Item::Kind::Break, {}, layout > 0, {}});
    first = false;
    size_t at = 0;
    auto text = [&](size_t to) {
      if (to > at) items.push_back({Item::Kind::Text, Utf16ToUtf8(entry.text.substr(at, to - at)), layout > 0, {}});
      at = to;
    };
    for (const ChunkSink::Marker& marker : entry.markers) {
      // An offset past the end of the text is clamped to the end, so the substring never runs past
      // it.
      text(std::min(marker.offset, entry.text.size()));
      if (marker.event.kind == EventKind::BeginLayout) ++layout;
      if (marker.event.kind == EventKind::EndLayout) --layout;
      items.push_back({Item::Kind::Event, {}, layout > 0, marker.event});
    }
    text(entry.text.size());
  }
  return items;
}

using Extractor = HRESULT (*)(std::string_view, ChunkSink&);

// The filters' module directory is set before each extraction because extract may need to load
// modules from it. Extract's HRESULT is not checked. When plain is given, it gets the entries'
// text joined with '\n', the same boundaries at which Read inserts Break items.
std::vector<Item> Extract(Extractor extract, const fs::path& path, std::string* plain = nullptr) {
  SetFilterModuleDirectory(QM_BIN_DIR);
  ChunkSink sink;
  const std::string bytes = ReadFile(path);
  extract(bytes, sink);
  if (plain) {
    plain->clear();
    bool first = true;
    for (const ChunkSink::Entry& entry : sink.Entries()) {
      if (!first) *plain += '\n';
      first = false;
      *plain += Utf16ToUtf8(entry.text);
    }
  }
  return Read(sink);
}

// Is, IsSection and IsBlock match only Event items, so text and breaks never match by accident.
bool Is(const Item& item, EventKind kind) { return item.kind == Item::Kind::Event && item.event.kind == kind; }
bool IsSection(const Item& item, EventKind kind, SectionKind section) {
  return Is(item, kind) && item.event.section == section;
}
bool IsBlock(const Item& item, EventKind kind, BlockKind block) { return Is(item, kind) && item.event.block == block; }

// Every Begin has its End, in reverse order of opening.
void ExpectBalanced(const std::vector<Item>& items, const std::string& where) {
  // Holds pointers into items, which this function does not change, so they stay valid.
  std::vector<const stream::Event*> open;
  for (const Item& item : items) {
    if (item.kind != Item::Kind::Event) continue;
    const stream::Event& e = item.event;
    switch (e.kind) {
      case EventKind::BeginBlock:
      case EventKind::BeginSection:
      case EventKind::BeginLink:
      case EventKind::BeginLayout: open.push_back(&e); break;
      case EventKind::EndBlock:
      case EventKind::EndSection:
      case EventKind::EndLink:
      case EventKind::EndLayout: {
        // ASSERT returns from this function on failure, so the back() below is never reached on an
        // empty stack.
        ASSERT_FALSE(open.empty()) << where << ": an end without its begin";
        const stream::Event& b = *open.back();
        // Relies on each End kind coming right after its Begin kind in EventKind, so a BeginLink
        // closed by an EndBlock fails here.
        EXPECT_EQ(int(b.kind) + 1, int(e.kind)) << where;
        if (e.kind == EventKind::EndBlock) EXPECT_EQ(b.block, e.block) << where;
        if (e.kind == EventKind::EndSection) EXPECT_EQ(b.section, e.section) << where;
        open.pop_back();
        break;
      }
      default: break;
    }
  }
  // Anything still open at the end is reported with its count.
  EXPECT_TRUE(open.empty()) << where << ": " << open.size() << " left open";
}

// Sections of one kind: their numbers and names, and the text (layout
// left out) of each.
struct Section {
  int64_t number;
  std::string name, type, text;
};
// Only the outermost section of the kind starts an entry. The text of any nested section of the
// same kind, and of sections of other kinds inside it, goes to that outer entry. Layout text is
// left out. A break adds one space only after some text, so a section that begins at a chunk
// boundary does not start with a space.
std::vector<Section> Sections(const std::vector<Item>& items, SectionKind kind) {
  std::vector<Section> out;
  int depth = 0;
  for (const Item& item : items) {
    if (IsSection(item, EventKind::BeginSection, kind)) {
      if (depth++ == 0) out.push_back({item.event.number, item.event.name, item.event.type, {}});
    } else if (IsSection(item, EventKind::EndSection, kind)) {
      --depth;
    } else if (depth > 0 && item.kind == Item::Kind::Text && !item.layout) {
      out.back().text += item.text;
    } else if (depth > 0 && item.kind == Item::Kind::Break && !out.back().text.empty()) {
      out.back().text += ' ';
    }
  }
  return out;
}

// Texts of the blocks of one kind (a chunk break inside one is a space).
std::vector<std::string> Blocks(const std::vector<Item>& items, BlockKind kind) {
  // The same depth and break rules as Sections, applied to blocks of one kind.
  std::vector<std::string> out;
  int depth = 0;
  for (const Item& item : items) {
    if (IsBlock(item, EventKind::BeginBlock, kind)) {
      if (depth++ == 0) out.emplace_back();
    } else if (IsBlock(item, EventKind::EndBlock, kind)) {
      --depth;
    } else if (depth > 0 && item.kind == Item::Kind::Text && !item.layout) {
      out.back() += item.text;
    } else if (depth > 0 && item.kind == Item::Kind::Break && !out.back().empty()) {
      out.back() += ' ';
    }
  }
  return out;
}

// emplace keeps the first value when a name repeats, unlike EventLog, whose metadata keeps the
// last one.
std::map<std::string, std::string> Metadata(const std::vector<Item>& items) {
  std::map<std::string, std::string> out;
  for (const Item& item : items)
    if (Is(item, EventKind::Metadata)) out.emplace(item.event.name, item.event.text);
  return out;
}

// White space collapsed as the references have it (a no-break space is one).
std::string Collapsed(std::string_view utf8) {
  std::string text(utf8);
  // The two bytes are the UTF-8 encoding of U+00A0, the no-break space, turned into a plain space
  // first so it also collapses.
  for (size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.replace(at, 2, " ");
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Sorted so the documents, and so the failure output, come in the same order on every run. A
// missing folder gives no files. The extension must include its dot and match exactly, in case
// too.
std::vector<fs::path> CorpusFiles(const std::string& folder, const std::string& extension) {
  std::vector<fs::path> out;
  if (!fs::is_directory(kCorpus / folder)) return out;
  for (const auto& entry : fs::directory_iterator(kCorpus / folder))
    if (entry.path().extension() == extension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// GTEST_SKIP returns from the test body, so nothing after it runs.
#define SKIP_WITHOUT_CORPUS()                                                   \
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;

// One format's corpus folder, the extension of its files, and the function that extracts one of
// them.
struct Format {
  const char* folder;
  const char* extension;
  Extractor extract;
};

// Each sheet a section named as the workbook names it, in workbook order;
// each row's cells, TAB-joined, are the row's plain line, so no cell loses
// its column.
TEST(SheetEvents, SheetNamesAndCellsAgreeWithReferenceAndText) {
  SKIP_WITHOUT_CORPUS();
  size_t workbooks = 0;
  for (const Format& format : {Format{"xls", ".xls", ExtractXls}, Format{"xlsx", ".xlsx", ExtractXlsx},
                               Format{"ods", ".ods", ExtractOds}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      const auto reference = Reference(path);
      // Only workbooks whose reference lists sheets are checked or counted.
      if (!reference || !reference->Get("sheets")) continue;
      ++workbooks;
      const std::string where = path.filename().string();
      const std::vector<Item> items = Extract(format.extract, path);
      ExpectBalanced(items, where);
      std::vector<std::string> names;
      for (const Section& s : Sections(items, SectionKind::Sheet)) {
        // Sheet sections must be numbered 1, 2, 3 in the order they begin.
        EXPECT_EQ(s.number, int64_t(names.size() + 1)) << where;
        names.push_back(s.name);
      }
      std::vector<std::string> expected;
      for (const Json& name : reference->Get("sheets")->items) expected.push_back(name.string);
      EXPECT_EQ(names, expected) << where;

      // Row by row: the cells, TAB-joined (a cell spanning columns stands
      // for as many), make the row's line of the plain text.
      std::vector<std::string> cells;
      // line gets every text of the row, layout included, while cells get only non-layout text, so
      // the TABs between cells must reach the plain text as layout.
      std::string line;
      bool inRow = false, inCell = false;
      for (const Item& item : items) {
        if (IsBlock(item, EventKind::BeginBlock, BlockKind::Row)) {
          inRow = true;
          cells.clear();
          line.clear();
        } else if (IsBlock(item, EventKind::EndBlock, BlockKind::Row)) {
          inRow = false;
          std::string joined;
          // Cells are joined with a TAB between neighbours, so three cells "a", "", "c" must match
          // the line "a\t\tc".
          for (size_t k = 0; k < cells.size(); ++k) joined += (k ? "\t" : "") + cells[k];
          EXPECT_EQ(joined, line) << where;
        } else if (inRow && IsBlock(item, EventKind::BeginBlock, BlockKind::Cell)) {
          inCell = true;
          cells.emplace_back();
          // A cell spanning n columns takes n slots. Its text then builds up in cells.back(), the
          // last of them, so a two-column cell holding x joins as a TAB and then x.
          for (int32_t k = 1; k < item.event.colSpan; ++k) cells.emplace_back();
          if (item.event.colSpan > 1) std::swap(cells.back(), cells[cells.size() - size_t(item.event.colSpan)]);
        } else if (inRow && IsBlock(item, EventKind::EndBlock, BlockKind::Cell)) {
          inCell = false;
        } else if (inRow && item.kind == Item::Kind::Text) {
          line += item.text;
          if (inCell && !item.layout) cells.back() += item.text;
        }
      }
    }
  }
  // The skip comes only after every format was tried, so one format with references is enough for
  // the test to run.
  if (workbooks == 0) GTEST_SKIP() << "no workbooks with references";
}


// A page section per PDF page, numbered from 1, the page count in the
// metadata; each page's first words (pdftotext's) are in its own section.
TEST(PageEvents, PdfPagesAgreeWithReference) {
  SKIP_WITHOUT_CORPUS();
  size_t documents = 0;
  for (const fs::path& path : CorpusFiles("pdf", ".pdf")) {
    const auto reference = Reference(path);
    if (!reference || !reference->Get("pages")) continue;
    ++documents;
    const std::string where = path.filename().string();
    const std::vector<Item> items = Extract(ExtractPdf, path);
    ExpectBalanced(items, where);
    const std::vector<Section> pages = Sections(items, SectionKind::Page);
    // The page count is read as a JSON number and turned into size_t.
    const size_t expected = size_t(reference->Get("pages")->number);
    // ASSERT ends the whole test on a count mismatch, so the per-page checks below never index
    // past the shorter list.
    ASSERT_EQ(pages.size(), expected) << where;
    // A missing pages entry compares as an empty string rather than failing the lookup.
    EXPECT_EQ(Metadata(items)["pages"], std::to_string(expected)) << where;
    const Json* words = reference->Get("page_words");
    for (size_t k = 0; k < pages.size(); ++k) {
      EXPECT_EQ(pages[k].number, int64_t(k + 1)) << where;
      // Pages whose reference has no words, or lying past the reference's list, are not checked
      // for words.
      if (!words || k >= words->items.size() || words->items[k].items.empty()) continue;
      // The page's last first word: running headers repeat the first ones.
      const std::string& word = words->items[k].items.back().string;
      EXPECT_NE(Collapsed(pages[k].text).find(word), std::string::npos) << where << " page " << k + 1 << ": " << word;
    }
  }
  if (documents == 0) GTEST_SKIP() << "no PDFs with references";
}

// A slide section per slide, numbered in order; the titles LibreOffice
// finds in title placeholders are our level-2 headings, each in its slide.
TEST(SlideEvents, SlidesAndTitlesAgreeWithReference) {
  SKIP_WITHOUT_CORPUS();
  size_t decks = 0;
  for (const Format& format : {Format{"ppt", ".ppt", ExtractPpt}, Format{"pptx", ".pptx", ExtractPptx},
                               Format{"odp", ".odp", ExtractOdp}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      const auto reference = Reference(path);
      if (!reference || !reference->Get("slides")) continue;
      ++decks;
      const std::string where = path.filename().string();
      const std::vector<Item> items = Extract(format.extract, path);
      ExpectBalanced(items, where);
      const std::vector<Section> slides = Sections(items, SectionKind::Slide);
      for (size_t k = 0; k < slides.size(); ++k) EXPECT_EQ(slides[k].number, int64_t(k + 1)) << where;
      // The slide count may never exceed the reference's count; the exact match below holds for
      // every deck but the two named.
      EXPECT_LE(slides.size(), size_t(reference->Get("slides")->number)) << where;
      // A PowerPoint 95 deck is read through its plain text, without slides;
      // poi_table_test.ppt gives no text at all yet (a text fault of its own).
      if (path.filename() != "poi_PPT95.ppt" && path.filename() != "poi_table_test.ppt")
        EXPECT_EQ(slides.size(), size_t(reference->Get("slides")->number)) << where;
      // Every heading in a presentation must be level 2, whether or not the reference lists
      // titles.
      for (const Item& item : items)
        if (IsBlock(item, EventKind::BeginBlock, BlockKind::Heading)) EXPECT_EQ(item.event.level, 2) << where;
      const Json* headings = reference->Get("headings");
      if (!headings || headings->items.empty()) continue;
      std::vector<std::string> ours;
      for (const std::string& h : Blocks(items, BlockKind::Heading)) ours.push_back(Collapsed(h));
      size_t found = 0;
      for (const Json& h : headings->items)
        if (std::find(ours.begin(), ours.end(), Collapsed(h.items.at(1).string)) != ours.end()) ++found;
      // At least nine in ten titles must be found: 10 titles need 9, and 3 need all 3, because
      // 2*10 < 3*9.
      EXPECT_GE(found * 10, headings->items.size() * 9)
          << where << ": " << found << " of " << headings->items.size() << " titles";
    }
  }
  if (decks == 0) GTEST_SKIP() << "no presentations with references";
}

// Speaker notes are sections of their own inside their slide.
TEST(SlideEvents, NotesAreSectionsInsideTheirSlide) {
  SKIP_WITHOUT_CORPUS();
  size_t withNotes = 0;
  for (const Format& format : {Format{"ppt", ".ppt", ExtractPpt}, Format{"pptx", ".pptx", ExtractPptx},
                               Format{"odp", ".odp", ExtractOdp}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      const std::vector<Item> items = Extract(format.extract, path);
      // The depth of open slide sections; a notes section must begin at depth exactly 1, inside
      // one slide.
      int slide = 0;
      for (const Item& item : items) {
        if (IsSection(item, EventKind::BeginSection, SectionKind::Slide)) ++slide;
        if (IsSection(item, EventKind::EndSection, SectionKind::Slide)) --slide;
        if (IsSection(item, EventKind::BeginSection, SectionKind::Notes)) {
          EXPECT_EQ(slide, 1) << path.filename();
          ++withNotes;
        }
      }
      for (const Section& notes : Sections(items, SectionKind::Notes))
        EXPECT_FALSE(Collapsed(notes.text).empty()) << path.filename();
    }
  }
  // Counted over every deck of every format, whether or not it has a reference.
  EXPECT_GT(withNotes, 0u) << "the corpus has decks with speaker notes";
}

// Mail: Subject, From and Date are the metadata; each "Attachment: NAME"
// line is layout inside an Attachment section of that name, which holds
// the attached document's own structure.
TEST(MailEvents, HeadersAreMetadataAndAttachmentsSections) {
  SKIP_WITHOUT_CORPUS();
  size_t attachments = 0, nestedPages = 0;
  for (const Format& format : {Format{"eml", ".eml", ExtractEml}, Format{"msg", ".msg", ExtractMsg}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      const std::string where = path.filename().string();
      std::string plain;
      // plain is filled with the chunks' text so the header lines can be compared with the
      // metadata.
      const std::vector<Item> items = Extract(format.extract, path, &plain);
      ExpectBalanced(items, where);
      const auto metadata = Metadata(items);
      // The first header lines of the plain text say the same.
      std::istringstream lines(plain);
      // The header block ends at the first empty line or at the end of the text.
      for (std::string line; std::getline(lines, line) && !line.empty();) {
        // 9 and 6 are the lengths of "Subject: " and "From: ". at() throws when the metadata lacks
        // the key, which fails the test.
        if (line.starts_with("Subject: ")) EXPECT_EQ(metadata.at("title"), line.substr(9)) << where;
        if (line.starts_with("From: ")) EXPECT_EQ(metadata.at("author"), line.substr(6)) << where;
        if (line.starts_with("Date: ")) {
          // MailDateToIso gives an empty string for a date it cannot read, and then created is not
          // checked.
          const std::string iso = MailDateToIso(Utf8ToUtf16(line.substr(6)));
          if (!iso.empty()) EXPECT_EQ(metadata.at("created"), iso) << where;
        }
      }
      int depth = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (IsSection(item, EventKind::BeginSection, SectionKind::Attachment)) {
          ++attachments;
          ++depth;
          // The section opens with its line, as layout.
          std::string line;
          size_t k = i + 1;
          // Skips the events between the section's begin and its first text item.
          for (; k < items.size() && !(items[k].kind == Item::Kind::Text); ++k) {}
          ASSERT_LT(k, items.size()) << where;
          EXPECT_TRUE(items[k].layout) << where;
          EXPECT_EQ(items[k].text, "Attachment: " + item.event.name) << where;
        }
        if (IsSection(item, EventKind::EndSection, SectionKind::Attachment)) --depth;
        // Page sections count only while an attachment section is open.
        if (depth > 0 && IsSection(item, EventKind::BeginSection, SectionKind::Page)) ++nestedPages;
      }
    }
  }
  EXPECT_GT(attachments, 0u);
  EXPECT_GT(nestedPages, 0u) << "a PDF attachment's pages are inside its section";
}

// The same dates as mail clients write them.
TEST(MailEvents, DatesInIso8601) {
  // Offsets become ±hh:mm and GMT becomes Z. A two-digit year such as 03 becomes 2003, and a
  // trailing zone name in parentheses is ignored. Forms it cannot read, such as a month name it
  // does not know or an empty string, give "".
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"Tue, 10 May 2005 11:26:39 -0600", "2005-05-10T11:26:39-06:00"},
      {u"Mon, 27 May 2019 06:13:44 +0000", "2019-05-27T06:13:44+00:00"},
      {u"1 Jul 03 10:52 GMT", "2003-07-01T10:52:00Z"},
      {u"Sat, 22 Nov 2008 15:04:59 +1100 (EST)", "2008-11-22T15:04:59+11:00"},
      {u"May 8, 2005 1:17 PM", ""},
      {u"31 Foo 2005 10:00:00", ""},
      {u"", ""},
  };
  for (const auto& [date, iso] : cases) EXPECT_EQ(MailDateToIso(date), iso) << Utf16ToUtf8(date);
}


// The summary information of Excel and PowerPoint files against libmagic's
// reading of the same property set (`file`).
TEST(MetadataEvents, SummaryInformationAgreesWithFile) {
  SKIP_WITHOUT_CORPUS();
  size_t compared = 0;
  for (const Format& format : {Format{"xls", ".xls", ExtractXls}, Format{"ppt", ".ppt", ExtractPpt}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      // TZ=UTC makes file print the creation time in UTC, matching the Z times in our metadata;
      // its error output is dropped.
      const std::string command = "TZ=UTC file -b '" + path.string() + "' 2>/dev/null";
      std::string described;
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) described.append(buffer, n);
        ::pclose(pipe);
      }
      // Only files that file reads as compound documents are compared; this also skips every file
      // when the file tool itself is missing.
      if (described.find("Composite Document File") == std::string::npos) continue;
      const std::string where = path.filename().string();
      const std::vector<Item> items = Extract(format.extract, path);
      // A document without text (encrypted, or not read) keeps no events here.
      if (items.empty()) continue;
      const auto metadata = Metadata(items);
      // Each metadata key paired with the label file prints before its value.
      for (const auto& [key, label] : {std::pair{"title", "Title: "}, std::pair{"author", "Author: "},
                                       std::pair{"subject", "Subject: "}, std::pair{"keywords", "Keywords: "}}) {
        const auto ours = metadata.find(key);
        const size_t at = described.find(label);
        // libmagic leaves out what does not fit its line; it shows no value we lack.
        if (ours == metadata.end()) {
          EXPECT_EQ(at, std::string::npos) << where << ": " << key;
          continue;
        }
        ++compared;
        // Only values under 40 characters and made of printable ASCII are compared, each expected
        // with a comma after it: a title Q3 needs "Title: Q3," in the line.
        if (ours->second.size() < 40 && std::all_of(ours->second.begin(), ours->second.end(),
                                                    [](char c) { return c >= 0x20 && c < 0x7F; }))
          EXPECT_NE(described.find(label + ours->second + ","), std::string::npos) << where << ": " << ours->second;
      }
      if (const auto created = metadata.find("created"); created != metadata.end()) {
        std::tm tm{};
        // created must have the form 2005-05-10T11:26:39Z; a value with a numeric offset fails
        // here.
        ASSERT_NE(strptime(created->second.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << created->second;
        char shown[64];
        // Formats the time as file prints it; %e pads a one-digit day with a space.
        std::strftime(shown, sizeof shown, "Create Time/Date: %a %b %e %H:%M:%S %Y", &tm);
        EXPECT_NE(described.find(shown), std::string::npos) << where << ": " << shown;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "no compound documents with summary information, or no `file`";
}


// Tables as grids of cell texts, spans laid out as the references lay them
// out: a spanning cell's text at its first row and column, "" where it
// reaches.
using Grid = std::vector<std::vector<std::string>>;
// Builds one grid per outermost table. taken marks every slot a cell covers, including rows below
// it reached by a row span, so later cells move right past them. For example, a first-row cell
// with rowSpan 2 takes (0,0) and (1,0), so the first cell of the next row lands at (1,1).
std::vector<Grid> Tables(const std::vector<Item>& items) {
  std::vector<Grid> tables;
  std::vector<std::vector<bool>> taken;
  int depth = 0;
  size_t row = 0, column = 0;
  bool inCell = false;
  // Grows both the grid and the taken matrix to hold (r, c), marks the slot, and returns its text.
  auto place = [&](size_t r, size_t c) -> std::string& {
    Grid& grid = tables.back();
    if (grid.size() <= r) grid.resize(r + 1);
    if (grid[r].size() <= c) grid[r].resize(c + 1);
    if (taken.size() <= r) taken.resize(r + 1);
    if (taken[r].size() <= c) taken[r].resize(c + 1);
    taken[r][c] = true;
    return grid[r][c];
  };
  auto isTaken = [&](size_t r, size_t c) { return r < taken.size() && c < taken[r].size() && taken[r][c]; };
  std::string* cell = nullptr;
  for (const Item& item : items) {
    if (IsBlock(item, EventKind::BeginBlock, BlockKind::Table)) {
      if (depth++ == 0) {
        tables.emplace_back();
        // taken starts over for each outermost table, since it holds positions within one grid.
        taken.clear();
        row = 0;
      }
    } else if (IsBlock(item, EventKind::EndBlock, BlockKind::Table)) {
      --depth;
    } else if (depth == 1 && IsBlock(item, EventKind::BeginBlock, BlockKind::Row)) {
      column = 0;
    } else if (depth == 1 && IsBlock(item, EventKind::EndBlock, BlockKind::Row)) {
      ++row;
    } else if (depth == 1 && IsBlock(item, EventKind::BeginBlock, BlockKind::Cell)) {
      while (isTaken(row, column)) ++column;
      // Spans below 1 count as 1, so every cell takes at least one slot.
      const size_t columns = size_t(std::max(1, item.event.colSpan)), rows = size_t(std::max(1, item.event.rowSpan));
      for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c) place(row + r, column + c);
      // The text of a spanning cell goes to its top-left slot; the other slots it covers stay "".
      cell = &place(row, column);
      // The next cell in the row starts after this one's columns, and is then moved past any slots
      // taken from rows above.
      column += columns;
      inCell = true;
    } else if (depth == 1 && IsBlock(item, EventKind::EndBlock, BlockKind::Cell)) {
      // Text inside a nested table also passes here while the outer cell is open, so it joins that
      // cell's text.
      inCell = false;
      *cell = Collapsed(*cell);
    } else if (inCell && item.kind == Item::Kind::Text && !item.layout) {
      *cell += item.text;
    } else if (inCell && item.kind == Item::Kind::Break) {
      *cell += ' ';
    }
  }
  // Rows or columns that no cell reached stay as empty strings.
  return tables;
}

// The tables on slides are tables, their cells where LibreOffice puts them.
TEST(SlideEvents, TablesAgreeWithReferenceByPosition) {
  // Tables are matched by position only, not by their order on the slides.
  SKIP_WITHOUT_CORPUS();
  size_t decks = 0;
  for (const Format& format : {Format{"ppt", ".ppt", ExtractPpt}, Format{"pptx", ".pptx", ExtractPptx},
                               Format{"odp", ".odp", ExtractOdp}}) {
    for (const fs::path& path : CorpusFiles(format.folder, format.extension)) {
      const auto reference = Reference(path);
      const Json* tables = reference ? reference->Get("tables") : nullptr;
      if (!tables || tables->items.empty()) continue;
      ++decks;
      const std::vector<Grid> ours = Tables(Extract(format.extract, path));
      size_t cells = 0, found = 0;
      // Each reference table is scored by the grid that matches the most of its non-empty cells at
      // the same row and column. The scores of all tables are summed and compared with the number
      // of non-empty reference cells, and nine in ten must match.
      for (const Json& table : tables->items) {
        size_t best = 0;
        for (const Grid& grid : ours) {
          size_t same = 0;
          for (size_t r = 0; r < table.items.size(); ++r)
            for (size_t c = 0; c < table.items[r].items.size(); ++c) {
              const std::string text = Collapsed(table.items[r].items[c].string);
              // Empty reference cells count neither as found nor toward cells, so the empty slots
              // of spans do not change the ratio.
              if (!text.empty() && r < grid.size() && c < grid[r].size() && grid[r][c] == text) ++same;
            }
          best = std::max(best, same);
        }
        for (const Json& row : table.items)
          for (const Json& cell : row.items) cells += Collapsed(cell.string).empty() ? 0 : 1;
        found += best;
      }
      // For example, 20 non-empty reference cells need at least 18 found.
      EXPECT_GE(found * 10, cells * 9) << path.filename() << ": " << found << " of " << cells << " cells";
    }
  }
  if (decks == 0) GTEST_SKIP() << "no presentations with tables in their references";
}

}  // namespace
