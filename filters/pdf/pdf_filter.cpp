// The content filter for PDF documents: poppler's text of each page, read
// through the PDF module so that poppler loads only when a PDF is read.
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/module_loader.h"
#include "filters/core/registry.h"
#include "filters/pdf/pdf_filter.h"
#include "filters/pdf/pdf_module.h"

namespace {

PdfReadFunction PdfReader() {
  return reinterpret_cast<PdfReadFunction>(
      FilterModuleFunction(kPdfModuleFile, kPdfAbiSymbol, kPdfModuleAbi, kPdfReadSymbol));
}

struct Reading {
  ChunkSink& sink;
  bool anyLine = false;
  int64_t pages = 0;
};

void OnInfo(void* context, const char* key, const char* value) {
  static_cast<Reading*>(context)->sink.Metadata(key, value);
}

// Each line of a page is a paragraph, as the page shows it.
int OnPage(void* context, const char16_t* text, size_t size) {
  auto& r = *static_cast<Reading*>(context);
  std::u16string_view page(text, size);
  // poppler ends a page's last line too; that makes no empty line.
  if (!page.empty() && page.back() == u'\n') page.remove_suffix(1);
  r.sink.BeginSection(stream::SectionKind::Page, ++r.pages);
  AppendLines(r.sink, page, r.anyLine);
  r.sink.EndSection(stream::SectionKind::Page);
  return r.sink.Full() ? 1 : 0;
}

}  // namespace

HRESULT ExtractPdf(std::string_view bytes, ChunkSink& sink) {
  const PdfReadFunction read = PdfReader();
  if (!read) return E_MODULE_NOT_FOUND;
  Reading reading{sink};
  const PdfCallbacks callbacks{&reading, OnInfo, OnPage};
  switch (read(bytes.data(), bytes.size(), &callbacks)) {
    case kPdfOk: return sink.Full() ? E_OUTOFMEMORY : S_OK;
    // A document that forbids copying its text is as closed as one that
    // needs a password (xto reports both alike).
    case kPdfNeedsPassword:
    case kPdfCopyForbidden: return FILTER_E_PASSWORD;
    case kPdfTooLarge: return E_OUTOFMEMORY;
    default: return FILTER_E_UNKNOWNFORMAT;
  }
}

FilterBase* CreatePdfFilter() { return new WholeFileFilter<ExtractPdf, kMaxPdfFilterBytes>(); }

QM_REGISTER_FILTER(u"pdf", CreatePdfFilter);
