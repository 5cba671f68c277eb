#include "filters/pdf/pdf_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "platform/core/files.h"

namespace {
void DropDiagnostic(const std::string&, void*) {}

// poppler takes a file as PDF when its header starts this near the start.
bool HasPdfHeader(std::string_view bytes) {
  return bytes.substr(0, kPdfHeaderSearchBytes).find("%PDF-") != std::string_view::npos;
}

}  // namespace

void SilencePopplerDiagnostics() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(DropDiagnostic, nullptr); });
}

PdfText::PdfText(std::unique_ptr<poppler::document> document, std::string bytes)
    : bytes_(std::move(bytes)), document_(std::move(document)) {}
PdfText::PdfText(PdfText&&) noexcept = default;
PdfText& PdfText::operator=(PdfText&&) noexcept = default;
PdfText::~PdfText() = default;

PdfText::OpenResult PdfText::OpenBytes(std::string_view bytes) {
  SilencePopplerDiagnostics();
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
  result.text.reset(new PdfText(std::move(document), std::move(bytes)));
  return result;
}

int PdfText::PageCount() const {
  const int pages = document_->pages();
  return pages > 0 ? pages : 0;
}

std::vector<std::pair<std::string, std::string>> PdfText::Info() const {
  std::vector<std::pair<std::string, std::string>> info;
  static constexpr std::pair<const char*, const char*> kTextKeys[] = {
      {"Title", "title"}, {"Author", "author"}, {"Subject", "subject"}, {"Keywords", "keywords"}};
  for (const auto& [pdfKey, key] : kTextKeys) {
    const poppler::byte_array utf8 = document_->info_key(pdfKey).to_utf8();
    std::string value(utf8.begin(), utf8.end());
    // A value is one line of metadata, however the producer wrote it.
    for (char& c : value)
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (value.find_first_not_of(' ') != std::string::npos) info.emplace_back(key, std::move(value));
  }
  static constexpr std::pair<const char*, const char*> kDateKeys[] = {{"CreationDate", "created"},
                                                                       {"ModDate", "modified"}};
  for (const auto& [pdfKey, key] : kDateKeys) {
    const time_t when = document_->info_date_t(pdfKey);
    struct tm utc;
    char iso[32];
    if (when != time_t(-1) && gmtime_r(&when, &utc) && std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc))
      info.emplace_back(key, iso);
  }
  info.emplace_back("pages", std::to_string(PageCount()));
  return info;
}

std::u16string PdfText::PageText(int index, PdfLayout layout, bool* loaded) const {
  if (loaded) *loaded = false;
  if (index < 0 || index >= PageCount()) return {};
  const std::unique_ptr<poppler::page> page(document_->create_page(index));
  if (!page) return {};
  if (loaded) *loaded = true;
  const poppler::ustring text =
      page->text(poppler::rectf(), layout == PdfLayout::Physical ? poppler::page::physical_layout
                                                                  : poppler::page::non_raw_non_physical_layout);
  static_assert(sizeof(poppler::ustring::value_type) == sizeof(char16_t));
  std::u16string out(reinterpret_cast<const char16_t*>(text.data()), text.size());
  if (!out.empty() && out.back() == u'\f') out.pop_back();
  return out;
}

bool PdfText::RenderPage(int index, int dpi, uint64_t maxPixels, PdfPageImage& image) const {
  if (index < 0 || index >= PageCount() || dpi <= 0) return false;
  const std::unique_ptr<poppler::page> page(document_->create_page(index));
  if (!page) return false;
  const poppler::rectf box = page->page_rect(poppler::media_box);
  const double inches = (box.width() / 72.0) * (box.height() / 72.0);
  if (!(inches > 0)) return false;
  // A poster-sized page is drawn smaller rather than refused.
  double resolution = dpi;
  if (inches * resolution * resolution > double(maxPixels)) resolution = std::floor(std::sqrt(double(maxPixels) / inches));
  if (resolution < 1) return false;
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_gray8);
  const poppler::image drawn = renderer.render_page(page.get(), resolution, resolution);
  if (!drawn.is_valid() || drawn.format() != poppler::image::format_gray8) return false;
  if (uint64_t(drawn.width()) * uint64_t(drawn.height()) > maxPixels) return false;
  image.width = drawn.width();
  image.height = drawn.height();
  image.bytesPerLine = drawn.bytes_per_row();
  image.dpi = int(resolution);
  const char* data = drawn.const_data();
  image.pixels.assign(data, data + size_t(image.bytesPerLine) * size_t(image.height));
  return true;
}
