// The xto program as the dialog program starts it: input, arguments, exit
// code and output file, the output diffed against a stored text.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "converters/common/text_output.h"
#include "platform/core/process.h"
#include "xto_test_support.h"

namespace {
// Absolute path of the built xto binary, taken from the QM_BIN_DIR macro.
const std::string kXto = QM_BIN_DIR "/xto";

// Runs xto with its own path as argv[0] and a 60-second limit, and returns the exit status. A run
// that did not start, or that ended by a signal, is recorded as a failure, yet its status is still
// returned.
int RunXto(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kXto};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeLimit = std::chrono::seconds(60);
  const ProcessResult result = RunHiddenProcessArgv(argv, options);
  EXPECT_TRUE(result.started && result.exited) << "signal " << result.signal;
  return result.exitStatus;
}

// One run of xto: a fixture copied in as the source, the arguments, the expected exit code and the
// expected output.
struct Golden {
  const char* name;
  std::vector<std::string> args;  // SRC and OUT stand for the fixture and the target
  std::string fixture;
  int exitCode;
  const char* expected;  // golden file; nullptr: no target is written
};

TEST(XtoProgram, GoldenOutputs) {
  // Rows with nullptr must leave no target: refused arguments, a password the run cannot supply,
  // forbidden copying, a backwards page range, help and version. The open_encrypted row expects
  // the same golden text as the unencrypted two-page fixture.
  const Golden cases[] = {
      {"plain", {"-enc", "UTF-8", "SRC", "OUT"}, "hello.pdf", kExitOk, "hello.txt"},
      {"two pages", {"-enc", "UTF-8", "SRC", "OUT"}, "two_pages.pdf", kExitOk, "two_pages.txt"},
      {"no page breaks", {"-nopgbrk", "-enc", "UTF-8", "SRC", "OUT"}, "two_pages.pdf", kExitOk, "two_pages.nopgbrk.txt"},
      {"second page", {"-enc", "UTF-8", "-f", "2", "SRC", "OUT"}, "two_pages.pdf", kExitOk, "two_pages.second.txt"},
      {"blank page", {"-enc", "UTF-8", "SRC", "OUT"}, "blank_middle.pdf", kExitOk, "blank_middle.txt"},
      {"unicode", {"-enc", "UTF-8", "SRC", "OUT"}, "unicode.pdf", kExitOk, "unicode.txt"},
      {"unicode layout", {"-layout", "-enc", "UTF-8", "SRC", "OUT"}, "unicode.pdf", kExitOk, "unicode.layout.txt"},
      {"empty user password", {"-enc", "UTF-8", "SRC", "OUT"}, "open_encrypted.pdf", kExitOk, "two_pages.txt"},
      {"options last", {"SRC", "OUT", "-enc", "UTF-8"}, "hello.pdf", kExitOk, "hello.txt"},
      {"password", {"-enc", "UTF-8", "SRC", "OUT"}, "password.pdf", kExitNotPermitted, nullptr},
      {"copying forbidden", {"-enc", "UTF-8", "SRC", "OUT"}, "no_copy.pdf", kExitNotPermitted, nullptr},
      {"encoding value missing", {"-enc", "SRC", "OUT"}, "hello.pdf", kExitOther, nullptr},
      {"encoding after the files", {"SRC", "OUT", "UTF-8", "-enc"}, "hello.pdf", kExitOther, nullptr},
      {"other encoding", {"-enc", "Latin1", "SRC", "OUT"}, "hello.pdf", kExitOther, nullptr},
      {"page range backwards", {"-enc", "UTF-8", "-f", "2", "-l", "1", "SRC", "OUT"}, "two_pages.pdf", kExitOther, nullptr},
      {"help", {"--help"}, "hello.pdf", kExitOk, nullptr},
      {"version", {"-v"}, "hello.pdf", kExitOk, nullptr},
  };
  for (const Golden& c : cases) {
    // Each case gets a fresh temporary directory, so the file counts below see only this run's
    // files.
    TempDir dir{"xto"};
    // Names with blanks and quotes reach xto as single arguments.
    const std::string source = dir / "in \"doc\".pdf";
    const std::string target = dir / "out text.txt";
    WriteBytes(source, ReadBytes(kPdfFixtures + c.fixture));
    std::vector<std::string> args;
    // SRC and OUT become the full paths; every other argument passes through unchanged.
    for (const auto& a : c.args) args.push_back(a == "SRC" ? source : a == "OUT" ? target : a);
    EXPECT_EQ(RunXto(args), c.exitCode) << c.name;
    if (c.expected) {
      EXPECT_EQ(ReadBytes(target), ReadBytes(kXtoGolden + c.expected)) << c.name;
      // The directory must hold exactly the source and the target; a temporary file left behind
      // would make three names.
      EXPECT_EQ(dir.Names().size(), 2u) << c.name;
    } else {
      // Only the source may remain, so a failed or informational run must not leave a partial
      // target.
      EXPECT_EQ(dir.Names().size(), 1u) << c.name << ": a target was written";
    }
  }
}

// An interrupted run (the batch ends it) takes its half-written text along.
TEST(XtoProgram, InterruptedRunLeavesNothing) {
  TempDir dir{"xto"};
  // 3000 pages of 40 lines each, so the conversion lasts long enough to be stopped while it is
  // writing.
  WriteBytes(dir / "long.pdf", ManyPagePdf(3000, 40));
  // Set by the stopper thread and read by the test thread after the join.
  std::atomic<bool> sawTemporary{false};
  std::thread stopper;
  ProcessOptions options;
  options.timeLimit = std::chrono::seconds(120);
  // onStarted hands over the child's pid, and the polling thread starts there. The test joins it
  // after RunHiddenProcessArgv returns, which is required because a joinable std::thread calls
  // std::terminate when it is destroyed.
  options.onStarted = [&](pid_t pid) {
    stopper = std::thread([&, pid] {
      // Stop it once it is writing, so the signal meets a temporary file.
      for (int i = 0; i < 6000 && !sawTemporary; ++i) {
        // A name starting with ".qm-out" is taken as xto's temporary output. There are up to 6000
        // polls 5 ms apart, about 30 seconds, and then SIGTERM is sent whether or not such a name
        // was seen.
        for (const auto& name : dir.Names()) sawTemporary = sawTemporary || name.starts_with(".qm-out");
        if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::kill(pid, SIGTERM);
    });
  };
  const ProcessResult result =
      RunHiddenProcessArgv({kXto, "-enc", "UTF-8", dir / "long.pdf", dir / "long.txt"}, options);
  stopper.join();
  // Without a seen temporary file, the signal may have missed the writing phase, so the test fails
  // rather than passing for the wrong reason.
  ASSERT_TRUE(sawTemporary) << "xto ended before it could be stopped";
  EXPECT_TRUE(result.exited);
  // xto must exit normally with kExitOther on SIGTERM and remove its temporary, leaving neither it
  // nor long.txt.
  EXPECT_EQ(result.exitStatus, kExitOther);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"long.pdf"});
}

TEST(XtoProgram, LinksNoWindowSystem) {
  // The pipe is closed through pclose on every path, including an ASSERT's early return. The
  // binary path is quoted for the shell, and readelf's errors are discarded.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("readelf -d '" + kXto + "' 2>/dev/null").c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string dynamic;
  char buffer[4096];
  // fread returns 0 at the end of the output, which ends the loop.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) dynamic.append(buffer, n);
  // Empty output is taken to mean readelf is absent, so the test is skipped instead of failed.
  if (dynamic.empty()) GTEST_SKIP() << "readelf is not available";
  // The dynamic section must name libpoppler-cpp and nothing starting with libQt.
  EXPECT_NE(dynamic.find("libpoppler-cpp"), std::string::npos);
  EXPECT_EQ(dynamic.find("libQt"), std::string::npos);
}
}  // namespace
