// The PDF module: poppler behind the plain interface of pdf_module.h.
#include "filters/pdf/pdf_module.h"

#include <new>

#include "filters/pdf/pdf_text.h"

namespace {
// Damaged, and NotFound, which opening from memory never gives, leave the switch and come back as
// kPdfDamaged.
int ResultOf(PdfOpenStatus status) {
  switch (status) {
    case PdfOpenStatus::Ok: return kPdfOk;
    case PdfOpenStatus::NotPdf: return kPdfNotPdf;
    case PdfOpenStatus::NeedsPassword: return kPdfNeedsPassword;
    case PdfOpenStatus::CopyForbidden: return kPdfCopyForbidden;
    // Only the size makes a document in memory unreadable.
    case PdfOpenStatus::Unreadable: return kPdfTooLarge;
    case PdfOpenStatus::NotFound:
    case PdfOpenStatus::Damaged: break;
  }
  return kPdfDamaged;
}
}  // namespace

extern "C" {

// Exported with default visibility so the filter can find it by kPdfAbiSymbol; it returns the
// kPdfModuleAbi this module was built with.
__attribute__((visibility("default"))) int QuillmerePdfAbi() { return kPdfModuleAbi; }

__attribute__((visibility("default"))) int QuillmerePdfRead(const char* bytes, size_t size,
                                                            const PdfCallbacks* callbacks) {
  // Nothing may leave through the C interface.
  try {
    // OpenBytes keeps no copy of the caller's buffer; `opened` and its PdfText are destroyed at
    // return, while the caller's bytes are still alive.
    const PdfText::OpenResult opened = PdfText::OpenBytes(std::string_view(bytes, size));
    if (opened.status != PdfOpenStatus::Ok) return ResultOf(opened.status);
    if (callbacks->info)
      for (const auto& [key, value] : opened.text->Info()) callbacks->info(callbacks->context, key.c_str(), value.c_str());
    const int pages = opened.text->PageCount();
    // A nonzero return from the page callback ends the loop early, and the read still reports
    // kPdfOk.
    for (int i = 0; i < pages; ++i) {
      const std::u16string text = opened.text->PageText(i, PdfLayout::Reading);
      if (callbacks->page(callbacks->context, text.data(), text.size())) break;
    }
    return kPdfOk;
  } catch (const std::bad_alloc&) {
    return kPdfTooLarge;
  } catch (...) {
    return kPdfDamaged;
  }
}
}
