// The interface between the PDF filter and the PDF module, a small shared
// library over poppler that is opened only when a PDF is read through the
// library (an attachment, an embedded object, LoadDoc on a PDF), so other
// documents never pay for poppler. Plain C types: the two sides are built
// together but loaded apart.
#pragma once
#include <cstddef>

extern "C" {

// Raised whenever the callbacks or their meaning change.
constexpr int kPdfModuleAbi = 2;

struct PdfCallbacks {
  void* context;
  // An entry of the document information, before the first page: `key` one
  // of title, author, subject, keywords, created, modified (dates in ISO
  // 8601, UTC) and pages; `value` UTF-8, never empty.
  void (*info)(void* context, const char* key, const char* value);
  // The text of one page in page order (UTF-16, lines ended by LF, no form
  // feed); a page poppler cannot load comes as empty text. Returns nonzero
  // to stop reading.
  int (*page)(void* context, const char16_t* text, size_t size);
};

enum PdfReadResult {
  kPdfOk = 0,
  kPdfNotPdf = 1,         // no PDF at all
  kPdfDamaged = 2,        // a PDF poppler cannot read, or without pages
  kPdfNeedsPassword = 3,  // encrypted with a user password
  kPdfCopyForbidden = 4,  // its permissions forbid copying the text
  kPdfTooLarge = 5,       // more than poppler reads from memory
};

// Reads a document held in memory; returns a PdfReadResult.
typedef int (*PdfReadFunction)(const char* bytes, size_t size, const PdfCallbacks* callbacks);
}

// The names the module exports.
constexpr const char* kPdfReadSymbol = "QuillmerePdfRead";
constexpr const char* kPdfAbiSymbol = "QuillmerePdfAbi";
// The module's file name, looked for beside the library or program that
// holds the PDF filter.
constexpr const char* kPdfModuleFile = "quillmere-pdf.so";
