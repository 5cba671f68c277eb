// The content filter for Word binary documents (.doc).
#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "filters/doc/word_document.h"
#include "platform/core/files.h"

namespace {

class DocFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    ReadResult file = ReadWholeFile(path, kMaxDocFileBytes);
    switch (file.status) {
      case ReadStatus::Ok: break;
      case ReadStatus::NotFound: return E_FILE_NOT_FOUND;
      case ReadStatus::AccessDenied: return E_ACCESSDENIED;
      case ReadStatus::TooLarge: return E_OUTOFMEMORY;
      case ReadStatus::IsDirectory: return FILTER_E_ACCESS;
      case ReadStatus::Error: return E_FAIL;
    }
    // Every chunk is emitted here, so the file's bytes need not outlive Init.
    const HRESULT hr = ExtractWordDocument(file.bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;
  }
};

FilterBase* CreateDocFilter() { return new DocFilter; }

}  // namespace

QM_REGISTER_FILTER(u"doc", CreateDocFilter);
