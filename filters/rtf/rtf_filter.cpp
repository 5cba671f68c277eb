#include "filters/rtf/rtf_filter.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"

namespace {

class RtfFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    std::string bytes;
    if (const HRESULT hr = ReadFilterInput(path, kMaxRtfBytes, bytes); FAILED(hr)) return hr;
    const HRESULT hr = ParseRtf(bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;  // everything is in the sink already
  }
};

}  // namespace

FilterBase* CreateRtfFilter() { return new RtfFilter; }

QM_REGISTER_FILTER(u"rtf", CreateRtfFilter);
