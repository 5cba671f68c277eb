#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "filters/core/nested_document.h"
#include "filters/mail/eml_filter.h"
#include "filters/core/module_loader.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/support/base64_lines.h"

namespace {

class MailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilterModuleDirectory(QM_BIN_DIR); }
};

std::string Eml(std::string headers, std::string body) { return headers + "\r\n" + body; }

struct HeaderCase {
  const char* raw;       // header lines as sent
  const char* expected;  // the text's header lines
};

// Encoded words (RFC 2047) in Q and B forms, in several charsets, adjacent
// words joined without the space between them, and in address display names.
const HeaderCase kHeaderCases[] = {
    {"Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\n", "Subject: Grüße aus Köln"},
    {"Subject: =?iso-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=\r\n",
     "Subject: If you can read this you understand the example."},
    {"Subject: =?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=\r\n", "Subject: ab"},
    {"Subject: plain\r\n\tfolded line\r\n", "Subject: plain folded line"},
    {"From: =?iso-8859-1?q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>\r\n", "From: André Pirard <PIRARD@vm1.ulg.ac.be>"},
    {"From: a@example.com\r\nTo: b@example.com, =?utf-8?b?0JjQstCw0L0=?= <c@example.com>\r\nCc: d@example.com\r\n"
     "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\nSubject: s\r\n",
     "From: a@example.com\nTo: b@example.com, Иван <c@example.com>\nCc: d@example.com\n"
     "Date: Tue, 1 Jul 2003 10:52:37 +0200\nSubject: s"},
    // A raw 8-bit byte inside an encoded word (as some mailers send it) is a
    // byte of the word's charset, in address lists as in the subject.
    {"From: =?iso-8859-1?Q?Heinz_M\xFCller?= <h@example.com>\r\nTo: =?iso-8859-1?Q?J=FCrgen_M\xFCller?= <j@example.com>, "
     "=?utf-8?Q?Zo\xC3\xAB?= <z@example.com>\r\nCc: =?iso-8859-1?Q?M\xFCller?= <m@example.com>\r\n"
     "Subject: =?iso-8859-1?Q?Heinz_M\xFCller?=\r\n",
     "From: Heinz M\u00FCller <h@example.com>\nTo: J\u00FCrgen M\u00FCller <j@example.com>, Zo\u00EB <z@example.com>\n"
     "Cc: M\u00FCller <m@example.com>\nSubject: Heinz M\u00FCller"},
    // One From line, the first header's, as mail readers show it.
    {"From: first@example.com\r\nFrom: second@example.com\r\n", "From: first@example.com"},
    // A group without members still says who the mail went to.
    {"From: a@example.com\r\nTo: undisclosed-recipients:;\r\n", "From: a@example.com\nTo: undisclosed-recipients:;"},
    {"To: Team: a@example.com, b@example.com;, c@example.com\r\nCc: =?utf-8?Q?Fr=C3=BChst=C3=BCck?=:;\r\n",
     "To: Team: a@example.com, b@example.com;, c@example.com\nCc: Fr\u00FChst\u00FCck:;"},
};

TEST_F(MailTest, HeaderLinesDecodeEncodedWords) {
  for (const HeaderCase& c : kHeaderCases) {
    const Extracted got = Extract(ExtractEml, Eml(c.raw, "body\r\n"));
    EXPECT_EQ(got.code, S_OK) << c.raw;
    EXPECT_EQ(got.text, std::string(c.expected) + "\n\nbody") << c.raw;
  }
}

// Bodies declared in the Mac charsets mail clients still send, each with
// letters outside ASCII; quoted-printable, as such mail comes.
TEST_F(MailTest, BodiesInMacCharsets) {
  struct Case {
    const char* label;
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"x-mac-cyrillic", "=8F=F0=E8=E2=E5=F2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"x-mac-ukrainian", "=A2=E0=ED=EE=EA", "\u0490\u0430\u043D\u043E\u043A"},
      {"x-mac-roman", "Gr=9F=A7e", "Gr\u00FC\u00DFe"},
      {"x-mac-ce", "=FC=97d=90", "\u0141\u00F3d\u017A"},
      {"x-mac-greek", "=BA=E1=EC=E8=ED=DB=F2=E1", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
      {"x-mac-turkish", "I=DF=DDk =DC=DBne", "I\u015F\u0131k \u0130\u011Fne"},
      {"x-mac-icelandic", "=DE=97r=DDur =A0r", "\u00DE\u00F3r\u00F0ur \u00DDr"},
      {"X-MAC-CYRILLIC", "=8F=F0=E8=E2=E5=F2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"macintosh", "Gr=9F=A7e", "Gr\u00FC\u00DFe"},
  };
  for (const Case& c : cases) {
    const std::string mail =
        Eml(std::string("Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=") + c.label +
                "\r\nContent-Transfer-Encoding: quoted-printable\r\n",
            std::string(c.body) + "\r\n");
    const Extracted got = Extract(ExtractEml, mail);
    EXPECT_EQ(got.code, S_OK) << c.label;
    EXPECT_EQ(got.text, std::string("Subject: s\n\n") + c.expected) << c.label;
  }
}

TEST_F(MailTest, PlainTextIsPreferredInNestedMultiparts) {
  const std::string mail = Eml(
      "From: a@example.com\r\nSubject: nested\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=outer\r\n",
      "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
      "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML rendition</p>\r\n"
      "--inner\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Plain r=E9ndition, soft=\r\n break\r\n"
      "--inner--\r\n"
      "--outer\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYXR0YWNoZWQgbm90ZXM=\r\n"
      "--outer\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"=?utf-8?q?Bild_=C3=BC.png?=\"\r\n"
      "\r\niVBORw0KGgo=\r\n--outer--\r\n");
  const Extracted got = Extract(ExtractEml, mail);
  EXPECT_EQ(got.code, S_OK);
  // The text attachment is read when this program reads .txt (not linked
  // here), so only its line comes.
  EXPECT_EQ(got.text,
            "From: a@example.com\nSubject: nested\n\nPlain réndition, soft break\nAttachment: notes.txt\nAttachment: Bild ü.png");
}

TEST_F(MailTest, HtmlBodyWhenThereIsNoPlainText) {
  const std::string mail = Eml("Subject: h\r\nContent-Type: text/html; charset=windows-1252\r\n",
                               "<html><head><title>not shown</title></head><body><p>Caf\xE9</p><p>second</p></body></html>");
  const Extracted got = Extract(ExtractEml, mail);
  EXPECT_EQ(got.text, "Subject: h\n\nCafé\nsecond");
}

// A message that attaches a message that attaches ..., each with its own
// subject: the text of those below the nesting bound is not read, their
// lines above it are.
TEST_F(MailTest, AttachedMessagesNestToTheBoundOnly) {
  std::string mail = Eml("Subject: level 9\r\n", "innermost\r\n");
  for (int level = 8; level >= 0; --level) {
    mail = Eml("Subject: level " + std::to_string(level) +
                   "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\r\n",
               "--b" + std::to_string(level) + "\r\nContent-Type: text/plain\r\n\r\nbody " + std::to_string(level) +
                   "\r\n--b" + std::to_string(level) +
                   "\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=inner" +
                   std::to_string(level) + ".eml\r\n\r\n" + mail + "\r\n--b" + std::to_string(level) + "--\r\n");
  }
  const Extracted got = Extract(ExtractEml, mail);
  EXPECT_EQ(got.code, S_OK);
  for (int level = 0; level <= kMaxNestingDepth; ++level)
    EXPECT_NE(got.text.find("body " + std::to_string(level) + "\n"), std::string::npos) << level;
  EXPECT_EQ(got.text.find("body " + std::to_string(kMaxNestingDepth + 1)), std::string::npos);
  EXPECT_EQ(got.text.find("innermost"), std::string::npos);
}

std::string ReadFixture(const char* path) {
  std::ifstream in(std::string(QM_SOURCE_DIR "/tests/fixtures/") + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Attachments whose names do not say their type, as Python's email package
// and mail clients send them: the content decides. A picture stays a name.
TEST_F(MailTest, AttachmentsWithoutATellingNameAreKnownByTheirContent) {
  const std::string pdf = ReadFixture("pdf/hello.pdf");
  ASSERT_FALSE(pdf.empty());
  const auto part = [](const char* type, const char* name, std::string_view bytes) {
    return std::string("--===============0542==\r\nContent-Type: ") + type +
           "\r\nMIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
           name + "\"\r\n\r\n" + Base64Lines(bytes);
  };
  const std::string mail =
      "From: a@example.com\r\nSubject: scans\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"===============0542==\"\r\n\r\n"
      "--===============0542==\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 7bit\r\n"
      "MIME-Version: 1.0\r\n\r\nSee the scan.\r\n" +
      part("application/pdf", "scan", pdf) + part("application/octet-stream", "ATT00001.bin", BuildDocx("<w:p><w:r><w:t>packed notes</w:t></w:r></w:p>")) +
      part("image/jpeg", "photo", "\xFF\xD8\xFF\xE0 not much of a picture") + "--===============0542==--\r\n";
  const Extracted got = Extract(ExtractEml, mail);
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text,
            "From: a@example.com\nSubject: scans\n\nSee the scan.\nAttachment: scan\nHello, world.\nA second line of text.\n"
            "Attachment: ATT00001.bin\npacked notes\nAttachment: photo");
}

TEST_F(MailTest, BadInputGivesAClearOutcome) {
  // No header block at all is read as a body-only message; an empty file and
  // a hostile nesting of boundaries are refused, never a crash.
  EXPECT_EQ(Extract(ExtractEml, "just words\r\n").text, "just words");
  std::string deep = "Content-Type: multipart/mixed; boundary=x0\r\n\r\n";
  for (int i = 1; i < 5000; ++i) deep += "--x" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=x" + std::to_string(i) + "\r\n\r\n";
  EXPECT_TRUE(FAILED(Extract(ExtractEml, deep).code));
}

}  // namespace
