// The content filter for Word binary documents (.doc).
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/doc/word_document.h"
#include "platform/core/files.h"

namespace {

FilterBase* CreateDocFilter() { return new WholeFileFilter<ExtractWordDocument, kMaxDocFileBytes>(); }

}  // namespace

QM_REGISTER_FILTER(u"doc", CreateDocFilter);
