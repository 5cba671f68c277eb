#include "filters/core/nested_document.h"

#include <algorithm>

#include "filters/core/chunk_joiner.h"
#include "filters/core/registry.h"
#include "platform/core/memory_files.h"

namespace {
// Nested reading is synchronous on the host's thread: the nested filter is
// created, drained and released inside EmitNestedDocument.
thread_local int depth = 0;

struct DepthStep {
  DepthStep() { ++depth; }
  ~DepthStep() { --depth; }
};
}  // namespace

int NestingDepth() { return depth; }

bool CanReadNested(std::u16string_view name) {
  if (depth >= kMaxNestingDepth) return false;
  const std::u16string type = FilterTypeOfPath(name);
  if (type.empty()) return false;
  const std::vector<std::u16string> types = RegisteredExtensions();
  return std::find(types.begin(), types.end(), type) != types.end();
}

HRESULT EmitNestedDocument(std::u16string_view name, std::string_view bytes, ChunkSink& sink) {
  if (!CanReadNested(name)) return FILTER_E_EMBEDDING_UNAVAILABLE;
  if (bytes.size() > kMaxNestedDocumentBytes) return E_OUTOFMEMORY;
  DepthStep step;
  const MemoryFile file(bytes, name);
  IFilter* raw = nullptr;
  if (const HRESULT hr = CreateFilterForType(FilterTypeOfPath(name), file.Path().c_str(), &raw); FAILED(hr)) return hr;
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  if (const HRESULT hr = filter->Init(kLibraryInitFlags, 0, nullptr, &flags); FAILED(hr)) return hr;

  size_t chars = 0;
  bool first = true;
  char16_t piece[kJoinPieceChars + 1];
  for (;;) {
    STAT_CHUNK chunk{};
    const HRESULT hr = filter->GetChunk(&chunk);
    if (hr == FILTER_E_END_OF_CHUNKS) return S_OK;
    if (FAILED(hr)) return hr;
    if (!(chunk.flags & CHUNK_TEXT)) continue;
    // The chunk is begun at its first text, so a chunk without any leaves
    // no empty line.
    bool begun = false;
    for (uint32_t empty = 0; empty < kMaxEmptyPiecesInARow;) {
      std::fill(std::begin(piece), std::end(piece), u'\0');
      uint32_t count = kJoinPieceChars;
      const HRESULT text = filter->GetText(&count, piece);
      const std::u16string_view got(piece);
      if (got.empty()) ++empty;
      else empty = 0;
      if (chars + got.size() > kMaxNestedDocumentChars) return S_FALSE;
      chars += got.size();
      if (!got.empty() && !begun) {
        sink.Begin(first ? CHUNK_EOP : chunk.breakType);
        begun = true;
        first = false;
      }
      sink.Append(got);
      if (sink.Full()) return E_OUTOFMEMORY;
      if (text == FILTER_S_LAST_TEXT || text == FILTER_E_NO_MORE_TEXT) break;
      if (text == FILTER_E_NO_TEXT) return text;
      if (FAILED(text)) break;
    }
  }
}
