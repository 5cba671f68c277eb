// Reading pictures of text: image files and PDF pages without a text layer,
// through the OCR module (ocr_module.h, over Tesseract), opened on first use.
// What a document's OCR did (pages, confidence, pages left unread) is kept
// per thread until the converter takes it for its report.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/ocr_options.h"

// A page may hold this many pixels (A4 at 600 dpi is 35 million); an image
// whose header claims more is refused before it is decoded (a JPEG is
// decoded smaller instead), and a PDF page is rendered at a lower resolution.
constexpr uint64_t kMaxOcrPixelsPerPage = 36'000'000;
// Pages read by OCR in one document; the rest are counted as unread.
constexpr int kMaxOcrPagesPerDocument = 250;
// CPU time for one page (the worker's wall-time bound covers the whole
// document); a page past it keeps what was read so far.
constexpr int32_t kOcrMillisecondsPerPage = 60'000;
// PDF pages are rendered at this resolution for reading.
constexpr int kOcrRenderDpi = 300;
// A page read with a mean confidence below this is still written, but
// counted as a poor reading.
constexpr int kOcrConfidenceFloor = 50;

// Why a scan gave no text, for people.
constexpr std::string_view kNoTextLayerSentence = "Scanned document: no text layer; turn on OCR to read it";

enum class OcrStatus : uint8_t {
  Ok,
  Unavailable,  // the OCR module or the language data is not installed
  NotImage,     // no picture the module can decode
  TooLarge,     // a page over kMaxOcrPixelsPerPage
  Damaged,      // the header is there, the pixels are not
  OutOfMemory,
  TooManyPages,  // kMaxOcrPagesPerDocument pages were read already
};

// The options of the documents that follow on this thread (the worker sets
// them per request); the language resolved to an installed default when empty.
void SetOcrOptions(const OcrOptions& options);
const OcrOptions& CurrentOcrOptions();

// What OCR did for the current document.
struct OcrTally {
  uint32_t pages = 0;               // pages read
  uint32_t poorPages = 0;           // of them, under kOcrConfidenceFloor
  uint32_t unreadPages = 0;         // pages without text that were not read (OCR off, missing, bounds)
  uint64_t confidenceSum = 0;       // over the pages read that held words
  uint32_t pagesWithWords = 0;
  // Mean confidence 0..100 of the pages with words; -1 when there were none.
  int MeanConfidence() const { return pagesWithWords ? int(confidenceSum / pagesWithWords) : -1; }
};
// The tally so far, which starts again from nothing.
OcrTally TakeOcrTally();
// A page without text that is left unread (OCR is off for it).
void CountUnreadPage();

// Opens the module without its language data (a worker does this before its
// sandbox closes); false when it is not installed.
bool OpenOcrModule();
// Opens the module and the language data of the current options now: a
// worker does this before its sandbox closes. Tesseract runs one thread
// (parallelism comes from the workers), which must be settled before it
// loads. False when OCR is not installed.
bool PrepareOcr();

struct OcrPageText {
  std::string utf8;     // lines ended by LF, no empty lines
  int confidence = -1;  // 0..100; -1 when no word was found
  int rotation = 0;     // degrees turned before reading
  bool timedOut = false;
};

// Reads every page of an image file (PNG, JPEG, TIFF, BMP, GIF, WebP, PNM);
// `onPage` returns false to stop.
OcrStatus ReadImageFile(std::string_view bytes, const std::function<bool(const OcrPageText&)>& onPage);
// Reads one rendered page: 8-bit grey (bytesPerPixel 1) or 32-bit ARGB (4).
OcrStatus ReadPageImage(const unsigned char* pixels, int width, int height, int bytesPerPixel, int bytesPerLine,
                        int dpi, OcrPageText& page);

// Tesseract's page text as our text files hold it: words hyphenated at a
// line end joined again, empty lines dropped, trailing blanks cut.
std::string CleanOcrText(std::string_view text);
