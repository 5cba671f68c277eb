// The content filter for Excel 97-2003 and 5.0/95 workbooks (.xls).
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/xls/biff_cells.h"

FilterBase* CreateXlsFilter() { return new WholeFileFilter<ExtractXls, kMaxXlsFileBytes>(); }

QM_REGISTER_FILTER(u"xls", CreateXlsFilter);
