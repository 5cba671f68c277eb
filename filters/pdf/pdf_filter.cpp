#include "filters/pdf/pdf_filter.h"

#include <memory>

#include "filters/core/registry.h"

namespace {
class PdfFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    PdfText::OpenResult opened = PdfText::Open(path);
    if (opened.status != PdfOpenStatus::Ok) return FilterCodeOf(opened.status);
    text_ = std::move(opened.text);
    return More(sink);
  }

  // Emits the next page that has any text; pages without text (scans, blank
  // pages) would only add empty lines.
  HRESULT More(ChunkSink& sink) override {
    if (!text_) return S_FALSE;
    while (nextPage_ < text_->PageCount()) {
      std::u16string page = text_->PageText(nextPage_++, PdfLayout::Reading);
      while (!page.empty() && (page.back() == u'\n' || page.back() == u'\r')) page.pop_back();
      if (page.empty()) continue;
      sink.Chunk(CHUNK_EOP, page);
      return nextPage_ < text_->PageCount() ? S_OK : S_FALSE;
    }
    return S_FALSE;
  }

 private:
  std::unique_ptr<PdfText> text_;
  int nextPage_ = 0;
};
}  // namespace

HRESULT FilterCodeOf(PdfOpenStatus status) {
  switch (status) {
    case PdfOpenStatus::Ok: return S_OK;
    case PdfOpenStatus::NotFound: return E_FILE_NOT_FOUND;
    case PdfOpenStatus::Unreadable: return E_ACCESSDENIED;
    case PdfOpenStatus::NotPdf: return FILTER_E_UNKNOWNFORMAT;
    case PdfOpenStatus::Damaged: return E_FAIL;
    case PdfOpenStatus::NeedsPassword:
    case PdfOpenStatus::CopyForbidden: return FILTER_E_PASSWORD;
  }
  return E_FAIL;
}

FilterBase* CreatePdfFilter() { return new PdfFilter; }

QM_REGISTER_FILTER(u"pdf", CreatePdfFilter);
