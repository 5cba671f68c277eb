/*
 * Opens a PDF with poppler from memory, either the caller's buffer or a copy read from a
 * ByteSource that the PdfText then owns, and sorts failures into a PdfOpenStatus. Both openers
 * silence diagnostics and bound the size to poppler's int length, then hand off to Loaded for the
 * checks. PageText then gives one page at a time as UTF-16.
 */
#include "filters/pdf/pdf_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "platform/core/files.h"

namespace {
void DropDiagnostic(const std::string&, void*) {}

// poppler takes a file as PDF when its header starts this near the start.
bool HasPdfHeader(std::string_view bytes) {
  // For example, 300 bytes of junk followed by "%PDF-" still counts as a header; only when poppler
  // fails does this choose Damaged over NotPdf.
  return bytes.substr(0, kPdfHeaderSearchBytes).find("%PDF-") != std::string_view::npos;
}

}  // namespace

void SilencePopplerDiagnostics() {
  static std::once_flag once;
  // call_once installs the handler a single time, even when opens on several threads race.
  std::call_once(once, [] { poppler::set_debug_error_function(DropDiagnostic, nullptr); });
}

PdfText::PdfText(std::unique_ptr<poppler::document> document, std::string bytes)
    : bytes_(std::move(bytes)), document_(std::move(document)) {}
PdfText::PdfText(PdfText&&) noexcept = default;
PdfText& PdfText::operator=(PdfText&&) noexcept = default;
PdfText::~PdfText() = default;

PdfText::OpenResult PdfText::OpenBytes(std::string_view bytes) {
  SilencePopplerDiagnostics();
  // poppler takes the length as an int, so a larger buffer cannot be passed; the module reports
  // this Unreadable as kPdfTooLarge.
  if (bytes.size() > size_t(INT32_MAX)) {
    OpenResult tooLarge;
    tooLarge.status = PdfOpenStatus::Unreadable;
    return tooLarge;
  }
  return Loaded(std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(bytes.data(), int(bytes.size()))),
                HasPdfHeader(bytes), {});
}

PdfText::OpenResult PdfText::OpenSource(const ByteSource& source) {
  SilencePopplerDiagnostics();
  OpenResult result;
  // poppler reads a document from memory it does not own: these bytes,
  // kept with it.
  std::string bytes;
  // Bounded by both the 1 GiB limit and the int range before any memory is reserved.
  if (source.Size() > std::min<uint64_t>(kMaxPdfInMemoryBytes, INT32_MAX)) {
    result.status = PdfOpenStatus::Unreadable;
    return result;
  }
  bytes.resize(size_t(source.Size()));
  if (source.ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()) != bytes.size()) {
    result.status = PdfOpenStatus::Unreadable;
    return result;
  }
  const bool hasHeader = HasPdfHeader(bytes);
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
  return Loaded(std::move(document), hasHeader, std::move(bytes));
}

// The checks run in order (no document, locked, copy forbidden, no pages), and the first one that
// applies decides the status.
PdfText::OpenResult PdfText::Loaded(std::unique_ptr<poppler::document> document, bool hasHeader, std::string bytes) {
  OpenResult result;
  if (!document) {
    result.status = hasHeader ? PdfOpenStatus::Damaged : PdfOpenStatus::NotPdf;
    return result;
  }
  if (document->is_locked()) {
    document.reset();  // before the bytes it reads
    result.status = PdfOpenStatus::NeedsPassword;
    return result;
  }
  if (!document->has_permission(poppler::perm_copy)) {
    document.reset();  // before the bytes it reads
    result.status = PdfOpenStatus::CopyForbidden;
    return result;
  }
  // A page tree poppler cannot make sense of leaves no pages: that is a
  // damaged document, not an empty one.
  if (document->pages() <= 0) {
    document.reset();
    result.status = PdfOpenStatus::Damaged;
    return result;
  }
  result.status = PdfOpenStatus::Ok;
  // The constructor is private, hence new rather than make_unique; bytes_ is declared before
  // document_, so the document is destroyed first.
  result.text.reset(new PdfText(std::move(document), std::move(bytes)));
  return result;
}

int PdfText::PageCount() const {
  const int pages = document_->pages();
  return pages > 0 ? pages : 0;
}

std::u16string PdfText::PageText(int index, PdfLayout layout, bool* loaded) const {
  if (loaded) *loaded = false;
  // An out-of-range index returns empty text with *loaded left false, the same as a page that
  // fails to load.
  if (index < 0 || index >= PageCount()) return {};
  const std::unique_ptr<poppler::page> page(document_->create_page(index));
  if (!page) return {};
  if (loaded) *loaded = true;
  const poppler::ustring text =
      page->text(poppler::rectf(), layout == PdfLayout::Physical ? poppler::page::physical_layout
                                                                  : poppler::page::non_raw_non_physical_layout);
  static_assert(sizeof(poppler::ustring::value_type) == sizeof(char16_t));
  std::u16string out(reinterpret_cast<const char16_t*>(text.data()), text.size());
  // Only the one form feed at the very end is removed; any earlier ones stay in the text.
  if (!out.empty() && out.back() == u'\f') out.pop_back();
  return out;
}
