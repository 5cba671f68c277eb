// Office Open XML workbooks (XLSX, XLSM, and their templates; transitional
// and strict): every worksheet in workbook order as SheetWriter lays it out,
// cells as shown: shared and inline strings, numbers through the workbook's
// number formats (1900 or 1904 dates), booleans, error values, formulas by
// their cached values. A sheet's <dimension> is never trusted: only cells
// that are present take room.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Codes: S_OK; FILTER_E_PASSWORD (an encrypted package); FILTER_E_UNKNOWNFORMAT
// (no ZIP, or no workbook in it); E_FILE_CORRUPT or a package code
// (damaged: text read before it stays in the sink); E_OUTOFMEMORY (a bound on
// cells or text was reached).
HRESULT ExtractXlsx(std::string_view bytes, ChunkSink& sink);

// A new XLSX filter (one reference), not yet loaded.
FilterBase* CreateXlsxFilter();
