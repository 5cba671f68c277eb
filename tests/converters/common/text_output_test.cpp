/*
 * Tests how filter chunks are joined into UTF-8 text with CR LF line ends, the streaming form of
 * that joining, and the exit codes drawn from its results. A test filter registered for the type
 * qmlist replays the chunks in gChunks and then returns gEnd. Each test therefore sets both before
 * OpenList makes a filter over a throwaway file.
 */
#include "converters/common/text_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"

namespace {
// Shared with ListFilter; each test assigns them before any filter is opened.
std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> gChunks;
HRESULT gEnd = S_OK;

class ListFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    for (const auto& [brk, text] : gChunks) sink.Chunk(brk, text);
    // The source bytes are never read; the replayed chunks and gEnd are the whole result.
    return gEnd;
  }
};
FilterBase* CreateList() { return new ListFilter; }
QM_REGISTER_FILTER(u"qmlist", CreateList);

ComPtr<IFilter> OpenList() {
  // The process id in the name keeps parallel runs apart; the file is removed once the filter is
  // made, before Init.
  const std::string native = "/tmp/qm-drain-" + std::to_string(::getpid()) + ".qmlist";
  WriteOutputFileNative(native, "x");
  ComPtr<IFilter> filter;
  EXPECT_EQ(CreateFilterForType(u"qmlist", PathFromNative(native).c_str(), filter.Put()), S_OK);
  std::remove(native.c_str());
  EXPECT_EQ(filter->Init(0, 0, nullptr, nullptr), S_OK);
  return filter;
}

std::string Drain(DrainResult* result = nullptr, uint64_t max = kMaxOutputBytes) {
  ComPtr<IFilter> filter = OpenList();
  std::string out;
  DrainResult r = DrainFilterText(filter.get(), out, max);
  if (result) *result = r;
  return out;
}

TEST(DrainFilterText, JoinsByBreakTypeWithCrLf) {
  // Each chunk's break type joins it to the text before it. EOP, EOS and EOC give CR LF, EOW a
  // space and NO_BREAK nothing, so "word" and "s" make "words". A bare LF inside text becomes CR
  // LF, é becomes C3 A9, and the first chunk has nothing before it.
  gChunks = {{CHUNK_EOP, u"Title"},  {CHUNK_EOP, u"line\none"}, {CHUNK_EOW, u"word"},
             {CHUNK_NO_BREAK, u"s"}, {CHUNK_EOS, u"caf\u00E9"},  {CHUNK_EOC, u"end\r\n"}};
  gEnd = S_OK;
  DrainResult result;
  EXPECT_EQ(Drain(&result), "Title\r\nline\r\none words\r\ncaf\xC3\xA9\r\nend\r\n");
  EXPECT_EQ(result.code, S_OK);
}

TEST(DrainFilterText, KeepsTextBeforeAFailureAndStopsAtTheBound) {
  gChunks = {{CHUNK_EOP, u"before"}};
  gEnd = FILTER_E_UNKNOWNFORMAT;
  DrainResult result;
  EXPECT_EQ(Drain(&result), "before");
  EXPECT_EQ(result.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(ExitCodeForFilterFailure(result.code), kExitCannotOpenSource);
  EXPECT_EQ(ExitCodeForFilterFailure(FILTER_E_PASSWORD), kExitNotPermitted);
  EXPECT_EQ(ExitCodeForFilterFailure(E_MODULE_NOT_FOUND), kExitOther);

  // One 100-character chunk against a 50-byte bound sets tooLarge.
  gChunks = {{CHUNK_EOP, std::u16string(100, u'x')}, {CHUNK_EOP, u"more"}};
  gEnd = S_OK;
  Drain(&result, 50);
  EXPECT_TRUE(result.tooLarge);
}

// The streaming form writes what the gathering form gathers, and commits the
// text before a failure or the bound.
TEST(StreamFilterText, WritesWhatTheJoinerGivesAsItGoes) {
  const std::string target = "/tmp/qm-stream-" + std::to_string(::getpid()) + ".txt";
  const struct {
    const char* name;
    std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> chunks;
    HRESULT end;
    uint64_t max;
    std::string text;
    bool tooLarge;
  } cases[] = {
      {"whole", {{CHUNK_EOP, u"one"}, {CHUNK_EOW, u"two\n"}, {CHUNK_EOP, u"\u00E9"}}, S_OK, kMaxOutputBytes,
       "one two\r\n\r\n\xC3\xA9", false},
      {"damaged after text", {{CHUNK_EOP, u"before"}}, FILTER_E_UNKNOWNFORMAT, kMaxOutputBytes, "before", false},
      {"out of memory after text", {{CHUNK_EOP, u"before"}}, E_OUTOFMEMORY, kMaxOutputBytes, "before", false},
      {"past the bound", {{CHUNK_EOP, std::u16string(100, u'x')}, {CHUNK_EOP, u"more"}}, S_OK, 50,
       std::string(100, 'x'), true},
      {"no text", {}, S_OK, kMaxOutputBytes, "", false},
  };
  // The 100-x case shows the bound is checked between chunks: the whole first chunk is kept and
  // "more" is dropped.
  for (const auto& c : cases) {
    gChunks = c.chunks;
    gEnd = c.end;
    // Filling the target with "old" first shows that each case replaces it, down to an empty file
    // when there is no text.
    WriteOutputFileNative(target, "old");
    ComPtr<IFilter> filter = OpenList();
    const StreamedText r = StreamFilterText(filter.get(), PathFromNative(target), c.max);
    EXPECT_TRUE(r.written) << c.name;
    EXPECT_FALSE(r.writeFailed) << c.name;
    EXPECT_EQ(r.code, c.end) << c.name;
    EXPECT_EQ(r.tooLarge, c.tooLarge) << c.name;
    EXPECT_EQ(ReadWholeFile(PathFromNative(target), 1 << 20).bytes, c.text) << c.name;
  }
  std::remove(target.c_str());

  // A target that cannot be written is reported and left as it was.
  gChunks = {{CHUNK_EOP, u"text"}};
  gEnd = S_OK;
  ComPtr<IFilter> filter = OpenList();
  // /tmp is a directory, so it cannot be opened as the target.
  const StreamedText r = StreamFilterText(filter.get(), u"/tmp", kMaxOutputBytes);
  EXPECT_TRUE(r.writeFailed);
  EXPECT_FALSE(r.written);
  EXPECT_TRUE(IsDirectory(u"/tmp"));
}

// Text written before any failure is partial (4), never another code; a
// failure before any text keeps its own.
TEST(ExitCodeForStreamedText, PartialWheneverTextWasWritten) {
  // The cases give StreamedText as {code, tooLarge, written, writeFailed}: the past-the-bound case
  // sets the second field, and the unwritable target sets the fourth.
  const struct {
    const char* name;
    StreamedText streamed;
    int exit;
  } cases[] = {
      {"complete", {S_OK, false, true, false}, kExitOk},
      {"damaged after text", {E_FAIL, false, true, false}, kExitPartial},
      {"out of memory after text", {E_OUTOFMEMORY, false, true, false}, kExitPartial},
      {"a password asked after text", {FILTER_E_PASSWORD, false, true, false}, kExitPartial},
      {"past the output bound", {S_OK, true, true, false}, kExitPartial},
      {"nothing readable", {FILTER_E_UNKNOWNFORMAT, false, false, false}, kExitCannotOpenSource},
      {"out of memory before text", {E_OUTOFMEMORY, false, false, false}, kExitOther},
      {"encrypted", {FILTER_E_PASSWORD, false, false, false}, kExitNotPermitted},
      {"target not writable", {S_OK, false, false, true}, kExitCannotWriteTarget},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitCodeForStreamedText(c.streamed), c.exit) << c.name;
}
}  // namespace
