// The interface between the OCR face (ocr.h) and the OCR module, a shared
// library over Tesseract and leptonica opened only when a page needs
// reading, so documents with text never pay for them. Plain C types: the two
// sides are built together but loaded apart.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Raised whenever the structures or their meaning change.
constexpr int kOcrModuleAbi = 1;

struct OcrParams {
  const char* dataDirectory;  // Tesseract's language data
  const char* language;       // "eng+deu"
  int32_t pageMilliseconds;   // CPU time for one page; past it the page keeps what was read
  uint64_t maxPixels;         // per page, checked from the header before decoding
  int32_t maxPages;           // pages of one image file
};

struct OcrPage {
  const char* text;    // UTF-8, lines ended by LF
  size_t size;
  int32_t confidence;  // Tesseract's mean word confidence 0..100; -1 when no word was found
  int32_t rotation;    // degrees the page was turned before reading (0, 90, 180, 270)
  int32_t timedOut;    // nonzero when the page ran out of time
};

struct OcrCallbacks {
  void* context;
  // Each page in order. Returns nonzero to stop reading.
  int (*page)(void* context, const OcrPage* page);
};

enum OcrReadResult {
  kOcrOk = 0,
  kOcrNotImage = 1,     // no image format the module reads
  kOcrTooLarge = 2,     // a page has more pixels than maxPixels
  kOcrNoLanguage = 3,   // the language data cannot be loaded
  kOcrDamaged = 4,      // the header is read but the pixels are not
  kOcrOutOfMemory = 5,
};

// Loads the engine for `params->language` now (a worker does this before its
// sandbox closes); returns an OcrReadResult.
typedef int (*OcrPrepareFunction)(const OcrParams* params);
// Reads an image file held in memory (PNG, JPEG, TIFF with all its pages,
// BMP, GIF, WebP, PNM); returns an OcrReadResult.
typedef int (*OcrImageFunction)(const char* bytes, size_t size, const OcrParams* params,
                                const OcrCallbacks* callbacks);
// Reads one rendered page: 8-bit grey (bytesPerPixel 1) or 32-bit
// native-endian ARGB (4), `dpi` its resolution; returns an OcrReadResult.
typedef int (*OcrPixelsFunction)(const unsigned char* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                                 int32_t bytesPerLine, int32_t dpi, const OcrParams* params,
                                 const OcrCallbacks* callbacks);
}

// The names the module exports.
constexpr const char* kOcrAbiSymbol = "QuillmereOcrAbi";
constexpr const char* kOcrPrepareSymbol = "QuillmereOcrPrepare";
constexpr const char* kOcrImageSymbol = "QuillmereOcrImage";
constexpr const char* kOcrPixelsSymbol = "QuillmereOcrPixels";
// The module's file name, beside the filters.
constexpr const char* kOcrModuleFile = "quillmere-ocr.so";
