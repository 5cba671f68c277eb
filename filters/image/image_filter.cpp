// The content filter for image files: each page read by OCR, in a page
// section, its lines paragraphs as a PDF page's are.
#include "filters/image/image_filter.h"

#include "filters/core/filter_input.h"
#include "filters/core/nested_document.h"
#include "filters/core/registry.h"
#include "filters/ocr/ocr.h"
#include "platform/core/text.h"

HRESULT ExtractImage(std::string_view bytes, ChunkSink& sink) {
  // A picture inside a document (a logo in a mail, a figure in a report)
  // stays a name: reading every picture of an archive by OCR would cost more
  // than all of its text, and a logo's text is noise.
  if (NestingDepth() > 0) return S_OK;
  if (CurrentOcrOptions().mode == OcrMode::Off) {
    CountUnreadPage();
    return S_OK;
  }
  bool anyLine = false;
  int64_t number = 0;
  const OcrStatus status = ReadImageFile(bytes, [&](const OcrPageText& page) {
    ++number;
    // Pages follow each other as a PDF's do in the library's text.
    sink.BeginSection(stream::SectionKind::Page, number);
    AppendLines(sink, Utf8ToUtf16(page.utf8), anyLine);
    sink.EndSection(stream::SectionKind::Page);
    return !sink.Full();
  });
  switch (status) {
    case OcrStatus::Ok: return sink.Full() ? E_OUTOFMEMORY : S_OK;
    case OcrStatus::Unavailable: CountUnreadPage(); return E_MODULE_NOT_FOUND;
    case OcrStatus::NotImage: return FILTER_E_UNKNOWNFORMAT;
    case OcrStatus::TooLarge:
    case OcrStatus::OutOfMemory:
    case OcrStatus::TooManyPages: return E_OUTOFMEMORY;
    case OcrStatus::Damaged: return number > 0 ? E_FILE_CORRUPT : FILTER_E_UNKNOWNFORMAT;
  }
  return E_FAIL;
}

FilterBase* CreateImageFilter() { return new WholeFileFilter<ExtractImage, kMaxImageFilterBytes>(); }

namespace {
bool RegisterImageFilters() {
  for (const std::u16string_view extension : kImageExtensions) RegisterFilter(extension, CreateImageFilter);
  return true;
}
[[maybe_unused]] const bool registered = RegisterImageFilters();
}  // namespace
