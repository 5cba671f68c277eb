// OpenDocument spreadsheets (ODS): every table of content.xml in order as
// SheetWriter lays it out, each cell with the text it shows (its paragraphs;
// a cell written without one shows its value). Repeated rows and columns
// take room only when they hold text, so the 1,048,576 empty rows that
// close many sheets cost nothing; cells covered by a merge are left out.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Codes: S_OK; FILTER_E_PASSWORD (encrypted content); FILTER_E_UNKNOWNFORMAT
// (no ZIP, or no content.xml); a package or XML code (damaged: the text read
// before it stays in the sink); E_OUTOFMEMORY (a bound on cells or text).
HRESULT ExtractOds(std::string_view bytes, ChunkSink& sink);

// A new ODS filter (one reference), not yet loaded.
FilterBase* CreateOdsFilter();
