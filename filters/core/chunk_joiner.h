// The one way a filter's chunks become text, for the library and tco alike
// (xto reads no filter: it writes PDF pages as they come, each followed by a
// form feed): each text chunk's pieces in order, and between two text
// chunks the separator of the second one's break type (a space for a word
// break; CR LF for a sentence, paragraph or chapter break). Nothing is
// written before the first text chunk, so both outputs start with the text.
//
// The joiner pushes what it reads to a sink as it reads it: a caller can
// gather the text (the library) or stream it out (tco).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "filters/core/ifilter.h"

// Capacity offered to the filter for each piece of text.
constexpr uint32_t kJoinPieceChars = 1024;
// A filter that keeps answering "more text" without giving any is cut off
// after this many empty pieces in a row, so a broken filter cannot spin.
constexpr uint32_t kMaxEmptyPiecesInARow = 4096;

enum class SinkAnswer { Continue, Stop };

// Receives UTF-16 text from the joiner.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // A piece of text or a separator, never empty. Stop ends the reading:
  // after a piece at once, after a separator once the chunk's first piece
  // has been put (so a limit passed by a separator keeps the text after it).
  virtual SinkAnswer Put(std::u16string_view text) = 0;
  // The current text chunk is complete.
  virtual void ChunkDone() {}
};

struct JoinResult {
  // S_OK when the filter reported the end of its chunks; otherwise the
  // failure code (of GetChunk or GetText) that ended the reading. A chunk
  // that answers FILTER_E_NO_TEXT ends it with that code.
  HRESULT code = S_OK;
  bool stopped = false;  // the sink asked to stop (code is then S_OK)
};

// The separator written before a text chunk of this break type.
std::u16string_view ChunkSeparator(CHUNK_BREAKTYPE breakType);

// Reads an initialised filter's chunks to the end, or until the sink stops
// or the filter fails. Value chunks leave no trace. A piece is taken up to
// its first zero code unit: the count the filter reports is not trusted.
JoinResult JoinChunks(IFilter& filter, TextSink& sink);

// Receives UTF-8 bytes.
class Utf8Sink {
 public:
  virtual ~Utf8Sink() = default;
  virtual SinkAnswer Put(std::string_view utf8) = 0;
};

// Turns the joiner's UTF-16 into the bytes of our text files: UTF-8 with
// CR LF line ends (a lone LF becomes CR LF; CR LF stays). A surrogate pair
// split between two pieces is kept whole.
class Utf8TextSink final : public TextSink {
 public:
  explicit Utf8TextSink(Utf8Sink& out) : out_(out) {}
  SinkAnswer Put(std::u16string_view text) override;
  // Writes what the last piece left open (a high surrogate with no partner,
  // as U+FFFD). Call once, after the joiner is done.
  SinkAnswer Finish();

 private:
  Utf8Sink& out_;
  std::string buffer_;     // reused for each piece's bytes
  char16_t heldHigh_ = 0;  // a high surrogate that ended the last piece
  bool pendingCr_ = false; // the last byte written was a CR
};
