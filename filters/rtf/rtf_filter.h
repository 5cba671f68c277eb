// The RTF content filter, registered for ".rtf".
#pragma once
#include "filters/core/ifilter.h"

// A new RTF filter (one reference), not yet loaded.
FilterBase* CreateRtfFilter();
