/*
 * Keeps each thread's OCR options and tally, and forwards reads to the OCR module, whose functions
 * are fetched by symbol through FilterModuleFunction on each call. Every read resolves the
 * options, builds an OcrParams pointing into them, and passes OnPage as the module's page
 * callback. OnPage cleans each page's text, counts it in the thread's tally and asks the module to
 * stop once the per-document page limit is reached. TakeOcrTally hands the counts over and starts
 * the next document from zero.
 */
#include "filters/ocr/ocr.h"

#include <cstdlib>

#include "filters/core/module_loader.h"
#include "filters/ocr/ocr_module.h"

namespace {

// The language starts empty; resolved false means it is filled with the installed default at next
// use.
struct ThreadState {
  OcrOptions options{OcrMode::Auto, {}};
  bool resolved = false;
  OcrTally tally;
};
// Per thread: the worker's one thread, or each caller of the library.
ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// The default language is looked up once per SetOcrOptions; later calls return the stored options.
const OcrOptions& Resolved() {
  ThreadState& state = State();
  if (!state.resolved) {
    if (state.options.language.empty()) state.options.language = DefaultOcrLanguage();
    state.resolved = true;
  }
  return state.options;
}

void* ModuleFunction(const char* symbol) {
  // Tesseract's OpenMP reads this when its library loads: one thread per
  // worker, or two workers on two cores fight over four threads.
  ::setenv("OMP_THREAD_LIMIT", "1", 0);
  return FilterModuleFunction(kOcrModuleFile, kOcrAbiSymbol, kOcrModuleAbi, symbol);
}

// params holds raw pointers into directory and the options' language, so a Params must outlive the
// module call it is passed to.
struct Params {
  std::string directory = OcrDataDirectory();
  OcrParams params{};
  explicit Params(const OcrOptions& options) {
    params.dataDirectory = directory.c_str();
    params.language = options.language.c_str();
    params.pageMilliseconds = kOcrMillisecondsPerPage;
    params.maxPixels = kMaxOcrPixelsPerPage;
    params.maxPages = kMaxOcrPagesPerDocument;
  }
};

OcrStatus StatusOf(int result) {
  switch (result) {
    case kOcrOk: return OcrStatus::Ok;
    case kOcrNotImage: return OcrStatus::NotImage;
    case kOcrTooLarge: return OcrStatus::TooLarge;
    case kOcrNoLanguage: return OcrStatus::Unavailable;
    case kOcrOutOfMemory: return OcrStatus::OutOfMemory;
    // Any other code, including one this switch does not know, is reported as Damaged.
    default: return OcrStatus::Damaged;
  }
}

struct PageReading {
  const std::function<bool(const OcrPageText&)>& onPage;
  bool tooMany = false;
};

int OnPage(void* context, const OcrPage* page) {
  auto& reading = *static_cast<PageReading*>(context);
  OcrTally& tally = State().tally;
  // Past the limit each further page is counted unread and 1 asks the module to stop; tooMany lets
  // ReadImageFile report TooManyPages.
  if (tally.pages >= uint32_t(kMaxOcrPagesPerDocument)) {
    reading.tooMany = true;
    ++tally.unreadPages;
    return 1;
  }
  OcrPageText text;
  text.utf8 = CleanOcrText(std::string_view(page->text, page->size));
  text.confidence = page->confidence;
  text.rotation = page->rotation;
  text.timedOut = page->timedOut != 0;
  ++tally.pages;
  // A page with no word has confidence -1: it is left out of the mean but, being under the floor,
  // still counts as poor.
  if (text.confidence >= 0) {
    tally.confidenceSum += uint64_t(text.confidence);
    ++tally.pagesWithWords;
  }
  if (text.confidence < kOcrConfidenceFloor) ++tally.poorPages;
  return reading.onPage(text) ? 0 : 1;
}

// The next line's first byte must be a lower-case ASCII letter or a UTF-8 lead byte of 0xC3 or
// above, so "ex-" before "Pected" stays apart.
bool IsLetterStart(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || byte >= 0xc3;  // a lower-case ASCII letter, or a letter beyond ASCII
}
// Any ASCII letter, or any byte of a multi-byte UTF-8 sequence.
bool IsLetter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || byte >= 0x80;
}

}  // namespace

void SetOcrOptions(const OcrOptions& options) {
  ThreadState& state = State();
  state.options = options;
  state.resolved = false;
}

const OcrOptions& CurrentOcrOptions() { return Resolved(); }

OcrTally TakeOcrTally() {
  OcrTally tally = State().tally;
  State().tally = {};
  return tally;
}

void CountUnreadPage() { ++State().tally.unreadPages; }

// Looking up the prepare symbol loads the module without loading any language data.
bool OpenOcrModule() { return ModuleFunction(kOcrPrepareSymbol) != nullptr; }

bool PrepareOcr() {
  const auto prepare = reinterpret_cast<OcrPrepareFunction>(ModuleFunction(kOcrPrepareSymbol));
  if (!prepare) return false;
  const Params params(Resolved());
  return prepare(&params.params) == kOcrOk;
}

OcrStatus ReadImageFile(std::string_view bytes, const std::function<bool(const OcrPageText&)>& onPage) {
  const auto read = reinterpret_cast<OcrImageFunction>(ModuleFunction(kOcrImageSymbol));
  if (!read) return OcrStatus::Unavailable;
  // A document that has already used up its pages does not start another read.
  if (State().tally.pages >= uint32_t(kMaxOcrPagesPerDocument)) return OcrStatus::TooManyPages;
  const Params params(Resolved());
  PageReading reading{onPage};
  const OcrCallbacks callbacks{&reading, OnPage};
  const OcrStatus status = StatusOf(read(bytes.data(), bytes.size(), &params.params, &callbacks));
  // The module returns Ok when the callback stopped it; only a stop for the page limit becomes
  // TooManyPages, while a stop asked by onPage stays Ok.
  return status == OcrStatus::Ok && reading.tooMany ? OcrStatus::TooManyPages : status;
}

OcrStatus ReadPageImage(const unsigned char* pixels, int width, int height, int bytesPerPixel, int bytesPerLine,
                        int dpi, OcrPageText& page) {
  const auto read = reinterpret_cast<OcrPixelsFunction>(ModuleFunction(kOcrPixelsSymbol));
  if (!read) return OcrStatus::Unavailable;
  if (State().tally.pages >= uint32_t(kMaxOcrPagesPerDocument)) return OcrStatus::TooManyPages;
  const Params params(Resolved());
  // Copies the single page into the caller's result and never asks to stop.
  const std::function<bool(const OcrPageText&)> keep = [&page](const OcrPageText& text) {
    page = text;
    return true;
  };
  PageReading reading{keep};
  const OcrCallbacks callbacks{&reading, OnPage};
  return StatusOf(read(pixels, width, height, bytesPerPixel, bytesPerLine, dpi, &params.params, &callbacks));
}

std::string CleanOcrText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still taken.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\f'))
      line.remove_suffix(1);
    if (line.empty()) continue;
    out.append(line);
    // "ex-" at a line end before "pected": one word the line end cut.
    const size_t next = text.find_first_not_of(" \t\r\n\f");
    // For "ex-" then a line "  pected", the hyphen is dropped, the text advances to "pected" and
    // no line feed is added, giving "expected"; a blank line between them keeps the two apart.
    if (line.size() >= 2 && line.back() == '-' && IsLetter(line[line.size() - 2]) && next != std::string_view::npos &&
        IsLetterStart(text[next]) && text.substr(0, next).find('\n') == std::string_view::npos) {
      out.pop_back();
      text.remove_prefix(next);
      continue;
    }
    out.push_back('\n');
  }
  return out;
}
