// PDF documents through the library: the text of each page in page order,
// each line a paragraph. poppler is read through a module opened on first
// use (pdf_module.h); xto converts PDF for the dialog with its own page
// layout and options.
#pragma once
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"

// Largest PDF the filter reads (it is read whole; poppler takes at most
// 2 GiB from memory).
constexpr uint64_t kMaxPdfFilterBytes = uint64_t(1) << 30;

// Emits the text of a PDF held in memory; E_MODULE_NOT_FOUND when the PDF
// module is not beside the filters or cannot be loaded.
HRESULT ExtractPdf(std::string_view bytes, ChunkSink& sink);

// A new PDF filter (one reference), not yet loaded.
FilterBase* CreatePdfFilter();
