#include "filters/core/nested_document.h"

#include <algorithm>
#include <vector>

#include "filters/core/chunk_joiner.h"
#include "filters/core/registry.h"
#include "platform/core/text.h"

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

namespace {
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
    if (!TimeLeft()) stop = E_OUTOFMEMORY;
    return stop == S_OK;
  }

  bool Text(std::string_view utf8) override {
    std::u16string text = Utf8ToUtf16(utf8);
    if (chars_ + text.size() > kMaxNestedDocumentChars) {
      const size_t fits = (chunkChars_ + (kMaxNestedDocumentChars - chars_)) / kPieceChars * kPieceChars;
      text.resize(fits > chunkChars_ ? std::min(text.size(), fits - chunkChars_) : 0);
      stop = S_FALSE;
    }
    // The text of everything below one top-level document is bounded too.
    if (text.size() > kMaxDocumentNestedChars - budget.chars) {
      Spent();
      stop = E_OUTOFMEMORY;
      return false;
    }
    budget.chars += text.size();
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

  // S_FALSE: cut at the bound; E_OUTOFMEMORY: the host's sink is full, or
  // the top-level document's budget is spent.
  HRESULT stop = S_OK;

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

HRESULT EmitNestedDocument(std::u16string_view name, std::string_view bytes, ChunkSink& sink) {
  if (!CanReadNested(name)) return FILTER_E_EMBEDDING_UNAVAILABLE;
  if (bytes.size() > kMaxNestedDocumentBytes) return E_OUTOFMEMORY;
  if (!TakeNestedDocument() || !TakeNestedBytes(bytes.size())) return E_OUTOFMEMORY;
  DepthStep step;
  IFilter* raw = nullptr;
  if (const HRESULT hr = CreateFilterForSource(FilterTypeOfPath(name), std::make_shared<MemorySource>(bytes), &raw);
      FAILED(hr))
    return hr;
  ComPtr<IFilter> filter(raw);
  // Every registered filter is a chunk filter; its stream carries the
  // nested document's structure along with the text.
  auto* chunks = dynamic_cast<ChunkFilter*>(filter.get());
  if (!chunks) return FILTER_E_EMBEDDING_UNAVAILABLE;
  uint32_t flags = 0;
  if (!sink.KeepsEvents()) chunks->PlainTextOnly();
  if (const HRESULT hr = filter->Init(kLibraryInitFlags, 0, nullptr, &flags); FAILED(hr)) return hr;
  NestedReceiver receiver(sink);
  const HRESULT hr = chunks->Stream(receiver);
  receiver.CloseOpen();
  if (receiver.stop != S_OK) return receiver.stop;
  return hr;
}
