// xls_extract DOCUMENT OUTPUT: a workbook's text (see
// bench/common/filter_extract.h), read with the flags an indexer passes.
#include "bench/common/filter_extract.h"

int main(int argc, char** argv) { return ExtractWithFilter(argc, argv, "xls_extract", u"xls", kLibraryInitFlags); }
