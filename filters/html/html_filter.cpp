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
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    std::string storage;
    std::string_view bytes;
    if (const HRESULT hr = ViewFilterInput(source, kMaxHtmlBytes, storage, bytes); FAILED(hr)) return hr;
    std::string utf8 = DecodeHtmlToUtf8(bytes);
    storage = std::string();  // the parser's memory matters more than this copy
    return EmitHtmlText(utf8, sink);
  }
};

FilterBase* CreateHtmlFilter() { return new HtmlFilter; }

}  // namespace

QM_REGISTER_FILTER(u"htm", CreateHtmlFilter);
QM_REGISTER_FILTER(u"html", CreateHtmlFilter);
