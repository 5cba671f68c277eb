// Word-processing documents (DOCX): the main part found through the package
// relationships, its body in order, then footnotes, endnotes, the headers
// and the footers that the document's sections refer to.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of a DOCX package held in memory. On damage the text read
// so far stays in the sink and the failure is returned.
HRESULT ExtractDocx(std::string_view bytes, ChunkSink& sink);

// A new DOCX filter (one reference), not yet loaded.
FilterBase* CreateDocxFilter();
