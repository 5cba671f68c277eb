#include "filters/core/nested_document.h"

#include <algorithm>

#include "filters/core/registry.h"
#include "platform/core/text.h"

namespace {
// Nested reading is synchronous on the host's thread: the nested filter is
// created, drained and released inside EmitNestedDocument.
thread_local int depth = 0;

struct DepthStep {
  DepthStep() { ++depth; }
  ~DepthStep() { --depth; }
};

constexpr uint32_t kNestedInitFlags = IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                                      IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                                      IFILTER_INIT_INDEXING_ONLY | IFILTER_INIT_FILTER_OWNED_VALUE_OK;
}  // namespace

int NestingDepth() { return depth; }

bool CanReadNested(std::u16string_view name) {
  if (depth >= kMaxNestingDepth) return false;
  const std::u16string type = FilterTypeOfPath(name);
  if (type.empty()) return false;
  const std::vector<std::u16string> types = RegisteredExtensions();
  return std::find(types.begin(), types.end(), type) != types.end();
}

namespace {
// The nested document's chunks into the host's sink: each chunk is begun at
// its first text, so a chunk without any leaves no empty line, and the first
// one starts a paragraph of the host. Events pass as they come.
class NestedForward final : public StreamReceiver {
 public:
  explicit NestedForward(ChunkSink& sink) : sink_(sink) {}
  bool Chunk(CHUNK_BREAKTYPE breakType) override {
    begun_ = false;
    break_ = first_ ? CHUNK_EOP : breakType;
    return true;
  }
  bool Text(std::string_view utf8) override {
    const std::u16string text = Utf8ToUtf16(utf8);
    if (chars_ + text.size() > kMaxNestedDocumentChars) {
      over_ = true;
      return false;
    }
    chars_ += text.size();
    if (!begun_) {
      sink_.Begin(break_);
      begun_ = true;
      first_ = false;
    }
    sink_.Append(text);
    return !sink_.Full();
  }
  bool Event(const stream::Event& event) override {
    sink_.Event(event);
    return !sink_.Full();
  }
  bool Over() const { return over_; }

 private:
  ChunkSink& sink_;
  size_t chars_ = 0;
  CHUNK_BREAKTYPE break_ = CHUNK_EOP;
  bool first_ = true;
  bool begun_ = false;
  bool over_ = false;
};
}  // namespace

HRESULT EmitNestedDocument(std::u16string_view name, std::string_view bytes, ChunkSink& sink) {
  if (!CanReadNested(name)) return FILTER_E_EMBEDDING_UNAVAILABLE;
  if (bytes.size() > kMaxNestedDocumentBytes) return E_OUTOFMEMORY;
  DepthStep step;
  IFilter* raw = nullptr;
  if (const HRESULT hr = CreateFilterForSource(FilterTypeOfPath(name), std::make_shared<MemorySource>(bytes), &raw);
      FAILED(hr))
    return hr;
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  if (const HRESULT hr = filter->Init(kNestedInitFlags, 0, nullptr, &flags); FAILED(hr)) return hr;
  auto* chunks = dynamic_cast<ChunkFilter*>(filter.get());
  if (!chunks) return FILTER_E_EMBEDDING_UNAVAILABLE;
  NestedForward forward(sink);
  const HRESULT hr = chunks->Stream(forward);
  if (sink.Full()) return E_OUTOFMEMORY;
  if (forward.Over()) return S_FALSE;
  return hr;
}
