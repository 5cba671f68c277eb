// E-books and mail of the development corpus against their references
// (pandoc for EPUB, Python's email package for mail), and the attachments of
// real messages read through the filters this test links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/epub/epub_filter.h"
#include "filters/mail/eml_filter.h"
#include "filters/core/module_loader.h"
#include "filters/msg/msg_filter.h"
#include "tests/support/corpus_words.h"
#include "tests/filters/zipxml/package_builder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path CorpusDir(const char* format) { return fs::path(QM_CORPUS_DIR) / format; }

struct FormatCase {
  const char* format;
  ExtractFunction extract;
  double minMeanRecall;
};

// The goals are .98 for EPUB and EML, .95 for MSG. The bounds here leave a
// little room below them; pandoc writes MathML as TeX (one EPUB loses .11
// to it), and one MSG reference carries the time its reference was made as
// the message's Date, a date the message does not hold.
const FormatCase kFormats[] = {
    {"epub", ExtractEpub, 0.97},
    {"eml", ExtractEml, 0.97},
    {"msg", ExtractMsg, 0.93},
};

class MailCorpusTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  static void SetUpTestSuite() { SetFilterModuleDirectory(QM_BIN_DIR); }
};

TEST_P(MailCorpusTest, MeanRecallAgainstTheReferences) {
  const FormatCase& c = GetParam();
  const fs::path dir = CorpusDir(c.format);
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir << " (../shared/corpus beside the source tree)";
  double sum = 0;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != std::string(".") + c.format) continue;
    const fs::path ref = entry.path().string() + ".ref.txt";
    const Extracted got = Extract(c.extract, ReadFile(entry.path()));
    EXPECT_TRUE(SUCCEEDED(got.code)) << entry.path() << std::hex << " 0x" << got.code;
    if (!fs::exists(ref)) continue;
    const double recall = Recall(got.text, ReadFile(ref));
    RecordProperty(entry.path().filename().string(), std::to_string(recall));
    sum += recall;
    ++count;
  }
  ASSERT_GT(count, 0);
  EXPECT_GE(sum / count, c.minMeanRecall) << c.format << " over " << count << " documents";
}

INSTANTIATE_TEST_SUITE_P(Formats, MailCorpusTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.format); });

struct AttachmentCase {
  const char* path;
  ExtractFunction extract;
  const char* line;  // the attachment's line
  const char* text;  // words of its text that follow
};

// Attachments of real messages whose types this test links.
const AttachmentCase kAttachments[] = {
    {"eml/phpmmp_issue274.eml", ExtractEml, "Attachment: Hello from SwiftMailer.docx", "Hello"},
    {"eml/phpmmp_issue274.eml", ExtractEml, "Attachment: Hello from SwiftMailer.odt", "Hello"},
    {"msg/poi_attachment_test_msg.msg", ExtractMsg, "Attachment: pj1.txt", "euro"},
    {"msg/poi_attachment_test_msg.msg", ExtractMsg, "Attachment: test-unicode.doc", "copyright"},
    {"msg/poi_attachment_msg_pdf.msg", ExtractMsg, "Attachment: Test Attachment", "Blah blah blah"},
    // PDF, through the PDF module: a page printed from Outlook, and a mail
    // client's attachment.
    {"msg/poi_attachment_msg_pdf.msg", ExtractMsg, "Attachment: smbprn.00009008.KdcPjl.pdf", "Friday, 18 June 2010"},
    {"eml/phpmmp_issue274.eml", ExtractEml, "Attachment: Hello from SwiftMailer.pdf", "Hello from SwiftMailer"},
};

TEST(MailCorpusAttachments, AttachedDocumentsFollowTheirLines) {
  SetFilterModuleDirectory(QM_BIN_DIR);
  for (const AttachmentCase& c : kAttachments) {
    const fs::path path = fs::path(QM_CORPUS_DIR) / c.path;
    if (!fs::exists(path)) GTEST_SKIP() << "no corpus document " << path;
    const Extracted got = Extract(c.extract, ReadFile(path));
    const size_t line = got.text.find(std::string(c.line) + "\n");
    ASSERT_NE(line, std::string::npos) << c.path << ": " << got.text;
    const size_t next = got.text.find("\nAttachment: ", line + 1);
    const std::string attached = got.text.substr(line, next == std::string::npos ? std::string::npos : next - line);
    EXPECT_NE(attached.find(c.text), std::string::npos) << c.path << " " << c.line << ":\n" << attached;
  }
}

// Header lines of real messages: a recipient whose display name is its own
// address in quotes is named once.
TEST(MailCorpusHeaders, RecipientNamedOnce) {
  const fs::path path = fs::path(QM_CORPUS_DIR) / "msg/poi_attachment_test_msg.msg";
  if (!fs::exists(path)) GTEST_SKIP() << "no corpus document " << path;
  const Extracted got = Extract(ExtractMsg, ReadFile(path));
  EXPECT_NE(got.text.find("\nTo: nicolas1.23456@free.fr\n"), std::string::npos) << got.text;
}

}  // namespace
