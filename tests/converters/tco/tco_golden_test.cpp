// tco's output bytes on a dozen corpus documents, against golden/.
#include <unistd.h>

#include "tests/support/golden.h"

namespace fs = std::filesystem;

namespace {

// Each row holds the mode passed to tco, a document path relative to the corpus, an expected exit
// status and a golden file name. The truncated DOCX expects 1 and has a null golden name.
constexpr GoldenRun kRuns[] = {
    {"docx", "docx/pandoc_tables.docx", 0, "pandoc_tables.docx.txt"},
    {"docx", "docx/nwe_test11.docx", 0, "nwe_test11.docx.txt"},
    {"docx", "docx/pandoc_notes.docx", 0, "pandoc_notes.docx.txt"},
    {"docx", "docx/tika_testWORD_truncated.docx", 1, nullptr},
    {"odt", "odt/tika_testFooter.odt", 0, "tika_testFooter.odt.txt"},
    {"odt", "odt/pandoc_tableWithSpans.odt", 0, "pandoc_tableWithSpans.odt.txt"},
    {"odt", "odt/officeparser_test.odt", 0, "officeparser_test.odt.txt"},
    {"pptx", "pptx/tika_testPPT_masterFooter.pptx", 0, "tika_testPPT_masterFooter.pptx.txt"},
    {"pptx", "pptx/tika_testPPT_various.pptx", 0, "tika_testPPT_various.pptx.txt"},
    {"rtf", "rtf/striprtf_french.rtf", 0, "striprtf_french.rtf.txt"},
    {"rtf", "rtf/striprtf_bytes.rtf", 0, "striprtf_bytes.rtf.txt"},
    {"rtf", "rtf/striprtf_nested_table.rtf", 0, "striprtf_nested_table.rtf.txt"},
    {"rtf", "rtf/tika_testRTFTableCellSeparation.rtf", 0, "tika_testRTFTableCellSeparation.rtf.txt"},
};

TEST(TcoGolden, CorpusDocuments) {
  const fs::path corpus = QM_CORPUS_DIR;
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  // The process id in the name keeps concurrent test processes apart; every row writes to this
  // same path in turn.
  const std::string target = (fs::temp_directory_path() / ("tco-golden-" + std::to_string(::getpid()) + ".txt")).string();
  for (const GoldenRun& row : kRuns)
    CheckGoldenRun(row, {std::string(QM_BIN_DIR) + "/tco", row.mode, (corpus / row.document).string(), target},
                   fs::path(QM_SOURCE_DIR) / "tests/converters/tco/golden");
}

}  // namespace
