// Excel 97-2003 (BIFF8) and Excel 5.0/95 (BIFF5) workbooks as text: the
// cells of every worksheet, in sheet order, as the sheet shows them (shared
// and inline strings, numbers through their number formats, booleans, error
// values, formulas by their cached results), laid out by SheetWriter.
//
// Unlike the settings workbook's reader (platform/spreadsheet), which loads
// our own files whole and refuses any damage, this one walks records once,
// keeps no cell model, reads the older version, and keeps the text of the
// sheets before a damaged record.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Largest workbook file we read.
constexpr size_t kMaxXlsFileBytes = size_t(512) * 1024 * 1024;
// Charts and other substreams nest inside a sheet's; deeper is damage.
constexpr int kMaxSubstreamDepth = 8;

// Codes: S_OK; FILTER_E_UNKNOWNFORMAT (no BIFF5/BIFF8 workbook);
// FILTER_E_PASSWORD (encrypted, or an encrypted OOXML package);
// E_FILE_CORRUPT (damaged: the text before the damage was emitted);
// E_OUTOFMEMORY (a bound on cells or text was reached; text up to it emitted).
HRESULT ExtractXls(std::string_view fileBytes, ChunkSink& sink);

// The same for the records of a "Workbook" (or "Book") stream alone; the
// entry of the fuzz target.
HRESULT ExtractBiffStream(std::string_view stream, ChunkSink& sink);

// A new XLS filter (one reference), not yet loaded.
FilterBase* CreateXlsFilter();
