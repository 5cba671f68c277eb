// The filter registered for .htm and .html documents.
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/html/html_charset.h"
#include "filters/html/html_text.h"
#include "platform/core/files.h"

namespace {

class HtmlFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    std::string bytes;
    if (const HRESULT hr = ReadFilterInput(path, kMaxHtmlBytes, bytes); FAILED(hr)) return hr;
    std::string utf8 = DecodeHtmlToUtf8(bytes);
    bytes = std::string();  // the parser's memory matters more than this copy
    return EmitHtmlText(utf8, sink);
  }
};

FilterBase* CreateHtmlFilter() { return new HtmlFilter; }

}  // namespace

QM_REGISTER_FILTER(u"htm", CreateHtmlFilter);
QM_REGISTER_FILTER(u"html", CreateHtmlFilter);
