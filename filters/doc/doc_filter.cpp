// The content filter for Word binary documents (.doc).
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/doc/word_document.h"
#include "platform/core/files.h"

namespace {

class DocFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    std::string bytes;
    if (const HRESULT hr = ReadFilterInput(path, kMaxDocFileBytes, bytes); FAILED(hr)) return hr;
    // Every chunk is emitted here, so the file's bytes need not outlive Init.
    const HRESULT hr = ExtractWordDocument(bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;
  }
};

FilterBase* CreateDocFilter() { return new DocFilter; }

}  // namespace

QM_REGISTER_FILTER(u"doc", CreateDocFilter);
