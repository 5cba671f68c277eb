/*
 * Tests the converter layer: the argument vector built for each converter kind, how paths reach a
 * fake converter program, what counts as a successful run, and what happens when a converter
 * cannot start or runs past its time limit. Tests that change the process-wide setup with
 * SetConverterSetup reset it with an empty setup before their checks, so later tests get the
 * default lookup beside the program. The fake converter records each run's arguments and acts on
 * the source file's name.
 */
#include <gtest/gtest.h>

#include <thread>

#include "program/workbench/converters.h"
#include "program/workbench/dispatch.h"
#include "tests/program/workbench/test_support.h"

using Args = std::vector<std::string>;

TEST(Converters, ArgumentVectorsNameTheConverterBesideTheProgram) {
  // The setup pairs a converter directory with a time limit. Every expected vector starts with
  // that directory joined to a converter name: xto serves PDF, and tco takes the document kind as
  // its first argument.
  SetConverterSetup({u"/opt/q", kConverterTimeLimit});
  const struct {
    ConverterKind kind;
    std::vector<std::u16string> expected;
  } cases[] = {
      {ConverterKind::Pdf, {u"/opt/q/xto", u"-enc", u"UTF-8", u"/s/a.pdf", u"/t/a.txt"}},
      {ConverterKind::Docx, {u"/opt/q/tco", u"docx", u"/s/a.pdf", u"/t/a.txt"}},
      {ConverterKind::Odt, {u"/opt/q/tco", u"odt", u"/s/a.pdf", u"/t/a.txt"}},
      {ConverterKind::Pptx, {u"/opt/q/tco", u"pptx", u"/s/a.pdf", u"/t/a.txt"}},
      {ConverterKind::Rtf, {u"/opt/q/tco", u"rtf", u"/s/a.pdf", u"/t/a.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConverterArguments(c.kind, u"/s/a.pdf", u"/t/a.txt"), c.expected);
  // An empty setup restores the default lookup, and later tests rely on that default.
  SetConverterSetup({});
  // By default the converters are looked for beside the program.
  EXPECT_EQ(ConverterArguments(ConverterKind::Pdf, u"a", u"b")[0], GetProgramDirectory() + u"/xto");
}

TEST(Converters, EachPathReachesTheConverterAsOneArgument) {
  FakeConverters fake;
  TempDir work;
  // Spaces, both kinds of quote and a shell substitution are in both names, and each whole path
  // must still arrive as exactly one argv entry.
  const fs::path source = work.Make("a b \"quoted\" $(x) 'c'.docx");
  const fs::path target = work.path() / "out dir" / "a b \"quoted\" $(x) 'c'.txt";
  fs::create_directories(target.parent_path());
  EXPECT_TRUE(ConvertDocx(U16(source), U16(target)));
  EXPECT_TRUE(ConvertPdf(U16(source), U16(target)));
  // Runs() reads back the records the fake converter appends, one per run and in order, so index 0
  // is the Docx call.
  ASSERT_EQ(fake.Runs().size(), 2u);
  EXPECT_EQ(fake.Runs()[0], (Args{(fake.path() / "tco").string(), "docx", source.string(), target.string()}));
  EXPECT_EQ(fake.Runs()[1],
            (Args{(fake.path() / "xto").string(), "-enc", "UTF-8", source.string(), target.string()}));
}

TEST(Converters, SuccessNeedsExitStatusZeroAndAnOpenableTarget) {
  FakeConverters fake;
  TempDir work;
  const struct {
    const char* name;
    bool produced;
  } cases[] = {{"ok.rtf", true}, {"fail.rtf", false}, {"nooutput.rtf", false}, {"badexit.rtf", false}};
  for (const auto& c : cases) {
    const fs::path source = work.Make(c.name);
    const fs::path target = work.path() / (std::string(c.name) + ".txt");
    EXPECT_EQ(ConvertRtf(U16(source), U16(target)), c.produced) << c.name;
  }
}

TEST(Converters, MissingConverterPrintsTheStartFailureOnStandardOutput) {
  TempDir empty;
  // A directory with no converters in it makes the process start fail.
  SetConverterSetup({empty.u16(), kConverterTimeLimit});
  testing::internal::CaptureStdout();
  const bool produced = ConvertDocx(u"/s/a.docx", U16(empty.path() / "a.txt"));
  const std::string out = testing::internal::GetCapturedStdout();
  SetConverterSetup({});
  EXPECT_FALSE(produced);
  EXPECT_EQ(out, "CreateProcess failed (2).\n");
  // After a failed start, no converter stays recorded as running and no target file appears.
  EXPECT_EQ(RunningConverter().load(), 0);
  EXPECT_FALSE(fs::exists(empty.path() / "a.txt"));
}

TEST(Converters, ConverterPastTheTimeLimitIsEndedAndFails) {
  // A hang source makes the fake converter sleep 60 s, so a return well under 20 s shows the
  // converter was ended at the shorter limit given here.
  FakeConverters fake(std::chrono::milliseconds(400));
  TempDir work;
  const fs::path source = work.Make("hang.pdf");
  pid_t seen = 0;
  // Polls up to 400 times at 5 ms, about two seconds, to catch the process id that
  // RunningConverter holds while the converter runs.
  std::thread watcher([&] {
    for (int i = 0; i < 400 && seen == 0; ++i) {
      seen = RunningConverter().load();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ConvertPdf(U16(source), U16(work.path() / "hang.txt")));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  watcher.join();
  EXPECT_NE(seen, 0) << "the running converter is recorded while it runs";
  EXPECT_EQ(RunningConverter().load(), 0);
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(work.path() / "hang.txt"));
}
