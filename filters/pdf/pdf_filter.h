// The content filter for PDF documents: one chunk per page, each joined to the
// one before by a paragraph break (CHUNK_EOP). Pages are read as the caller
// asks for chunks, so a long document is never held whole.
#pragma once
#include "filters/core/chunk_filter.h"
#include "filters/pdf/pdf_text.h"

// The filter code for a document that could not be opened.
HRESULT FilterCodeOf(PdfOpenStatus status);

FilterBase* CreatePdfFilter();
