// rtf_extract DOCUMENT OUTPUT: an RTF document's text (see
// bench/common/filter_extract.h), read with canonical paragraphs only.
#include "bench/common/filter_extract.h"

int main(int argc, char** argv) {
  return ExtractWithFilter(argc, argv, "rtf_extract", u"rtf", IFILTER_INIT_CANON_PARAGRAPHS);
}
