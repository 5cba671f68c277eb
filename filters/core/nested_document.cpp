#include "filters/core/nested_document.h"

#include <algorithm>
#include <vector>

#include "filters/core/registry.h"
#include "platform/core/memory_files.h"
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
// The nested text is cut at a multiple of this many code units from the
// start of a chunk, as it was when read in pieces.
constexpr size_t kPieceChars = 1024;

// Copies a nested document's stream into the host's sink: its first chunk
// starts a new paragraph, a chunk is begun at its first text (so one
// without any leaves no empty line), the text is bounded, and what the
// nested document left open when it stopped early is closed.
class NestedReceiver final : public StreamReceiver {
 public:
  explicit NestedReceiver(ChunkSink& sink) : sink_(sink) {}

  bool Chunk(CHUNK_BREAKTYPE breakType) override {
    breakType_ = breakType;
    begun_ = false;
    chunkChars_ = 0;
    return true;
  }

  bool Text(std::string_view utf8) override {
    std::u16string text = Utf8ToUtf16(utf8);
    if (chars_ + text.size() > kMaxNestedDocumentChars) {
      const size_t fits = (chunkChars_ + (kMaxNestedDocumentChars - chars_)) / kPieceChars * kPieceChars;
      text.resize(fits > chunkChars_ ? std::min(text.size(), fits - chunkChars_) : 0);
      stop = S_FALSE;
    }
    if (!text.empty() && !begun_) {
      sink_.Begin(first_ ? CHUNK_EOP : breakType_);
      begun_ = true;
      first_ = false;
    }
    chars_ += text.size();
    chunkChars_ += text.size();
    sink_.Append(text);
    if (sink_.Full()) stop = E_OUTOFMEMORY;
    return stop == S_OK;
  }

  bool Event(const stream::Event& event) override {
    using stream::EventKind;
    switch (event.kind) {
      case EventKind::BeginBlock:
      case EventKind::BeginSection:
      case EventKind::BeginLink:
      case EventKind::BeginLayout: open_.push_back(event); break;
      case EventKind::EndBlock:
      case EventKind::EndSection:
      case EventKind::EndLink:
      case EventKind::EndLayout:
        if (!open_.empty()) open_.pop_back();
        break;
      case EventKind::Image:
      case EventKind::Metadata: break;
    }
    sink_.Event(event);
    return true;
  }

  // Ends what is still open, innermost first.
  void CloseOpen() {
    using stream::EventKind;
    for (; !open_.empty(); open_.pop_back()) {
      stream::Event end = open_.back();
      switch (end.kind) {
        case EventKind::BeginBlock: end.kind = EventKind::EndBlock; break;
        case EventKind::BeginSection: end.kind = EventKind::EndSection; break;
        case EventKind::BeginLink: end.kind = EventKind::EndLink; break;
        default: end.kind = EventKind::EndLayout; break;
      }
      sink_.Event(std::move(end));
    }
  }

  HRESULT stop = S_OK;  // S_FALSE: cut at the bound; E_OUTOFMEMORY: the host's sink is full

 private:
  ChunkSink& sink_;
  std::vector<stream::Event> open_;
  size_t chars_ = 0;
  size_t chunkChars_ = 0;
  CHUNK_BREAKTYPE breakType_ = CHUNK_EOP;
  bool begun_ = false;
  bool first_ = true;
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
  // Every registered filter is a chunk filter; its stream carries the
  // nested document's structure along with the text.
  auto* chunks = dynamic_cast<ChunkFilter*>(filter.get());
  if (!chunks) return FILTER_E_EMBEDDING_UNAVAILABLE;
  uint32_t flags = 0;
  if (const HRESULT hr = filter->Init(kNestedInitFlags, 0, nullptr, &flags); FAILED(hr)) return hr;
  NestedReceiver receiver(sink);
  const HRESULT hr = chunks->Stream(receiver);
  receiver.CloseOpen();
  if (receiver.stop != S_OK) return receiver.stop;
  return hr;
}
