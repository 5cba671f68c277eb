// loaddoc's output bytes (the library's text) on corpus documents, against
// golden/. The DOCX and RTF documents are tco's too: both give the same bytes.
#include <unistd.h>

#include "tests/support/golden.h"

namespace fs = std::filesystem;

namespace {

// Each row names a corpus document, then 0 or 1, then a golden file name; the two rows with 1, the
// bad-header DOC and the password-protected PPT, carry no golden file name.
constexpr GoldenRun kRuns[] = {
    {nullptr, "doc/tika_testWORD_various.doc", 0, "tika_testWORD_various.doc.txt"},
    {nullptr, "doc/nwe_test11.doc", 0, "nwe_test11.doc.txt"},
    {nullptr, "doc/poi_Word6.doc", 0, "poi_Word6.doc.txt"},
    {nullptr, "doc/nwe_test03.doc", 0, "nwe_test03.doc.txt"},
    {nullptr, "doc/nwe_badfile-01-bad-header.doc", 1, nullptr},
    {nullptr, "html/inscriptis_nested-list.html", 0, "inscriptis_nested-list.html.txt"},
    {nullptr, "html/tika_testHTML_charset_utf16le.html", 0, "tika_testHTML_charset_utf16le.html.txt"},
    {nullptr, "html/chardet_windows-1252_mozilla_bug421271_text.html", 0,
     "chardet_windows-1252_mozilla_bug421271_text.html.txt"},
    {nullptr, "html/htmltotext_test.html", 0, "htmltotext_test.html.txt"},
    {nullptr, "html/libxml2_doc3.htm", 0, "libxml2_doc3.htm.txt"},
    {nullptr, "docx/pandoc_tables.docx", 0, "pandoc_tables.docx.txt"},
    {nullptr, "rtf/striprtf_french.rtf", 0, "striprtf_french.rtf.txt"},
    {nullptr, "ppt/poi_SampleShow.ppt", 0, "poi_SampleShow.ppt.txt"},
    {nullptr, "ppt/poi_Password_Protected-hello.ppt", 1, nullptr},
    {nullptr, "odp/odfpy_ol.odp", 0, "odfpy_ol.odp.txt"},
};

TEST(LoaddocGolden, CorpusDocuments) {
  const fs::path corpus = QM_CORPUS_DIR;
  // Without the corpus's MANIFEST.tsv the test is skipped rather than failing on every missing
  // document.
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  // Every row writes its output to this one path; the process id in the name keeps two test
  // processes running at the same time from sharing the file.
  const std::string target =
      (fs::temp_directory_path() / ("loaddoc-golden-" + std::to_string(::getpid()) + ".txt")).string();
  // The command given to CheckGoldenRun is loaddoc, the document and the output path, and the
  // expected files are looked up in tests/loader/golden.
  for (const GoldenRun& row : kRuns)
    CheckGoldenRun(row, {std::string(QM_BIN_DIR) + "/loaddoc", (corpus / row.document).string(), target},
                   fs::path(QM_SOURCE_DIR) / "tests/loader/golden");
}

// One joiner: the library and tco write the same bytes for the same document.
TEST(LoaddocGolden, SameBytesAsTco) {
  const fs::path source = QM_SOURCE_DIR;
  for (const char* name : {"pandoc_tables.docx.txt", "striprtf_french.rtf.txt"}) {
    // The stored golden files of the two directories are compared with each other; neither program
    // is run here.
    const auto library = GoldenReadBytes(source / "tests/loader/golden" / name);
    const auto tco = GoldenReadBytes(source / "tests/converters/tco/golden" / name);
    // The test stops at the first name whose file cannot be read, so neither result is
    // dereferenced empty.
    ASSERT_TRUE(library && tco) << name;
    EXPECT_TRUE(*library == *tco) << name;
  }
}

}  // namespace
