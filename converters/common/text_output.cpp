#include "converters/common/text_output.h"

#include "filters/core/registry.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
constexpr uint32_t kPieceChars = 4096;
}

DrainResult DrainFilterText(IFilter* filter, std::string& utf8, uint64_t maxBytes) {
  DrainResult result;
  std::u16string chunk;
  char16_t buffer[kPieceChars + 1];
  bool first = true;
  bool pendingCr = false;
  for (;;) {
    STAT_CHUNK stat{};
    const HRESULT hr = filter->GetChunk(&stat);
    if (hr == FILTER_E_END_OF_CHUNKS) break;
    if (FAILED(hr)) {
      result.code = hr;
      break;
    }
    if (!(stat.flags & CHUNK_TEXT)) continue;
    chunk.clear();
    for (;;) {
      uint32_t count = kPieceChars;
      buffer[0] = 0;
      const HRESULT textHr = filter->GetText(&count, buffer);
      if (textHr == FILTER_E_NO_MORE_TEXT) break;
      if (FAILED(textHr)) {
        if (textHr == FILTER_E_NO_TEXT) break;
        result.code = textHr;
        break;
      }
      if (count > kPieceChars) count = kPieceChars;
      chunk.append(buffer, count);
      if (textHr == FILTER_S_LAST_TEXT) break;
      if (chunk.size() * 3 > maxBytes) break;
    }
    if (!first) {
      switch (stat.breakType) {
        case CHUNK_EOW: AppendWithCrLf(utf8, " ", pendingCr); break;
        case CHUNK_EOS:
        case CHUNK_EOP:
        case CHUNK_EOC: AppendWithCrLf(utf8, "\n", pendingCr); break;
        default: break;
      }
    }
    first = false;
    AppendWithCrLf(utf8, Utf16ToUtf8(chunk), pendingCr);
    if (utf8.size() > maxBytes) {
      result.tooLarge = true;
      break;
    }
    if (FAILED(result.code)) break;
  }
  return result;
}

int ExitCodeForFilterFailure(HRESULT code) {
  if (code == FILTER_E_PASSWORD) return kExitNotPermitted;
  if (code == E_OUTOFMEMORY) return kExitOther;
  return kExitCannotOpenSource;
}

bool WriteTextTarget(std::u16string_view target, std::string_view utf8) { return WriteOutputFile(target, utf8); }
