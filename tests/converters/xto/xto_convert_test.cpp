#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "converters/xto/xto_convert.h"
#include "xto_test_support.h"

namespace {
XtoOutcome Convert(const std::string& source, const std::string& target, std::vector<std::string> extra = {}) {
  extra.insert(extra.end(), {"-enc", "UTF-8", source, target});
  const XtoOptions options = ParseXtoArguments(extra);
  EXPECT_EQ(options.action, XtoOptions::Action::Convert) << options.refusal;
  return ConvertPdfToText(options);
}

TEST(XtoConvert, WritesTheTextOverAnExistingTarget) {
  TempDir dir{"xto"};
  WriteBytes(dir / "out.txt", "an older text, longer than the new one will be, to see it truncated");
  const XtoOutcome outcome = Convert(kPdfFixtures + "hello.pdf", dir / "out.txt");
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome.message;
  EXPECT_EQ(ReadBytes(dir / "out.txt"), ReadBytes(kXtoGolden + "hello.txt"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
}

// File names are bytes on Linux; one that is not UTF-8 still names its file.
TEST(XtoConvert, FileNamesThatAreNotUtf8) {
  TempDir dir{"xto"};
  WriteBytes(dir / "caf\xE9.pdf", ReadBytes(kPdfFixtures + "hello.pdf"));
  const XtoOutcome outcome = Convert(dir / "caf\xE9.pdf", dir / "caf\xE9.txt");
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome.message;
  EXPECT_EQ(ReadBytes(dir / "caf\xE9.txt"), ReadBytes(kXtoGolden + "hello.txt"));
}

// Every failure leaves an existing target as it was and no temporary file.
TEST(XtoConvert, FailuresLeaveTheTargetUntouched) {
  TempDir dir{"xto"};
  WriteBytes(dir / "zip.pdf", "PK\x03\x04 not a PDF at all, whatever its name says");
  WriteBytes(dir / "garbage.pdf", "%PDF-1.4\n\x01\x02\x03 nothing parsable follows\n");
  WriteBytes(dir / "empty.pdf", "");
  std::filesystem::create_directory(dir / "folder.pdf");
  std::string noPages = ReadBytes(kPdfFixtures + "hello.pdf");
  noPages.replace(noPages.find("/Count 1"), 8, "/Count 0");
  WriteBytes(dir / "no-pages.pdf", noPages);
  const struct {
    std::string source;
    std::vector<std::string> extra;
    int exitCode;
    uint64_t maxOutputBytes = kMaxTextBytes;
  } cases[] = {
      {dir / "missing.pdf", {}, kExitCannotOpenSource},
      {dir / "zip.pdf", {}, kExitCannotOpenSource},
      {dir / "garbage.pdf", {}, kExitCannotOpenSource},
      {dir / "empty.pdf", {}, kExitCannotOpenSource},
      {dir / "folder.pdf", {}, kExitCannotOpenSource},
      {dir / "no-pages.pdf", {}, kExitCannotOpenSource},
      {kPdfFixtures + "password.pdf", {}, kExitNotPermitted},
      {kPdfFixtures + "no_copy.pdf", {}, kExitNotPermitted},
      {kPdfFixtures + "two_pages.pdf", {"-f", "2", "-l", "1"}, kExitOther},
      {kPdfFixtures + "two_pages.pdf", {"-f", "3"}, kExitOther},
      // The text bound, lowered: the first page alone passes it.
      {kPdfFixtures + "two_pages.pdf", {}, kExitOther, 30},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "out.txt", "old");
    auto args = c.extra;
    args.insert(args.end(), {c.source, dir / "out.txt"});
    XtoOptions options = ParseXtoArguments(args);
    options.maxOutputBytes = c.maxOutputBytes;
    const XtoOutcome outcome = ConvertPdfToText(options);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.source << ": " << outcome.message;
    EXPECT_FALSE(outcome.message.empty()) << c.source;
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "old") << c.source;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"empty.pdf", "folder.pdf", "garbage.pdf", "no-pages.pdf", "out.txt", "zip.pdf"}))
        << c.source;
  }
}

TEST(XtoConvert, TargetsThatCannotBeWritten) {
  TempDir dir{"xto"};
  const std::string source = dir / "doc.pdf";
  const std::string pdf = ReadBytes(kPdfFixtures + "hello.pdf");
  WriteBytes(source, pdf);
  std::filesystem::create_directory(dir / "taken.txt");

  EXPECT_EQ(Convert(source, dir / "no-such-dir/out.txt").exitCode, kExitCannotWriteTarget);
  EXPECT_EQ(Convert(source, "/proc/qm-xto-out.txt").exitCode, kExitCannotWriteTarget);
  // Renaming over a directory fails only at the end: the written text must go.
  EXPECT_EQ(Convert(source, dir / "taken.txt").exitCode, kExitCannotWriteTarget);
  // Arguments that name the document twice must not destroy it.
  EXPECT_EQ(Convert(source, source).exitCode, kExitCannotWriteTarget);
  EXPECT_EQ(Convert(source, dir.Native() + "/./doc.pdf").exitCode, kExitCannotWriteTarget);
  EXPECT_EQ(ReadBytes(source), pdf);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"doc.pdf", "taken.txt"}));

  if (::geteuid() != 0) {  // root writes anywhere
    std::filesystem::create_directory(dir / "locked");
    WriteBytes(dir / "locked/out.txt", "old");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(Convert(source, dir / "locked/out.txt").exitCode, kExitCannotWriteTarget);
    EXPECT_EQ(ReadBytes(dir / "locked/out.txt"), "old");
  }
}

// Swapped file names: the "source" is an earlier text output, the "target"
// the document. The document must survive.
TEST(XtoConvert, SwappedFileNamesKeepTheDocument) {
  TempDir dir{"xto"};
  const std::string pdf = ReadBytes(kPdfFixtures + "hello.pdf");
  WriteBytes(dir / "doc.pdf", pdf);
  WriteBytes(dir / "doc.txt", "Hello, world.\r\n");
  EXPECT_EQ(Convert(dir / "doc.txt", dir / "doc.pdf").exitCode, kExitCannotOpenSource);
  EXPECT_EQ(ReadBytes(dir / "doc.pdf"), pdf);
}

// Every prefix of a document: the text poppler recovers, or exit code 1, and
// never a half-written target.
TEST(XtoConvert, TruncatedDocuments) {
  TempDir dir{"xto"};
  const std::string pdf = ReadBytes(kPdfFixtures + "two_pages.pdf");
  ASSERT_FALSE(pdf.empty());
  int recovered = 0;
  for (size_t length = 0; length < pdf.size(); length += 7) {
    WriteBytes(dir / "cut.pdf", pdf.substr(0, length));
    ::unlink((dir / "out.txt").c_str());
    const XtoOutcome outcome = Convert(dir / "cut.pdf", dir / "out.txt");
    ASSERT_TRUE(outcome.exitCode == kExitOk || outcome.exitCode == kExitCannotOpenSource)
        << length << ": " << outcome.exitCode << " " << outcome.message;
    const auto names = dir.Names();
    EXPECT_EQ(names.size(), outcome.exitCode == kExitOk ? 2u : 1u) << length;
    recovered += outcome.exitCode == kExitOk;
  }
  // Cut only in the cross-reference table and trailer, poppler rebuilds it.
  EXPECT_GT(recovered, 0);
  WriteBytes(dir / "cut.pdf", pdf.substr(0, pdf.rfind("xref")));
  EXPECT_EQ(Convert(dir / "cut.pdf", dir / "out.txt").exitCode, kExitOk);
  EXPECT_EQ(ReadBytes(dir / "out.txt"), ReadBytes(kXtoGolden + "two_pages.txt"));
}

TEST(XtoConvert, DamagedStreamIsRecoveredQuietly) {
  TempDir dir{"xto"};
  std::string pdf = ReadBytes(kPdfFixtures + "hello.pdf");
  // A content stream whose length runs past its end: poppler complains loudly
  // and still finds the text.
  const size_t at = pdf.find("/Length ");
  ASSERT_NE(at, std::string::npos);
  pdf.insert(at + 8, "9");
  WriteBytes(dir / "bad-length.pdf", pdf);

  testing::internal::CaptureStderr();
  const XtoOutcome outcome = Convert(dir / "bad-length.pdf", dir / "out.txt");
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome.message;
  EXPECT_EQ(ReadBytes(dir / "out.txt"), ReadBytes(kXtoGolden + "hello.txt"));
  EXPECT_EQ(diagnostics, "");  // poppler's complaints stay off standard error
}

// A page that cannot be loaded is damage: the other pages' text is written
// and the run says it is partial; with no page readable nothing is written.
TEST(XtoConvert, UnreadablePageGivesPartialText) {
  TempDir dir{"xto"};
  std::string pdf = ReadBytes(kPdfFixtures + "hello.pdf");
  // The second page listed is an object the file does not hold; the same length
  // keeps the cross-reference table right, so poppler does not rebuild it.
  const std::string pages = "<< /Type /Pages /Kids [5 0 R] /Count 1 >>";
  const std::string broken = "<</Type/Pages/Kids[5 0 R 9 0 R]/Count 2>>";
  ASSERT_EQ(pages.size(), broken.size());
  pdf.replace(pdf.find(pages), pages.size(), broken);
  WriteBytes(dir / "broken-page.pdf", pdf);
  WriteBytes(dir / "out.txt", "old");
  const XtoOutcome partial = Convert(dir / "broken-page.pdf", dir / "out.txt");
  EXPECT_EQ(partial.exitCode, kExitPartial) << partial.message;
  EXPECT_NE(partial.message.find("1 of 2 pages"), std::string::npos) << partial.message;
  const std::string hello = ReadBytes(kXtoGolden + "hello.txt");
  EXPECT_EQ(ReadBytes(dir / "out.txt").substr(0, hello.size()), hello);

  WriteBytes(dir / "out.txt", "old");
  EXPECT_EQ(Convert(dir / "broken-page.pdf", dir / "out.txt", {"-f", "2"}).exitCode, kExitCannotOpenSource);
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "old");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"broken-page.pdf", "out.txt"}));
}

TEST(XtoConvert, PageRangeIsClampedToTheDocument) {
  TempDir dir{"xto"};
  EXPECT_EQ(Convert(kPdfFixtures + "two_pages.pdf", dir / "out.txt", {"-f", "0", "-l", "99"}).exitCode, kExitOk);
  EXPECT_EQ(ReadBytes(dir / "out.txt"), ReadBytes(kXtoGolden + "two_pages.txt"));
  EXPECT_EQ(Convert(kPdfFixtures + "two_pages.pdf", dir / "out.txt", {"-l", "1", "-nopgbrk"}).exitCode, kExitOk);
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "This is the first page.\r\n\r\n");
}
}  // namespace
