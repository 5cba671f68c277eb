#include "filters/rtf/rtf_filter.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"

namespace {

class RtfFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    ReadResult file = ReadWholeFile(path, kMaxRtfBytes);
    switch (file.status) {
      case ReadStatus::Ok: break;
      case ReadStatus::NotFound: return E_FILE_NOT_FOUND;
      case ReadStatus::AccessDenied: return E_ACCESSDENIED;
      case ReadStatus::TooLarge: return E_OUTOFMEMORY;
      case ReadStatus::IsDirectory: return FILTER_E_ACCESS;
      case ReadStatus::Error: return E_FAIL;
    }
    const HRESULT hr = ParseRtf(file.bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;  // everything is in the sink already
  }
};

}  // namespace

FilterBase* CreateRtfFilter() { return new RtfFilter; }

QM_REGISTER_FILTER(u"rtf", CreateRtfFilter);
