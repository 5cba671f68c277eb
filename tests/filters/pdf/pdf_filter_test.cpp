// PDF through the library's filter, which reads through the PDF module: the
// pages' text, and a truthful code for what it cannot read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "filters/core/module_loader.h"
#include "filters/pdf/pdf_filter.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

std::string Fixture(const char* name) {
  std::ifstream in(std::string(QM_SOURCE_DIR "/tests/fixtures/pdf/") + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_FALSE(out.str().empty()) << name;
  return out.str();
}

class PdfFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilterModuleDirectory(QM_BIN_DIR); }
};

TEST_F(PdfFilterTest, PagesInOrderAndEachFailureItsCode) {
  const std::string hello = Fixture("hello.pdf");
  const struct {
    const char* what;
    std::string bytes;
    HRESULT code;
    const char* text;
  } cases[] = {
      {"hello.pdf", hello, S_OK, "Hello, world.\nA second line of text."},
      {"needs a password", Fixture("password.pdf"), FILTER_E_PASSWORD, ""},
      {"forbids copying", Fixture("no_copy.pdf"), FILTER_E_PASSWORD, ""},
      {"cut in half", hello.substr(0, hello.size() / 2), FILTER_E_UNKNOWNFORMAT, ""},
      {"not a PDF", "just some words", FILTER_E_UNKNOWNFORMAT, ""},
      {"empty", "", FILTER_E_UNKNOWNFORMAT, ""},
  };
  for (const auto& c : cases) {
    const Extracted got = Extract(ExtractPdf, c.bytes);
    EXPECT_EQ(got.code, c.code) << c.what;
    if (c.text) EXPECT_EQ(got.text, c.text) << c.what;
  }
  // Both pages, in order; a blank page leaves no text of its own.
  const std::string two = Extract(ExtractPdf, Fixture("two_pages.pdf")).text;
  EXPECT_EQ(two, "This is the first page.\nAnd this is the second page.");
  EXPECT_EQ(Extract(ExtractPdf, Fixture("open_encrypted.pdf")).text, two);
  const Extracted blank = Extract(ExtractPdf, Fixture("blank_middle.pdf"));
  EXPECT_EQ(blank.code, S_OK);
  EXPECT_EQ(blank.text.find("\n\n"), std::string::npos) << blank.text;
}

}  // namespace
