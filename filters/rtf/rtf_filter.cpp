#include "filters/rtf/rtf_filter.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"

FilterBase* CreateRtfFilter() { return new WholeFileFilter<ParseRtf, kMaxRtfBytes>(); }

QM_REGISTER_FILTER(u"rtf", CreateRtfFilter);
