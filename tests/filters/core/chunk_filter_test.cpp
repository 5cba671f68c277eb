/*
 * Tests ChunkFilter and the filter registry through filters registered under test extensions.
 * ScriptedFilter replays the global gScript, RtfStandIn takes the "rtf" type, and EventsFilter
 * emits structure events around its text. Each test writes a temporary file, opens it with
 * LoadIFilter, then drives Init, GetChunk and GetText as an IFilter client, or calls Stream into
 * the Log receiver. gScript is shared by every test in the process and is read by Parse, so each
 * test sets it before the filter parses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"

namespace {
// Emits the chunks it was given, then ends with `endCode`.
struct Script {
  // Chunks emitted in order, each with its break type and text.
  std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> chunks;
  // Returned from Parse after all chunks have been emitted.
  HRESULT parseCode = S_OK;
};
Script gScript;

class ScriptedFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    for (const auto& [brk, text] : gScript.chunks) sink.Chunk(brk, text);
    return gScript.parseCode;
  }
};
FilterBase* CreateScripted() { return new ScriptedFilter; }
// Registered for type "qmtest"; the registry test shows that ".QMTEST" matches it too.
QM_REGISTER_FILTER(u"qmtest", CreateScripted);

// Stands for the RTF filter: says which filter read the document.
class RtfStandIn : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    sink.Chunk(CHUNK_EOP, u"read as rtf");
    return S_FALSE;
  }
};
FilterBase* CreateRtfStandIn() { return new RtfStandIn; }
QM_REGISTER_FILTER(u"rtf", CreateRtfStandIn);

// Text with structure around it, as a converted filter writes it.
class EventsFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    sink.Metadata("title", "T");
    sink.BeginBlock(stream::BlockKind::Heading, 2);
    sink.Chunk(CHUNK_EOP, u"Head");
    sink.EndBlock(stream::BlockKind::Heading);
    sink.BeginBlock(stream::BlockKind::Table);
    sink.BeginBlock(stream::BlockKind::Row);
    sink.BeginCell();
    sink.Begin(CHUNK_EOP);
    sink.Append(u"a");
    sink.EndBlock(stream::BlockKind::Cell);
    sink.BeginLayout();
    sink.Append(u"\t");
    sink.EndLayout();
    // The column span of 2 reaches the receiver as colSpan, which Log writes as "<cellx2".
    sink.BeginCell(2, 1);
    sink.AppendUtf8("b\xC3\xA9");
    sink.EndBlock(stream::BlockKind::Cell);
    sink.EndBlock(stream::BlockKind::Row);
    sink.EndBlock(stream::BlockKind::Table);
    sink.BeginSection(stream::SectionKind::Page, 2);
    return S_FALSE;
  }
};
FilterBase* CreateEvents() { return new EventsFilter; }
QM_REGISTER_FILTER(u"qmevents", CreateEvents);

// Creates /tmp/qm-core-<pid>.<ext> holding the content and deletes it on destruction. Two live
// instances with the same extension would share one path.
class TempFile {
 public:
  explicit TempFile(const char* ext, std::string_view content = "x") {
    path_ = "/tmp/qm-core-" + std::to_string(::getpid()) + "." + ext;
    WriteOutputFileNative(path_, content);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // LoadIFilter takes UTF-16 paths, so the native path is converted here.
  std::u16string Path() const { return PathFromNative(path_); }

 private:
  std::string path_;
};

// Loads a filter for the path and asks it for IFilter. The load's HRESULT goes to `code` when one
// is given, and the returned pointer stays empty if loading or QueryInterface fails.
ComPtr<IFilter> Open(const std::u16string& path, HRESULT* code = nullptr) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = LoadIFilter(path.c_str(), nullptr, unknown.PutVoid());
  if (code) *code = hr;
  ComPtr<IFilter> filter;
  if (SUCCEEDED(hr)) unknown->QueryInterface(IID_IFilter, filter.PutVoid());
  return filter;
}

// An unknown extension gives E_FAIL, and a missing file gives E_FILE_NOT_FOUND. A null path gives
// E_INVALIDARG and clears the out pointer, which is preset to 1 to prove that it is written.
// FilterTypeOfPath lowercases what follows the last dot of the last path component, so "/a.b/c"
// has none.
TEST(Registry, PicksByExtensionInAnyCaseAndNamesFailures) {
  TempFile upper("QMTEST");
  HRESULT hr;
  EXPECT_TRUE(Open(upper.Path(), &hr)) << std::hex << hr;

  TempFile unknown("nofilter");
  Open(unknown.Path(), &hr);
  EXPECT_EQ(hr, E_FAIL);
  Open(u"/tmp/does-not-exist.qmtest", &hr);
  EXPECT_EQ(hr, E_FILE_NOT_FOUND);
  Open(u"/tmp.qmtest", &hr);  // a directory-like path that is no regular file
  EXPECT_TRUE(hr == E_FILE_NOT_FOUND || hr == FILTER_E_ACCESS);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(LoadIFilter(nullptr, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(LoadIFilter(u"x.qmtest", nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(FilterTypeOfPath(u"/a.b/c"), u"");
  EXPECT_EQ(FilterTypeOfPath(u"/a/report.Final.DOC"), u"doc");
}

// longText is 2500 units with a surrogate pair at 1023 and 1024. Read with a 1024-unit buffer, its
// first piece is cut to 1023 units so the pair stays whole. The third chunk is built with an
// explicit length 4 so its embedded NUL is kept; the filter drops it, leaving "nul".
TEST(ChunkFilter, ServesChunksInPiecesAndEndsWithTheParseCode) {
  TempFile file("qmtest");
  std::u16string longText(2500, u'a');
  longText[1023] = char16_t(0xD83D);  // a pair straddling the first piece boundary
  longText[1024] = char16_t(0xDE00);
  // Because the script produces text before failing, Init still succeeds and the parse code shows
  // up as the final GetChunk result.
  gScript = {{{CHUNK_EOP, u"first"}, {CHUNK_EOW, longText}, {CHUNK_NO_BREAK, std::u16string(u"n\0ul", 4)}},
             FILTER_E_EMBEDDING_UNAVAILABLE};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  uint32_t flags = 99;
  ASSERT_EQ(filter->Init(605, 0, nullptr, &flags), S_OK);

  std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> seen;
  std::vector<uint32_t> pieceSizes;
  HRESULT end;
  for (;;) {
    STAT_CHUNK stat;
    end = filter->GetChunk(&stat);
    if (FAILED(end)) break;
    EXPECT_EQ(stat.flags, CHUNK_TEXT);
    std::u16string text;
    for (;;) {
      // One unit more than the count passed, zeroed, so a piece can never run past the buffer.
      char16_t buffer[1025] = {};
      uint32_t count = 1024;
      const HRESULT hr = filter->GetText(&count, buffer);
      // A chunk's text may end either with FILTER_S_LAST_TEXT on its last piece or with
      // FILTER_E_NO_MORE_TEXT afterwards, so both are handled.
      if (hr == FILTER_E_NO_MORE_TEXT) break;
      ASSERT_TRUE(SUCCEEDED(hr));
      pieceSizes.push_back(count);
      text.append(buffer, count);
      if (hr == FILTER_S_LAST_TEXT) break;
    }
    seen.emplace_back(stat.breakType, text);
  }
  EXPECT_EQ(end, FILTER_E_EMBEDDING_UNAVAILABLE);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(CHUNK_EOP, std::u16string(u"first")));
  EXPECT_EQ(seen[1].second, longText);
  // Entry 0 is "first"; entry 1 is the long chunk's first piece.
  EXPECT_EQ(pieceSizes[1], 1023u);  // shortened so the pair is not split
  EXPECT_EQ(seen[2].second, u"nul");  // NULs dropped
}

// What a renderer is handed, as one line.
class Log final : public StreamReceiver {
 public:
  // Writes "C" followed by the numeric break type; the expected line shows CHUNK_EOP as C3.
  bool Chunk(CHUNK_BREAKTYPE breakType) override { return Add("C" + std::to_string(breakType)); }
  bool Text(std::string_view utf8) override { return Add("'" + std::string(utf8) + "'"); }
  bool Event(const stream::Event& e) override {
    switch (e.kind) {
      case stream::EventKind::BeginBlock:
        // The level is added when it is nonzero, and the span as "x<n>" when it is above 1.
        return Add("<" + std::string(stream::BlockKindName(e.block)) + (e.level ? std::to_string(e.level) : "") +
                   (e.colSpan > 1 ? "x" + std::to_string(e.colSpan) : ""));
      case stream::EventKind::EndBlock: return Add("/" + std::string(stream::BlockKindName(e.block)));
      case stream::EventKind::BeginSection:
        return Add("[" + std::string(stream::SectionKindName(e.section)) + std::to_string(e.number));
      case stream::EventKind::Metadata: return Add(e.name + "=" + e.text);
      case stream::EventKind::BeginLayout: return Add("{");
      case stream::EventKind::EndLayout: return Add("}");
      default: return Add("?");
    }
  }
  std::string line;

 private:
  // Always returns true; entries are separated by one blank.
  bool Add(const std::string& s) {
    line += (line.empty() ? "" : " ") + s;
    return true;
  }
};

TEST(ChunkFilter, EventsRideWithTheTextAndLeaveTheChunksAlone) {
  TempFile file("qmevents");
  auto streamed = Open(file.Path());
  ASSERT_TRUE(streamed);
  ASSERT_EQ(streamed->Init(0, 0, nullptr, nullptr), S_OK);
  Log log;
  // Stream is called through a ChunkFilter pointer, which relies on the .qmevents file opening an
  // EventsFilter.
  EXPECT_EQ(static_cast<ChunkFilter*>(streamed.get())->Stream(log), S_OK);
  EXPECT_EQ(log.line,
            "C3 title=T <heading2 'Head' /heading <table <row <cell C3 'a' /cell { '\t' } <cellx2 'b\xC3\xA9' /cell "
            "/row /table [page2");

  // The IFilter view of the same document: two chunks, no trace of events.
  auto chunked = Open(file.Path());
  // A second Open parses the file again in a separate filter object.
  ASSERT_EQ(chunked->Init(0, 0, nullptr, nullptr), S_OK);
  std::vector<std::u16string> texts;
  STAT_CHUNK stat;
  while (SUCCEEDED(chunked->GetChunk(&stat))) {
    char16_t buffer[64] = {};
    uint32_t count = 63;
    chunked->GetText(&count, buffer);
    texts.emplace_back(buffer, count);
  }
  // The layout tab joins the two cell texts into a single chunk.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Head", u"a\tb\u00E9"}));
}

// An RTF signature at the start, or after a UTF-8 BOM and CRLF, selects the rtf filter whatever
// the extension. A "%PDF" start and an RTF signature later in the file both leave the named qmtest
// filter in charge.
TEST(Registry, ContentDecidesOverTheNameWhereAFilterReadsIt) {
  struct Case {
    const char* ext;
    std::string_view content;
    const char16_t* text;
  };
  const Case cases[] = {
      {"qmtest", "{\\rtf1 x}", u"read as rtf"},       // RTF under another name
      {"qmtest", "\xEF\xBB\xBF\r\n{\\rtf1 x}", u"read as rtf"},
      {"qmtest", "%PDF-1.4", nullptr},                // no PDF filter here: the name holds
      {"qmtest", "x {\\rtf1", nullptr},
  };
  for (const Case& c : cases) {
    // Reset on each pass, so the named filter's answer is known whichever case runs first.
    gScript = {{{CHUNK_EOP, u"read as named"}}, S_FALSE};
    TempFile file(c.ext, c.content);
    auto filter = Open(file.Path());
    ASSERT_TRUE(filter) << c.content;
    ASSERT_EQ(filter->Init(0, 0, nullptr, nullptr), S_OK);
    STAT_CHUNK stat;
    ASSERT_EQ(filter->GetChunk(&stat), S_OK);
    char16_t buffer[64] = {};
    uint32_t count = 63;
    filter->GetText(&count, buffer);
    EXPECT_EQ(std::u16string(buffer, count), c.text ? c.text : u"read as named") << c.content;
  }
}

// A failing parse with no text fails Init with the parse code. An empty successful parse
// initializes fine, then reports no chunks and no text.
TEST(ChunkFilter, FailureWithNoTextFailsInit) {
  TempFile file("qmtest");
  gScript = {{}, FILTER_E_PASSWORD};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->Init(0, 0, nullptr, nullptr), FILTER_E_PASSWORD);
  gScript = {{}, S_OK};
  auto empty = Open(file.Path());
  ASSERT_EQ(empty->Init(0, 0, nullptr, nullptr), S_OK);
  STAT_CHUNK stat;
  EXPECT_EQ(empty->GetChunk(&stat), FILTER_E_END_OF_CHUNKS);
  uint32_t count = 10;
  char16_t buffer[10];
  EXPECT_EQ(empty->GetText(&count, buffer), FILTER_E_NO_MORE_TEXT);
}

TEST(ChunkFilter, QueryInterfaceAndReferenceCounting) {
  TempFile file("qmtest");
  gScript = {};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  void* other = nullptr;
  // An unknown GUID gives E_NOINTERFACE and sets the out pointer to null.
  EXPECT_EQ(filter->QueryInterface(GUID{1, 2, 3, {}}, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // QueryInterface added a reference, so releasing it leaves the one that `filter` holds.
  EXPECT_EQ(unknown->Release(), 1u);
}
}  // namespace
