#include "loader/extract.h"

#include <string>
#include <string_view>

#include "filters/filters.h"
#include "platform/winapi/com.h"

namespace {

// IFILTER_INIT_CANON_PARAGRAPHS | CANON_HYPHENS | CANON_SPACES |
// APPLY_INDEX_ATTRIBUTES | INDEXING_ONLY | FILTER_OWNED_VALUE_OK = 605.
constexpr uint32_t kInitFlags = IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                                IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                                IFILTER_INIT_INDEXING_ONLY | IFILTER_INIT_FILTER_OWNED_VALUE_OK;
static_assert(kInitFlags == 605);

// The text is handed to the caller once, at the end, holding what a delivery
// after every completed text chunk would hold at that moment: this keeps a
// document of many chunks linear instead of copying the whole text per chunk.
class Gathered final : public TextSink {
 public:
  explicit Gathered(int32_t maxChars) : maxChars_(maxChars) {}

  SinkAnswer Put(std::u16string_view piece) override {
    text_.append(piece);
    if (!OverLimit()) return SinkAnswer::Continue;
    MarkDelivery();  // the piece that passed the limit is delivered with the rest
    return SinkAnswer::Stop;
  }
  void ChunkDone() override { MarkDelivery(); }

  bool OverLimit() const { return maxChars_ != 0 && int64_t(text_.size()) > int64_t(maxChars_); }

  // Stores the last delivery in the caller's variable; false when the string
  // cannot be allocated.
  bool Deliver(BSTR* text) const {
    if (!delivered_) return true;
    BSTR copy = SysAllocStringLen(text_.data(), uint32_t(deliveredChars_));
    if (!copy) return false;
    *text = copy;
    return true;
  }

 private:
  void MarkDelivery() {
    delivered_ = true;
    deliveredChars_ = text_.size();
  }

  int32_t maxChars_;
  std::u16string text_;
  bool delivered_ = false;     // a text chunk has been completed (or the limit passed)
  size_t deliveredChars_ = 0;  // length of the text at that moment
};

HRESULT RunChunks(IFilter* filter, Gathered& gathered) {
  // A negative limit is passed before anything is read.
  if (gathered.OverLimit()) return S_FALSE;
  const JoinResult joined = JoinChunks(*filter, gathered);
  if (joined.stopped) return S_FALSE;
  return joined.code;  // S_OK, or a failure after the chunks completed before it
}

}  // namespace

HRESULT ExtractDocText(BSTR path, int32_t maxChars, BSTR* text) {
  if (!path) return E_POINTER;
  if (SysStringLen(path) == 0) return E_INVALIDARG;
  if (!text) return E_POINTER;
  SysFreeString(*text);
  *text = nullptr;

  Gathered gathered(maxChars);
  try {
    ComPtr<IUnknown> unknown;
    if (const HRESULT hr = LoadIFilter(path, nullptr, unknown.PutVoid()); FAILED(hr)) return hr;
    if (!unknown) return E_FAIL;
    ComPtr<IFilter> filter;  // declared after `unknown`, so released first
    if (FAILED(unknown->QueryInterface(IID_IFilter, filter.PutVoid())) || !filter) return E_FAIL;
    uint32_t returnedFlags = 0;
    if (const HRESULT hr = filter->Init(kInitFlags, 0, nullptr, &returnedFlags); FAILED(hr)) return hr;
    const HRESULT result = RunChunks(filter.get(), gathered);
    if (!gathered.Deliver(text)) return E_FAIL;
    return result;
  } catch (...) {
    // Out of memory (or a filter that threw): the caller keeps what the last
    // completed delivery held, if that copy can still be made.
    try {
      gathered.Deliver(text);
    } catch (...) {
    }
    return E_FAIL;
  }
}

HRESULT ExtractInApartment(BSTR callerPath, BSTR* text) {
  BSTR path = SysAllocString(callerPath);
  const HRESULT co = CoInitialize(nullptr);
  const HRESULT result = ExtractDocText(path, MaxDocChars, text);
  if (SUCCEEDED(co)) CoUninitialize();
  SysFreeString(path);
  return result;
}
