#include "filters/core/nested_document.h"

#include <algorithm>

#include "filters/core/registry.h"
#include "platform/core/memory_files.h"

namespace {
// Nested reading is synchronous on the host's thread: the nested filter is
// created, drained and released inside EmitNestedDocument.
thread_local int depth = 0;

// The budget of the top-level document being read on this thread.
struct DocumentBudget {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  size_t documents = 0;
  uint64_t bytes = 0;
  size_t chars = 0;
  bool exhausted = false;
};
thread_local DocumentBudget budget;

// Marks the budget spent; always false, for the callers' returns.
bool Spent() {
  budget.exhausted = true;
  return false;
}

bool TimeLeft() {
  return std::chrono::steady_clock::now() - budget.start < kMaxDocumentNestedTime || Spent();
}

struct DepthStep {
  DepthStep() { ++depth; }
  ~DepthStep() { --depth; }
};

constexpr uint32_t kNestedInitFlags = IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                                      IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                                      IFILTER_INIT_INDEXING_ONLY | IFILTER_INIT_FILTER_OWNED_VALUE_OK;
constexpr uint32_t kPieceChars = 1024;
}  // namespace

int NestingDepth() { return depth; }

namespace {
thread_local size_t topLevelSinks = 0;
}  // namespace

ChunkSink::TopLevelMark::TopLevelMark() {
  if (depth > 0) return;
  if (topLevelSinks++ == 0) BeginTopLevelDocument();
  counted = true;
}

ChunkSink::TopLevelMark::~TopLevelMark() {
  if (counted) --topLevelSinks;
}

void BeginTopLevelDocument() { budget = DocumentBudget(); }

bool NestedBudgetLeft() { return !budget.exhausted && TimeLeft(); }

bool NestedBudgetExhausted() { return budget.exhausted; }

bool TakeNestedDocument() {
  if (!NestedBudgetLeft()) return false;
  if (budget.documents >= kMaxDocumentNestedDocuments) return Spent();
  ++budget.documents;
  return true;
}

bool TakeNestedBytes(uint64_t bytes) {
  if (!NestedBudgetLeft()) return false;
  if (bytes > kMaxDocumentNestedBytes - budget.bytes) return Spent();
  budget.bytes += bytes;
  return true;
}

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
  if (!TakeNestedDocument() || !TakeNestedBytes(bytes.size())) return E_OUTOFMEMORY;
  DepthStep step;
  const MemoryFile file(bytes, name);
  IFilter* raw = nullptr;
  if (const HRESULT hr = CreateFilterForType(FilterTypeOfPath(name), file.Path().c_str(), &raw); FAILED(hr)) return hr;
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  if (const HRESULT hr = filter->Init(kNestedInitFlags, 0, nullptr, &flags); FAILED(hr)) return hr;

  size_t chars = 0;
  bool first = true;
  char16_t piece[kPieceChars + 1];
  for (;;) {
    STAT_CHUNK chunk{};
    const HRESULT hr = filter->GetChunk(&chunk);
    if (hr == FILTER_E_END_OF_CHUNKS) return S_OK;
    if (FAILED(hr)) return hr;
    if (!TimeLeft()) return E_OUTOFMEMORY;
    if (!(chunk.flags & CHUNK_TEXT)) continue;
    // The chunk is begun at its first text, so a chunk without any leaves
    // no empty line.
    bool begun = false;
    for (uint32_t empty = 0; empty < kMaxNestedEmptyPieces;) {
      std::fill(std::begin(piece), std::end(piece), u'\0');
      uint32_t count = kPieceChars;
      const HRESULT text = filter->GetText(&count, piece);
      const std::u16string_view got(piece);
      if (got.empty()) ++empty;
      else empty = 0;
      if (chars + got.size() > kMaxNestedDocumentChars) return S_FALSE;
      if (got.size() > kMaxDocumentNestedChars - budget.chars) return Spent(), E_OUTOFMEMORY;
      chars += got.size();
      budget.chars += got.size();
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
