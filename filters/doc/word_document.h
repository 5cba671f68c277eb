// Text of a Word binary document (Word 97-2003, and Word 6.0/95), read from
// its compound file, emitted as chunks: main text, then footnotes, endnotes,
// text boxes, comments, headers and footers. The text is read piece by
// piece as it is asked for, so a large document is never held whole.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "platform/winapi/hresult.h"

// Largest document file we read.
constexpr size_t kMaxDocFileBytes = size_t(512) * 1024 * 1024;
// Most characters we take from one document, over all its parts.
constexpr size_t kMaxWordDocumentChars = size_t(64) * 1024 * 1024;
// Most pieces a piece table may hold; Word's fast saves stay far below it.
constexpr size_t kMaxPieces = size_t(1) << 20;
// Nesting of fields we track; deeper ones count as field code.
constexpr size_t kMaxFieldDepth = 64;

// Characters read from the document in one step, before the chunks made of
// them are handed on: what a reader holds is bounded by it.
constexpr size_t kDocStepChars = 32 * 1024;

class ByteSource;

// Reads one document in steps: Open checks it and reads its tables; each
// Step emits the chunks of the next stretch of text.
class WordDocumentReader {
 public:
  WordDocumentReader();
  ~WordDocumentReader();
  WordDocumentReader(const WordDocumentReader&) = delete;
  WordDocumentReader& operator=(const WordDocumentReader&) = delete;

  // `source` must outlive the reader. S_OK; FILTER_E_UNKNOWNFORMAT (not a
  // Word 6-2003 document); FILTER_E_PASSWORD (encrypted or obfuscated);
  // E_FILE_CORRUPT (damaged before any text); E_OUTOFMEMORY (too large).
  HRESULT Open(const ByteSource& source);
  // S_OK when more text follows, S_FALSE at the end; E_FILE_CORRUPT (damaged:
  // the text before the damage has been emitted) or E_OUTOFMEMORY (the sink
  // is full).
  HRESULT Step(ChunkSink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole document at once, from its bytes: the codes of Open, then of the
// last Step (S_OK at the end).
HRESULT ExtractWordDocument(std::string_view fileBytes, ChunkSink& sink);
