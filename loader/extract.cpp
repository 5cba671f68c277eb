#include "loader/extract.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "filters/core/ifilter.h"
#include "filters/core/registry.h"
#include "platform/core/com.h"

namespace {

// IFILTER_INIT_CANON_PARAGRAPHS | CANON_HYPHENS | CANON_SPACES |
// APPLY_INDEX_ATTRIBUTES | INDEXING_ONLY | FILTER_OWNED_VALUE_OK = 605.
constexpr uint32_t kInitFlags = IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                                IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                                IFILTER_INIT_INDEXING_ONLY | IFILTER_INIT_FILTER_OWNED_VALUE_OK;
static_assert(kInitFlags == 605);

std::u16string_view SeparatorFor(CHUNK_BREAKTYPE breakType) {
  switch (breakType) {
    case CHUNK_EOW:
      return u" ";
    case CHUNK_EOS:
    case CHUNK_EOP:
    case CHUNK_EOC:
      return u"\r\n";
    default:
      return {};
  }
}

// The text is handed to the caller once, at the end, holding what a delivery
// after every completed text chunk would hold at that moment: this keeps a
// document of many chunks linear instead of copying the whole text per chunk.
struct Gathered {
  std::u16string text;
  bool delivered = false;    // a text chunk has been completed (or the limit passed)
  size_t deliveredChars = 0;  // length of the text at that moment

  void MarkDelivery() {
    delivered = true;
    deliveredChars = text.size();
  }
  bool OverLimit(int32_t maxChars) const {
    return maxChars != 0 && int64_t(text.size()) > int64_t(maxChars);
  }
};

// Stores the last delivery in the caller's variable; false when the string
// cannot be allocated.
bool Deliver(const Gathered& gathered, BSTR* text) {
  if (!gathered.delivered) return true;
  BSTR copy = SysAllocStringLen(gathered.text.data(), uint32_t(gathered.deliveredChars));
  if (!copy) return false;
  *text = copy;
  return true;
}

HRESULT RunChunks(IFilter* filter, int32_t maxChars, Gathered& gathered) {
  STAT_CHUNK stat;
  std::memset(&stat, 0, sizeof stat);
  char16_t buffer[kTextPieceChars + 1];
  for (;;) {
    if (gathered.OverLimit(maxChars)) return S_FALSE;
    const HRESULT chunkCode = filter->GetChunk(&stat);
    if (chunkCode == FILTER_E_END_OF_CHUNKS) return S_OK;
    if (FAILED(chunkCode)) return chunkCode;
    if (!(stat.flags & CHUNK_TEXT)) continue;  // value chunks leave no trace

    gathered.text.append(SeparatorFor(stat.breakType));
    HRESULT chunkResult = S_OK;
    uint32_t emptyInARow = 0;
    for (;;) {
      std::memset(buffer, 0, sizeof buffer);
      uint32_t count = kTextPieceChars;
      const HRESULT textCode = filter->GetText(&count, buffer);
      // Up to the first zero; the count the filter reports is not trusted,
      // nor is a filter that wrote past the capacity it was given.
      const std::u16string_view piece(buffer, size_t(std::find(buffer, buffer + kTextPieceChars, u'\0') - buffer));
      gathered.text.append(piece);
      if (gathered.OverLimit(maxChars)) {
        chunkResult = S_FALSE;
        break;
      }
      if (textCode == FILTER_S_LAST_TEXT || textCode == FILTER_E_NO_MORE_TEXT) break;
      if (textCode == FILTER_E_NO_TEXT) return FILTER_E_NO_TEXT;
      if (FAILED(textCode)) return textCode;  // what was completed before this chunk stands
      emptyInARow = piece.empty() ? emptyInARow + 1 : 0;
      if (emptyInARow >= kMaxEmptyPiecesInARow) break;
    }
    gathered.MarkDelivery();
    if (chunkResult == S_FALSE) return S_FALSE;
  }
}

}  // namespace

HRESULT ExtractDocText(BSTR path, int32_t maxChars, BSTR* text) {
  if (!path) return E_POINTER;
  if (SysStringLen(path) == 0) return E_INVALIDARG;
  if (!text) return E_POINTER;
  SysFreeString(*text);
  *text = nullptr;

  Gathered gathered;
  try {
    ComPtr<IUnknown> unknown;
    if (const HRESULT hr = LoadIFilter(path, nullptr, unknown.PutVoid()); FAILED(hr)) return hr;
    if (!unknown) return E_FAIL;
    ComPtr<IFilter> filter;  // declared after `unknown`, so released first
    if (FAILED(unknown->QueryInterface(IID_IFilter, filter.PutVoid())) || !filter) return E_FAIL;
    uint32_t returnedFlags = 0;
    if (const HRESULT hr = filter->Init(kInitFlags, 0, nullptr, &returnedFlags); FAILED(hr)) return hr;
    const HRESULT result = RunChunks(filter.get(), maxChars, gathered);
    if (!Deliver(gathered, text)) return E_FAIL;
    return result;
  } catch (...) {
    // Out of memory (or a filter that threw): the caller keeps what the last
    // completed delivery held, if that copy can still be made.
    try {
      Deliver(gathered, text);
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
