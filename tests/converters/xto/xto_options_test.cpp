/*
 * Checks how ParseXtoArguments turns an argument list into an action with a source and a target,
 * which defaults and values the layout, page-break and page-range options take, and that the
 * XtoUsage text names every exit code and option. Each case parses its own vector, so nothing
 * carries over between cases.
 */
#include <gtest/gtest.h>

#include "converters/xto/xto_options.h"

namespace {
using Action = XtoOptions::Action;

// Each row gives the arguments, the expected action and, for Convert rows only, the expected
// names. "--" ends the options, so "-odd.pdf" becomes the source. A help flag wins even after a
// complete convert line. The refusals cover a non-UTF-8 encoding, one or three file names, an
// empty name, an unknown option, and page values such as "x" or "2x".
TEST(XtoOptions, CommandLines) {
  const struct {
    std::vector<std::string> args;
    Action action;
    std::string source, target;
  } cases[] = {
      {{"-enc", "UTF-8", "/d/a.pdf", "/t/a.txt"}, Action::Convert, "/d/a.pdf", "/t/a.txt"},
      // Options may follow the file names, as pdftotext allows.
      {{"/d/a.pdf", "/t/a.txt", "-enc", "UTF-8"}, Action::Convert, "/d/a.pdf", "/t/a.txt"},
      {{"/d/a.pdf", "-enc", "UTF-8", "/t/a.txt"}, Action::Convert, "/d/a.pdf", "/t/a.txt"},
      {{"/d/a.pdf", "/t/a.txt"}, Action::Convert, "/d/a.pdf", "/t/a.txt"},
      {{"-enc", "UTF-8", "--", "-odd.pdf", "-"}, Action::Convert, "-odd.pdf", "-"},
      {{"-enc", "UTF-8", "a b.pdf", "c \"d\".txt"}, Action::Convert, "a b.pdf", "c \"d\".txt"},
      {{"-h"}, Action::Help, "", ""},
      {{"-enc", "UTF-8", "a.pdf", "b.txt", "--help"}, Action::Help, "", ""},
      {{"-v"}, Action::Version, "", ""},
      // "-enc" must be followed by its value, so a swapped pair is refused.
      {{"-enc", "a.pdf", "b.txt", "UTF-8"}, Action::Refuse, "", ""},
      {{"UTF-8", "-enc", "a.pdf", "b.txt"}, Action::Refuse, "", ""},
      {{"-enc", "Latin1", "a.pdf", "b.txt"}, Action::Refuse, "", ""},
      {{"-enc"}, Action::Refuse, "", ""},
      {{"-enc", "UTF-8", "a.pdf"}, Action::Refuse, "", ""},
      {{"-enc", "UTF-8", "a.pdf", "b.txt", "c.txt"}, Action::Refuse, "", ""},
      {{"-enc", "UTF-8", "", "b.txt"}, Action::Refuse, "", ""},
      {{"-raw", "a.pdf", "b.txt"}, Action::Refuse, "", ""},
      {{"-f", "x", "a.pdf", "b.txt"}, Action::Refuse, "", ""},
      {{"-f", "2x", "a.pdf", "b.txt"}, Action::Refuse, "", ""},
      {{"-l"}, Action::Refuse, "", ""},
      {{}, Action::Refuse, "", ""},
  };
  for (const auto& c : cases) {
    const XtoOptions o = ParseXtoArguments(c.args);
    std::string line;
    // Brackets around each argument make empty arguments and embedded blanks visible in a failure
    // message.
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_EQ(o.action, c.action) << line << o.refusal;
    // A refusal must carry a reason, not only the action.
    if (c.action == Action::Refuse) {
      EXPECT_FALSE(o.refusal.empty()) << line;
    }
    if (c.action == Action::Convert) {
      EXPECT_EQ(o.source, c.source) << line;
      EXPECT_EQ(o.target, c.target) << line;
    }
  }
}

// With no options the result is reading layout, page breaks on, first page 1 and last page 0. With
// options, "+7" is read as 7.
TEST(XtoOptions, LayoutPagesAndBreaks) {
  const XtoOptions plain = ParseXtoArguments({"a.pdf", "b.txt"});
  EXPECT_EQ(plain.layout, PdfLayout::Reading);
  EXPECT_TRUE(plain.pageBreaks);
  EXPECT_EQ(plain.firstPage, 1);
  EXPECT_EQ(plain.lastPage, 0);

  // ASSERT stops the test here, so the fields are never checked on a refused parse.
  const XtoOptions all = ParseXtoArguments({"-layout", "-nopgbrk", "-f", "3", "-l", "+7", "a.pdf", "b.txt"});
  ASSERT_EQ(all.action, Action::Convert) << all.refusal;
  EXPECT_EQ(all.layout, PdfLayout::Physical);
  EXPECT_FALSE(all.pageBreaks);
  EXPECT_EQ(all.firstPage, 3);
  EXPECT_EQ(all.lastPage, 7);
}

TEST(XtoOptions, HelpDocumentsEveryExitCode) {
  const std::string usage = XtoUsage();
  // Each code is searched with two leading blanks and one trailing blank, so "  1 " cannot be
  // satisfied by a line for code 10.
  for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  99 "}) EXPECT_NE(usage.find(code), std::string::npos) << code;
  for (const char* option : {"-enc UTF-8", "-layout", "-f N", "-l N", "-nopgbrk", "-v", "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}
}  // namespace
