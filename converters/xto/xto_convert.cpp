/*
 * Converts a PDF to text. Convert opens the source, which is either bytes a caller hands in or a
 * file read from its native path, and settles the page range. It then streams each page's UTF-8
 * text into a TextTarget and commits it only after the last page. Guarded turns exceptions into
 * outcomes, and the two public entry points choose the source, the target and whether the target
 * may be the source file.
 */
#include "converters/xto/xto_convert.h"

#include <sys/stat.h>

#include <new>

#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
// Compares device and inode, so another path or a hard link to the source still matches; a target
// that does not exist yet gives false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

XtoOutcome Fail(int exitCode, std::string message) { return {exitCode, std::move(message)}; }

// Ok is no failure here, so it falls through to the generic kExitOther message after the switch.
XtoOutcome OpenFailure(PdfOpenStatus status, const std::string& source) {
  switch (status) {
    case PdfOpenStatus::NotFound: return Fail(kExitCannotOpenSource, "cannot open '" + source + "': no such file");
    case PdfOpenStatus::Unreadable: return Fail(kExitCannotOpenSource, "cannot read '" + source + "'");
    case PdfOpenStatus::NotPdf: return Fail(kExitCannotOpenSource, "'" + source + "' is not a PDF document");
    case PdfOpenStatus::Damaged: return Fail(kExitCannotOpenSource, "'" + source + "' is damaged beyond reading");
    case PdfOpenStatus::NeedsPassword: return Fail(kExitNotPermitted, "'" + source + "' needs a password");
    case PdfOpenStatus::CopyForbidden:
      return Fail(kExitNotPermitted, "'" + source + "' does not permit copying its text");
    case PdfOpenStatus::Ok: break;
  }
  return Fail(kExitOther, "cannot open '" + source + "'");
}

enum class CheckSameFile { No, Yes };

XtoOutcome Convert(const XtoOptions& options, const ByteSource* source, TextTarget& out, CheckSameFile check) {
  // A document named on the command line becomes bytes here.
  FileSource file;
  if (!source) {
    switch (file.OpenNative(options.source, kMaxPdfInMemoryBytes)) {
      case ReadStatus::Ok: break;
      case ReadStatus::NotFound: return OpenFailure(PdfOpenStatus::NotFound, options.source);
      default: return OpenFailure(PdfOpenStatus::Unreadable, options.source);
    }
    source = &file;
  }
  PdfText::OpenResult opened = PdfText::OpenSource(*source);
  if (opened.status != PdfOpenStatus::Ok) return OpenFailure(opened.status, options.source);
  const PdfText& pdf = *opened.text;

  const int pageCount = pdf.PageCount();
  // Bounds are clamped, not refused: with 10 pages, -f 0 -l 99 gives pages 1 to 10. firstPage has
  // no upper clamp, so -f 12 gives 12 to 10, which is refused below.
  const int first = options.firstPage < 1 ? 1 : options.firstPage;
  const int last = (options.lastPage < 1 || options.lastPage > pageCount) ? pageCount : options.lastPage;
  if (last < first)
    return Fail(kExitOther, "wrong page range: the first page (" + std::to_string(first) +
                                ") is after the last page (" + std::to_string(last) + ")");

  // Writing over the document itself would destroy it.
  if (check == CheckSameFile::Yes && SameFile(options.source, options.target))
    return Fail(kExitCannotWriteTarget, "the target '" + options.target + "' is the source itself");

  if (!out.Open()) return Fail(kExitCannotWriteTarget, "cannot write '" + options.target + "'");

  uint64_t written = 0;
  // AppendWithCrLf carries pendingCr from one page to the next; a form feed page break resets it.
  bool pendingCr = false;
  int pagesLoaded = 0;
  std::string piece;
  for (int page = first; page <= last; ++page) {
    piece.clear();
    bool loaded = false;
    AppendWithCrLf(piece, Utf16ToUtf8(pdf.PageText(page - 1, options.layout, &loaded)), pendingCr);
    pagesLoaded += loaded;
    if (options.pageBreaks) {
      piece.push_back('\f');
      pendingCr = false;
    }
    // The running total is checked before each write, so no more than maxOutputBytes ever reach
    // the target: with a limit of 100 and 60-byte pages the second page fails, before any commit.
    written += piece.size();
    if (written > options.maxOutputBytes)
      return Fail(kExitOther, "the text of '" + options.source + "' is larger than the limit of " +
                                  std::to_string(options.maxOutputBytes) + " bytes");
    if (!out.Write(piece)) return Fail(kExitCannotWriteTarget, "cannot write '" + options.target + "'");
  }
  // Pages that cannot be loaded are damage: with none loaded nothing was
  // read and nothing is written; otherwise the other pages' text is.
  const int pagesWanted = last - first + 1;
  // Tested before Commit so that a document with no readable page leaves no target; when some
  // pages are readable, they are committed and kExitPartial is returned.
  if (pagesLoaded == 0 && pagesWanted > 0)
    return Fail(kExitCannotOpenSource, "'" + options.source + "' is damaged: no page can be read");
  if (!out.Commit()) return Fail(kExitCannotWriteTarget, "cannot write '" + options.target + "'");
  if (pagesLoaded < pagesWanted)
    return Fail(kExitPartial, "'" + options.source + "' is damaged: " + std::to_string(pagesWanted - pagesLoaded) +
                                  " of " + std::to_string(pagesWanted) + " pages cannot be read; the others were written");
  return {};
}

// bad_alloc is caught first since it is also a std::exception; both end with kExitOther.
XtoOutcome Guarded(const XtoOptions& options, const ByteSource* source, TextTarget& target, CheckSameFile check) {
  try {
    return Convert(options, source, target, check);
  } catch (const std::bad_alloc&) {
    return Fail(kExitOther, "out of memory");
  } catch (const std::exception& e) {
    return Fail(kExitOther, e.what());
  }
}
}  // namespace

XtoOutcome ConvertPdfToText(const XtoOptions& options) {
  FileTextTarget file(options.target);
  return Guarded(options, nullptr, file, CheckSameFile::Yes);
}

// Only a file target can be the source itself.
XtoOutcome ConvertPdfToTarget(const XtoOptions& options, const ByteSource& source, TextTarget& target) {
  return Guarded(options, &source, target, CheckSameFile::No);
}
