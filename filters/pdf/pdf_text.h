// The text of a PDF document, one page at a time, through poppler's C++
// library; what xto converts through.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/byte_source.h"

namespace poppler {
class document;
}

enum class PdfOpenStatus {
  Ok,
  NotFound,       // no such file
  Unreadable,     // exists but cannot be opened for reading (or is not a regular file)
  NotPdf,         // no PDF header near the start and poppler cannot parse it either
  Damaged,        // looks like a PDF but poppler cannot parse it, or finds no pages
  NeedsPassword,  // encrypted with a user password we do not have
  CopyForbidden,  // the document's permissions forbid copying its text
};

enum class PdfLayout {
  Reading,   // poppler's default reading order (pdftotext without options)
  Physical,  // keeps the physical layout of the page (pdftotext -layout)
};

// How far into the file a PDF header may start; poppler looks as far.
constexpr size_t kPdfHeaderSearchBytes = 1024;
// A document given as a source is read into memory for poppler, which opens
// only by name otherwise; at most this much.
constexpr uint64_t kMaxPdfInMemoryBytes = uint64_t(1) << 30;

class PdfText {
 public:
  PdfText(PdfText&&) noexcept;
  PdfText& operator=(PdfText&&) noexcept;
  ~PdfText();

  struct OpenResult;
  // A document given as a source (a worker's descriptor), read into memory
  // that the PdfText keeps.
  static OpenResult OpenSource(const ByteSource& source);
  // A document held in memory by the caller, which keeps `bytes` alive for
  // as long as the PdfText.
  static OpenResult OpenBytes(std::string_view bytes);

  int PageCount() const;
  // The text of page `index` (0-based), lines ended by LF, without the form
  // feed poppler ends each page with. A page poppler cannot load has no text,
  // and `*loaded` (when given) says which it was.
  std::u16string PageText(int index, PdfLayout layout, bool* loaded = nullptr) const;

 private:
  PdfText(std::unique_ptr<poppler::document> document, std::string bytes);
  // `bytes` is the document itself when poppler reads it from memory that we
  // own; it must outlive the document.
  static OpenResult Loaded(std::unique_ptr<poppler::document> document, bool hasHeader, std::string bytes);
  std::string bytes_;  // outlives document_
  std::unique_ptr<poppler::document> document_;
};

struct PdfText::OpenResult {
  PdfOpenStatus status = PdfOpenStatus::Damaged;
  std::unique_ptr<PdfText> text;  // set when status is Ok
};

// Keeps poppler's diagnostics ("Syntax Error ...") off standard error; called
// by Open, so callers need not.
void SilencePopplerDiagnostics();
