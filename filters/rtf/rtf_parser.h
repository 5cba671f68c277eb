// Our RTF reader: walks the document's groups and control words once and
// emits its text into a ChunkSink, one CHUNK_EOP chunk per paragraph (table
// cells joined by tabs, a row per paragraph). Footnotes follow the body, then
// headers and footers, as in our other word-processor filters.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "filters/core/chunk_filter.h"

// Largest RTF document we read (bytes).
constexpr size_t kMaxRtfBytes = size_t(256) * 1024 * 1024;
// Deepest group nesting we accept. Real documents stay below a few dozen;
// a deeper one is refused rather than walked.
constexpr size_t kMaxRtfGroupDepth = 512;
// Letters of a control word that we compare; longer words are unknown ones.
constexpr size_t kMaxRtfControlWordLetters = 32;
// Characters a body paragraph gathers before they are handed to the sink as a
// chunk of their own, so that a document without paragraph marks cannot hold
// its whole text twice.
constexpr size_t kMaxRtfHeldChars = size_t(64) * 1024;

// How far into a file without the {\rtf header we look for control words
// that make it an RTF fragment, and how many known ones it takes.
constexpr size_t kRtfFragmentProbeBytes = 4096;
constexpr size_t kMinRtfFragmentControlWords = 2;
// The probe of a fragment must be text-like: at most one control byte (other
// than white space) in this many bytes, and at least this share of printable
// ASCII and white space.
constexpr size_t kRtfFragmentMaxControlShare = 200;
constexpr size_t kRtfFragmentMinPrintablePercent = 60;

enum class RtfInput {
  Document,            // only a document with the {\rtf header
  DocumentOrFragment,  // also groups and control words without it, which
                       // some writers put into files named .rtf
};

// Where the reader's bytes come from.
class RtfByteSource {
 public:
  virtual ~RtfByteSource() = default;
  // Up to `size` bytes into `buffer`: their count, 0 at the end, -1 when the
  // rest cannot be read.
  virtual long Read(char* buffer, size_t size) = 0;
  // Back to the first byte; false when the source cannot go back.
  virtual bool Rewind() { return false; }
};

// Text (code units) the RTF filter has read ahead before it hands it out.
constexpr size_t kRtfStepChars = size_t(64) * 1024;
// Bytes the reader asks its source for at a time.
constexpr size_t kRtfReadBytes = size_t(64) * 1024;

class RtfParser;

// Reads a document in steps, holding a window of its bytes rather than all
// of them, so a filter can hand out text as it goes. Notes and headers, which
// come out after the body, are read in later passes over the source rather
// than held: the source must be able to rewind for them.
class RtfReader {
 public:
  RtfReader(RtfByteSource& source, ChunkSink& sink, RtfInput input);
  ~RtfReader();
  RtfReader(const RtfReader&) = delete;
  RtfReader& operator=(const RtfReader&) = delete;
  // Reads on until the sink holds at least `heldChars` code units or the
  // document ends. S_OK: there is more (call again once the sink has been
  // drained); S_FALSE: the document is done; otherwise ParseRtf's failures,
  // with the text before the damage in the sink.
  HRESULT Continue(size_t heldChars);

 private:
  std::unique_ptr<RtfParser> parser_;
  RtfByteSource& source_;
  ChunkSink& sink_;
  RtfInput input_;
  bool started_ = false;
  // The body is read first; notes, then headers and footers, each in a pass
  // of its own over the same bytes when the body's pass met any.
  int pass_ = 0;
  bool needed_[3] = {};
  HRESULT outcome_ = S_FALSE;
};

// S_OK: the document was read to its closing brace (anything after it is
// ignored), or a fragment to its end. FILTER_E_UNKNOWNFORMAT: the bytes are
// neither RTF nor (when allowed) an RTF fragment, or groups nest deeper than
// kMaxRtfGroupDepth. E_FAIL: the document ends inside a group (truncated). On
// a failure the sink holds the text read before the damage.
HRESULT ParseRtf(std::string_view document, ChunkSink& sink, RtfInput input = RtfInput::Document);

// True when `document` starts as an RTF document (after an optional UTF-8
// byte-order mark and white space).
bool LooksLikeRtf(std::string_view document);
