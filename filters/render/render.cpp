/*
 * Picks the renderer for an output format and runs a filter's stream through it; Text, like any
 * value the switch does not name, gets the plain renderer.
 */
#include "filters/render/render.h"

#include "filters/render/json_renderer.h"
#include "filters/render/markdown_renderer.h"
#include "filters/render/plain_renderer.h"

namespace render {
std::unique_ptr<DocumentRenderer> MakeRenderer(OutputFormat format, Utf8Sink& out, const DocumentInfo& info) {
  switch (format) {
    case OutputFormat::Markdown: return std::make_unique<MarkdownRenderer>(out, info);
    case OutputFormat::Json: return std::make_unique<JsonRenderer>(out, info);
    case OutputFormat::Text: break;
  }
  return std::make_unique<PlainRenderer>(out);
}

HRESULT RenderFilter(IFilter& filter, DocumentRenderer& renderer) {
  // Only a ChunkFilter has a stream; for any other IFilter the renderer receives nothing and the
  // caller gets E_NOINTERFACE.
  auto* chunks = dynamic_cast<ChunkFilter*>(&filter);
  if (!chunks) return E_NOINTERFACE;
  return chunks->Stream(renderer);
}

}  // namespace render
