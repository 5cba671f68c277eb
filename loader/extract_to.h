// Streaming a document's text: the same filter, chunks and joiner as
// ExtractDocText, without its BSTR and the limit that BSTR sets. Each piece
// goes to the caller's sink as it is read, so a document of any size costs
// the memory of one piece here; the caller bounds what it keeps or writes.
#pragma once
#include <string_view>

#include "filters/core/chunk_joiner.h"

struct ExtractToResult {
  // S_OK when the filter reached the end of its chunks (or the sink stopped
  // the reading); otherwise the code of LoadIFilter, Init, GetChunk or
  // GetText that ended it, as ExtractDocText returns them.
  HRESULT code = S_OK;
  bool stopped = false;  // the sink asked to stop
  bool anyText = false;  // a piece of text reached the sink
};

// Reads the document at `path` and puts its text into `sink`, inside a
// single-threaded apartment entered for the call (left only if entered).
ExtractToResult ExtractTo(std::u16string_view path, TextSink& sink);
