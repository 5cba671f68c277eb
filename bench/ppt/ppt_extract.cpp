// ppt_extract DOCUMENT OUTPUT: a PowerPoint presentation's text (see
// bench/common/filter_extract.h), read with the flags an indexer passes.
#include "bench/common/filter_extract.h"

int main(int argc, char** argv) { return ExtractWithFilter(argc, argv, "ppt_extract", u"ppt", kLibraryInitFlags); }
