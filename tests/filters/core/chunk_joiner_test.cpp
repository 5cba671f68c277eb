/*
 * Tests JoinChunks and Utf8TextSink. PiecesFilter replays chunks given as lists of text pieces
 * through the FilterBase calls. JoinChunks reads them into a TextSink; Recorder keeps the text and
 * the length at each chunk's end, and can ask for a stop. Bytes collects what Utf8TextSink writes,
 * to check line-end and surrogate handling across separate Put calls.
 */
#include "filters/core/chunk_joiner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays back chunks given as lists of pieces; each chunk's last piece comes
// with FILTER_S_LAST_TEXT unless `open` asks for FILTER_E_NO_MORE_TEXT after it.
class PiecesFilter final : public FilterBase {
 public:
  struct Chunk {
    CHUNK_BREAKTYPE breakType;
    std::vector<std::u16string> pieces;
    // A chunk whose flags are not CHUNK_TEXT stands for a value chunk, which the joiner skips.
    uint32_t flags = CHUNK_TEXT;
  };
  explicit PiecesFilter(std::vector<Chunk> chunks, HRESULT end = FILTER_E_END_OF_CHUNKS)
      : chunks_(std::move(chunks)), end_(end) {}

  HRESULT Load(std::shared_ptr<const ByteSource>) override { return S_OK; }
  HRESULT Init(uint32_t, uint32_t, const FULLPROPSPEC*, uint32_t*) override { return S_OK; }
  HRESULT GetChunk(STAT_CHUNK* stat) override {
    // chunk_ starts at size_t(-1), so the first increment wraps it to 0. Once the list is used up,
    // every call returns end_.
    if (++chunk_ >= chunks_.size()) return end_;
    stat->breakType = chunks_[chunk_].breakType;
    stat->flags = CHUNKSTATE(chunks_[chunk_].flags);
    piece_ = 0;
    return S_OK;
  }
  HRESULT GetText(uint32_t* count, char16_t* buffer) override {
    const auto& pieces = chunks_[chunk_].pieces;
    // A chunk with no pieces answers FILTER_E_NO_MORE_TEXT on its first GetText call.
    if (piece_ >= pieces.size()) return FILTER_E_NO_MORE_TEXT;
    const std::u16string& piece = pieces[piece_++];
    // Copies at most *count units into the caller's buffer.
    piece.copy(buffer, std::min<size_t>(piece.size(), *count));
    *count = uint32_t(piece.size());
    // The last piece of a chunk comes with FILTER_S_LAST_TEXT.
    return piece_ == pieces.size() ? FILTER_S_LAST_TEXT : S_OK;
  }

 private:
  std::vector<Chunk> chunks_;
  HRESULT end_;
  size_t chunk_ = size_t(-1);
  size_t piece_ = 0;
};

struct Recorder final : TextSink {
  std::u16string text;
  std::vector<size_t> chunkEnds;
  // The maximum value by default, so Put never asks to stop.
  size_t stopAfter = size_t(-1);  // code units
  SinkAnswer Put(std::u16string_view piece) override {
    // The joiner must never hand over an empty piece.
    EXPECT_FALSE(piece.empty());
    text.append(piece);
    return text.size() >= stopAfter ? SinkAnswer::Stop : SinkAnswer::Continue;
  }
  // Records the text length after each chunk, which shows where every separator went.
  void ChunkDone() override { chunkEnds.push_back(text.size()); }
};

struct Bytes final : Utf8Sink {
  std::string text;
  SinkAnswer Put(std::string_view utf8) override {
    text.append(utf8);
    return SinkAnswer::Continue;
  }
};

// The separator depends on the chunk's own break type and goes before its text: CRLF for EOP, EOC
// and EOS, a blank for EOW, nothing for NO_BREAK. Traced, the lengths are "Title" 5, then CRLF
// plus "paragraph" 16, " word" 21, "s" 22, the empty EOC's CRLF 24, and CRLF plus "end" 29. The
// value chunk adds no text and no end.
TEST(ChunkJoiner, SeparatorsGoBetweenTextChunksNeverBeforeTheFirst) {
  PiecesFilter filter({{CHUNK_EOP, {u"Title"}},
                       {CHUNK_EOP, {u"value"}, CHUNK_VALUE},
                       {CHUNK_EOP, {u"para", u"graph"}},
                       {CHUNK_EOW, {u"word"}},
                       {CHUNK_NO_BREAK, {u"s"}},
                       {CHUNK_EOC, {}},
                       {CHUNK_EOS, {u"end"}}});
  Recorder sink;
  const JoinResult result = JoinChunks(filter, sink);
  EXPECT_EQ(result.code, S_OK);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(sink.text, u"Title\r\nparagraph words\r\n\r\nend");
  EXPECT_EQ(sink.chunkEnds, (std::vector<size_t>{5, 16, 21, 22, 24, 29}));
}

TEST(ChunkJoiner, FailuresAndStopsEndTheReading) {
  {
    // A failing end code is passed on in result.code, and the text already read is kept.
    PiecesFilter filter({{CHUNK_EOP, {u"kept"}}}, FILTER_E_EMBEDDING_UNAVAILABLE);
    Recorder sink;
    EXPECT_EQ(JoinChunks(filter, sink).code, FILTER_E_EMBEDDING_UNAVAILABLE);
    EXPECT_EQ(sink.text, u"kept");
  }
  {
    PiecesFilter filter({{CHUNK_EOP, {u"abc", u"def"}}, {CHUNK_EOP, {u"never"}}});
    Recorder sink;
    // Put answers Stop once "abc" is in. JoinChunks then returns with stopped set and S_OK, reads
    // neither "def" nor the second chunk, and never calls ChunkDone.
    sink.stopAfter = 3;
    const JoinResult result = JoinChunks(filter, sink);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.code, S_OK);
    EXPECT_EQ(sink.text, u"abc");
    EXPECT_TRUE(sink.chunkEnds.empty());
  }
}

// A lone LF becomes CRLF, a CR before LF stays a single CRLF even across pieces, and a lone CR is
// left alone. A surrogate pair split between Put calls is joined into one four-byte character, and
// any unpaired surrogate becomes U+FFFD.
TEST(ChunkJoiner, Utf8SinkWritesCrLfAndKeepsSplitSurrogatePairsWhole) {
  const struct {
    const char* what;
    std::vector<std::u16string> pieces;
    std::string bytes;
  } rows[] = {
      {"lone LF", {u"a\nb"}, "a\r\nb"},
      {"CR LF stays", {u"a\r\nb"}, "a\r\nb"},
      {"CR LF split between pieces", {u"a\r", u"\nb"}, "a\r\nb"},
      {"lone CR stays", {u"a\rb"}, "a\rb"},
      {"two and three bytes", {u"caf\u00E9 \u20AC"}, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"pair in one piece", {u"\U0001F600"}, "\xF0\x9F\x98\x80"},
      {"pair split between pieces", {std::u16string(1, u'\xD83D'), std::u16string(1, u'\xDE00') + u"x"},
       "\xF0\x9F\x98\x80x"},
      {"high without partner before text", {u"a" + std::u16string(1, u'\xD83D'), u"b"}, "a\xEF\xBF\xBD" "b"},
      {"high without partner at the end", {u"a" + std::u16string(1, u'\xD83D')}, "a\xEF\xBF\xBD"},
      {"lone low", {std::u16string(1, u'\xDE00')}, "\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes;
    Utf8TextSink sink(bytes);
    // Put's answer is ignored here because Bytes always continues.
    for (const auto& piece : row.pieces) sink.Put(piece);
    // Needed for the trailing high surrogate row: only Finish writes the U+FFFD for it.
    sink.Finish();
    EXPECT_EQ(bytes.text, row.bytes);
  }
}

}  // namespace
