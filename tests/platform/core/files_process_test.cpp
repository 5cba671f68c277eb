/*
 * Checks the file and process layer on POSIX. It covers writing, reading under a size limit,
 * deleting and listing files in a TempDir, carrying file names that are not UTF-8 through UTF-16
 * and back, and sorting such names. It also covers running child programs from an argument vector,
 * with exit status, start errors and time limits. Each test makes its own directory, so none
 * depends on another's files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/path_order.h"
#include "platform/core/process.h"
#include "platform/core/text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
TEST(Files, WriteReadTruncateDelete) {
  TempDir dir;
  const auto file = dir.Path("caf\xC3\xA9 one.txt");
  ASSERT_TRUE(WriteOutputFile(file, "long old content"));
  // The shorter second write leaves no tail of the first content, so the read gives exactly "new".
  ASSERT_TRUE(WriteOutputFile(file, "new"));
  auto read = ReadWholeFile(file, 1024);
  EXPECT_EQ(read.status, ReadStatus::Ok);
  EXPECT_EQ(read.bytes, "new");
  EXPECT_TRUE(CanOpenFile(file));
  EXPECT_TRUE(PathExists(file));
  // A limit of 2 is below the 3 bytes now stored, so the read reports TooLarge.
  EXPECT_EQ(ReadWholeFile(file, 2).status, ReadStatus::TooLarge);
  EXPECT_TRUE(DeleteFileW(file));
  EXPECT_FALSE(CanOpenFile(file));
  EXPECT_EQ(ReadWholeFile(file, 10).status, ReadStatus::NotFound);
  EXPECT_FALSE(CanOpenFile(dir.Path()));  // a directory is not a file
  // The parent folder does not exist and is not made, so the write fails.
  EXPECT_FALSE(WriteOutputFile(dir.Path("missing/x.txt"), "x"));
}

TEST(Files, AtomicWriteKeepsOldFileOnFailureAndLeavesNoTemp) {
  TempDir dir;
  const auto file = dir.Path("out.txt");
  ASSERT_TRUE(WriteOutputFile(file, "first"));
  ASSERT_TRUE(WriteOutputFile(file, "second"));
  EXPECT_EQ(ReadWholeFile(file, 100).bytes, "second");
  // Root ignores mode bits, so the refused write can only be checked when running as another user.
  if (::geteuid() != 0) {
    ::chmod(dir.Native().c_str(), 0555);
    // With the directory at 0555 nothing can be made in it, so the write fails and the old content
    // stays.
    EXPECT_FALSE(WriteOutputFile(file, "third"));
    EXPECT_EQ(ReadWholeFile(file, 100).bytes, "second");
    ::chmod(dir.Native().c_str(), 0755);
  }
  auto entries = ListDirectory(dir.Path());
  ASSERT_TRUE(entries);
  // A single entry means neither the successful writes nor the refused one left a temporary file
  // behind.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, u"out.txt");
}

TEST(Files, NamesThatAreNotUtf8RoundTripAsLoneSurrogates) {
  struct Case {
    std::string native;
    std::u16string utf16;
  };
  // Each byte outside valid UTF-8 maps to U+DC00 plus the byte, so 0xE9 becomes U+DCE9 and returns
  // as 0xE9. Valid sequences, four-byte ones included, decode normally.
  const Case cases[] = {
      {"caf\xC3\xA9", u"caf\u00E9"},                        // valid UTF-8 stays as it is
      {"caf\xE9", u"caf\xDCE9"},                            // Latin-1 byte
      {"\xC3", u"\xDCC3"},                                  // truncated sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                        // overlong slash
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},             // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"\xF0\x9F\x98\x80x", u"\U0001F600x"},                // a pair stays a pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathFromNative(c.native), c.utf16) << c.native;
    EXPECT_EQ(PathToNative(c.utf16), c.native) << c.native;
  }
  // Lone surrogates that no file name produced cannot be told apart: U+FFFD.
  EXPECT_EQ(PathToNative(u"a\xD800" u"b\xDC10"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // For display, each carried byte becomes U+FFFD, while the real surrogate pair is kept.
  EXPECT_EQ(PathForDisplay(u"caf\xDCE9 \U0001F600"), u"caf\xFFFD \U0001F600");

  // Such a directory and file are listed, written and read under their bytes.
  TempDir dir;
  const std::string folder = dir.Native("old\xE9" "folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The carried form U+DCE9 must reach the disk as the raw byte 0xE9, which the read through the
  // native name below confirms.
  const std::u16string file = PathFromNative(folder) + u"/r\xDCE9sum\xDCE9.doc";
  ASSERT_TRUE(WriteOutputFile(file, "bytes"));
  EXPECT_EQ(ReadWholeFile(PathFromNative(folder + "/r\xE9sum\xE9.doc"), 100).bytes, "bytes");
  auto entries = ListDirectory(dir.Path());
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_TRUE((*entries)[0].isDirectory);
  EXPECT_EQ(PathToNative((*entries)[0].name), "old\xE9" "folder");
}

// Native names sort as their UTF-16 forms do, whatever bytes they hold.
TEST(Files, NativeNamesSortAsTheirUtf16Forms) {
  const std::string names[] = {
      "", "a", "ab", "a/b", "a\xE9", "a\xC3\xA9", "a\xC3", "a\xC3(", "\xEE\x80\x80.pdf", "\xF0\x9F\x98\x80.doc",
      "\xEF\xBF\xBD", "\xED\xA0\x80", "x/\xE9/y", "x/\xC3\xA9/y", "\x80", "\xFF", "z", "a\xF0\x9F\x98\x80" "b",
      "a\xEE\x80\x80" "b",
  };
  // Every ordered pair is compared, including a name with itself, where both sides must be false.
  for (const std::string& a : names)
    for (const std::string& b : names)
      EXPECT_EQ(PathLessAsUtf16(a, b), PathFromNative(a) < PathFromNative(b)) << "'" << a << "' < '" << b << "'";
}

TEST(Files, ListDirectoryKindsAndLinks) {
  TempDir dir;
  fs::create_directory(dir.Native("sub"));
  WriteOutputFile(dir.Path("a.doc"), "x");
  fs::create_directory_symlink(dir.Native("sub"), dir.Native("link"));
  auto entries = ListDirectory(dir.Path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  // Only a.doc is a file, so the link to sub must be listed as a directory.
  for (const auto& e : *entries) EXPECT_EQ(e.isDirectory, e.name != u"a.doc") << Utf16ToUtf8(e.name);
  // Both paths lead to the same directory, so their identities match.
  EXPECT_EQ(IdentityOf(dir.Path("sub")), IdentityOf(dir.Path("link")));
  EXPECT_FALSE(ListDirectory(dir.Path("nope")));
  EXPECT_FALSE(ListDirectory(u""));
}

TEST(Files, ModulePathIsThisExecutable) {
  const auto self = GetModuleFileNameW();
  EXPECT_FALSE(self.empty());
  EXPECT_EQ(self.front(), u'/');
  EXPECT_TRUE(CanOpenFile(self));
}

TEST(Process, StartFailureExitStatusAndArguments) {
  auto missing = RunHiddenProcessArgv({"/nonexistent/xto", "a"});
  EXPECT_FALSE(missing.started);
  // 2 is ENOENT, the error for a program that does not exist.
  EXPECT_EQ(missing.startError, 2);

  auto status = RunHiddenProcessArgv({"/bin/sh", "-c", "exit 7"});
  EXPECT_TRUE(status.started);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.exitStatus, 7);
  EXPECT_FALSE(status.Succeeded());

  TempDir dir;
  // Arguments with blanks and quotes arrive whole, with no shell in between.
  const std::string out = dir.Native("args.txt");
  // Under sh -c the word after the script is $0 (the output path), and the rest are $1 onwards.
  // "$HOME" arriving as written shows nothing expanded it.
  auto args = RunHiddenProcessArgv({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "\"q\"", "$HOME"});
  EXPECT_TRUE(args.Succeeded());
  EXPECT_EQ(ReadWholeFile(PathFromNative(out), 1000).bytes, "a b|\"q\"|$HOME|");
}

TEST(Process, TimeLimitEndsTheChild) {
  pid_t seen = 0;
  ProcessOptions options;
  options.timeLimit = std::chrono::milliseconds(200);
  options.onStarted = [&](pid_t pid) { seen = pid; };
  const auto start = std::chrono::steady_clock::now();
  auto result = RunHiddenProcessArgv({"/bin/sleep", "30"}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exited);
  EXPECT_GT(seen, 0);
  // Ending well before the 30-second sleep shows the child was stopped, not waited for.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(Process, TimeLimitKillsAChildThatIgnoresTerm) {
  ProcessOptions options;
  options.timeLimit = std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  // The shell ignores SIGTERM, so the time limit has to escalate to SIGKILL to end it.
  auto result = RunHiddenProcessArgv({"/bin/sh", "-c", "trap '' TERM; sleep 30"}, options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
}  // namespace
