// The RTF content filter, registered for ".rtf".
//
// Init fails with FILTER_E_UNKNOWNFORMAT when the file is neither RTF nor an
// RTF fragment (groups and control words without the {\rtf header), or its
// first group already nests past kMaxRtfGroupDepth, E_OUTOFMEMORY
// when it is larger than kMaxRtfBytes, E_FILE_NOT_FOUND / E_ACCESSDENIED /
// FILTER_E_ACCESS when it cannot be read. A damaged document gives its text
// up to the damage, then GetChunk reports E_FAIL (it ends inside a group) or
// FILTER_E_UNKNOWNFORMAT (groups nest deeper than kMaxRtfGroupDepth).
#pragma once
#include "filters/core/ifilter.h"

// A new RTF filter (one reference), not yet loaded.
FilterBase* CreateRtfFilter();
