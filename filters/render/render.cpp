#include "filters/render/render.h"

#include "filters/render/json_renderer.h"
#include "filters/render/markdown_renderer.h"
#include "filters/render/plain_renderer.h"

namespace render {
namespace {
struct FormatRow {
  OutputFormat format;
  std::string_view word;
  std::string_view extension;
};
constexpr FormatRow kFormats[] = {
    {OutputFormat::Text, "text", "txt"},
    {OutputFormat::Markdown, "markdown", "md"},
    {OutputFormat::Json, "json", "json"},
};
}  // namespace

std::string_view FormatWord(OutputFormat format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row.word;
  return "text";
}

std::optional<OutputFormat> ParseFormatWord(std::string_view word) {
  for (const FormatRow& row : kFormats)
    if (row.word == word) return row.format;
  return std::nullopt;
}

std::string_view TargetExtension(OutputFormat format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row.extension;
  return "txt";
}

std::unique_ptr<DocumentRenderer> MakeRenderer(OutputFormat format, Utf8Sink& out, const DocumentInfo& info) {
  switch (format) {
    case OutputFormat::Markdown: return std::make_unique<MarkdownRenderer>(out, info);
    case OutputFormat::Json: return std::make_unique<JsonRenderer>(out, info);
    case OutputFormat::Text: break;
  }
  return std::make_unique<PlainRenderer>(out);
}

HRESULT RenderFilter(IFilter& filter, DocumentRenderer& renderer) {
  auto* chunks = dynamic_cast<ChunkFilter*>(&filter);
  if (!chunks) return E_NOINTERFACE;
  return chunks->Stream(renderer);
}

}  // namespace render
