// Renderers: a filter's stream (text and events, chunk_filter.h) turned into
// one of our outputs as it is read. Plain text is the bytes of our .txt files;
// Markdown and JSON keep the structure the filter reports. Each holds at most
// a bounded piece of the document (a paragraph, a few table rows), never the
// whole of it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/core/chunk_joiner.h"
#include "platform/core/output_format.h"

namespace render {

// Bounds both structured outputs keep.
// Text of one paragraph, heading or list item held before it is written;
// past it the text so far is written and the rest follows as the same block.
constexpr size_t kRenderMaxBlockBytes = size_t(1) << 20;
// Text of one table cell; the rest of a longer cell is left out with "…".
constexpr size_t kRenderMaxCellBytes = size_t(256) << 10;
// Rows of one table; the rows past it are left out and a note says how many.
constexpr uint64_t kRenderMaxTableRows = 100000;
// Blocks and sections open at once; deeper ones are read as their text.
constexpr size_t kRenderMaxOpenBlocks = 256;
constexpr size_t kRenderMaxOpenSections = 64;

// What a renderer says about the document besides its stream.
struct DocumentInfo {
  std::string name;  // the source's file name (bytes, no folder)
  std::string type;  // the type it was read as: an extension, lower case
};

// How the reading ended, for the outputs that record it (JSON), in the
// words of the batch report.
struct RenderEnd {
  std::string_view status = "converted";  // "converted", "partial"
  std::string_view reason;                // "" (none), "damaged", "too-large", ...
  HRESULT code = S_OK;                    // the filter's code
};

class DocumentRenderer : public StreamReceiver {
 public:
  // Writes what closes the output (for JSON the outcome fields) and hands
  // the rest of the bytes to the sink. False when the sink stopped.
  virtual bool Finish(const RenderEnd& end) = 0;
  // The sink asked to stop: no more bytes are written.
  virtual bool Stopped() const = 0;
};

std::unique_ptr<DocumentRenderer> MakeRenderer(OutputFormat format, Utf8Sink& out, const DocumentInfo& info);

// Reads an initialised filter's stream through `renderer` (without Finish).
// The code of ChunkFilter::Stream; E_NOINTERFACE for a filter that has no
// stream.
HRESULT RenderFilter(IFilter& filter, DocumentRenderer& renderer);

}  // namespace render
