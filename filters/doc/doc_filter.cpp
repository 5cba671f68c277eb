// The content filter for Word binary documents (.doc). It reads the file by
// position and hands out the text step by step as the caller asks for
// chunks, so memory stays small whatever the document's size.
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/doc/word_document.h"
#include "platform/core/byte_source.h"

namespace {

class DocFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    if (const HRESULT hr = CheckFilterInputSize(source, kMaxDocFileBytes); FAILED(hr)) return hr;
    if (const HRESULT hr = reader_.Open(source); FAILED(hr)) return hr;
    return reader_.Step(sink);
  }
  HRESULT More(ChunkSink& sink) override { return reader_.Step(sink); }

 private:
  WordDocumentReader reader_;
};

FilterBase* CreateDocFilter() { return new DocFilter(); }

}  // namespace

QM_REGISTER_FILTER(u"doc", CreateDocFilter);
