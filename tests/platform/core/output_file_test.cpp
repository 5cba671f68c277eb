/*
 * Checks the writer that puts new content in place of a target by way of a temporary file. It runs
 * against each target kind from target_kinds.h, through streamed writes that are committed or
 * abandoned, under a file size limit and signals, and with a link planted under the writability
 * probe's name. After each case the target must hold either the old or the new text whole, and the
 * directory no leftover file. InChild runs the cases that set limits or raise signals in a forked
 * child, so the test runner never receives them.
 */
#include "platform/core/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/core/files.h"
#include "tests/platform/core/target_kinds.h"

namespace fs = std::filesystem;

namespace {
// Runs `body` in a child process and returns its exit status (or 128 + the
// signal that ended it), for limits and signals the test process must not get.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit ends the child without running exit handlers or flushing the stdio buffers it copied
  // from the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by SIGKILL (9) thus gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFile, TargetKinds) {
  for (const TargetKindCase& kind : AllTargetKinds()) {
    SCOPED_TRACE(kind.name);
    TargetKindDir dir;
    std::string skip;
    if (!dir.Make(kind.kind, &skip)) {
      std::cout << "[  SKIPPED ] " << kind.name << ": " << skip << "\n";
      continue;
    }
    // Opened before the write so that a FIFO target has a reader; the nonblocking open does not
    // wait for a writer.
    FifoReader reader(dir, kind.kind);
    const bool written = WriteOutputFileNative(dir.Target(), "new text");
    EXPECT_EQ(written, kind.writable);
    dir.ExpectAfter(kind.kind, written, reader.Received(), "new text");
  }
}

TEST(OutputFile, StreamingCommitAndAbandon) {
  TargetKindDir dir;
  ASSERT_TRUE(dir.Make(TargetKind::Regular, nullptr));
  {
    OutputFile out;
    ASSERT_TRUE(out.OpenNative(dir.Target()));
    ASSERT_TRUE(out.Write("part one, "));
    ASSERT_TRUE(out.Write(std::string(200 * 1024, 'x')));  // past the buffer
    EXPECT_EQ(ReadFileBytes(dir.Target()), kOldContent);  // nothing visible before Commit
    EXPECT_EQ(dir.Names().size(), 2u);                 // the target and one temporary file
  }  // destroyed without Commit: abandoned
  EXPECT_EQ(ReadFileBytes(dir.Target()), kOldContent);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.txt"});

  OutputFile out;
  // Open takes a UTF-16 path and a durability choice; with Synced the two writes must still commit
  // in order.
  ASSERT_TRUE(out.Open(PathFromNative(dir.Target()), Durability::Synced));
  ASSERT_TRUE(out.Write("one "));
  ASSERT_TRUE(out.Write("two"));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadFileBytes(dir.Target()), "one two");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.txt"});
}

TEST(OutputFile, ReplacedFileKeepsItsPermissionBits) {
  TargetKindDir dir;
  ASSERT_TRUE(dir.Make(TargetKind::Regular, nullptr));
  ASSERT_EQ(::chmod(dir.Target().c_str(), 0640), 0);
  ASSERT_TRUE(WriteOutputFileNative(dir.Target(), "x"));
  struct stat st;
  ASSERT_EQ(::stat(dir.Target().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, FullDiskKeepsOldTargetAndLeavesNoTemporaryFile) {
  TargetKindDir dir;
  ASSERT_TRUE(dir.Make(TargetKind::Regular, nullptr));
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored above, writing past this 4096-byte limit fails with an error instead of
    // killing the child. The 100 KiB write therefore has to make the writer return false, giving
    // status 2.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return WriteOutputFileNative(dir.Target(), std::string(100 * 1024, 'y')) ? 0 : 2;
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ReadFileBytes(dir.Target()), kOldContent);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.txt"});
}

TEST(OutputFile, SignalRemovesTheTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
    SCOPED_TRACE(signal);
    TargetKindDir dir;
    ASSERT_TRUE(dir.Make(TargetKind::Regular, nullptr));
    const int status = InChild([&] {
      // The handler exits with 42, so status 42 shows it ran; the signal's default action would
      // give 128 plus the signal instead.
      RemoveOutputsAndExitOnSignals(42, 0);
      OutputFile out;
      if (!out.OpenNative(dir.Target()) || !out.Write(std::string(100 * 1024, 'z'))) return 1;
      ::raise(signal);
      return 0;
    });
    EXPECT_EQ(status, 42);
    EXPECT_EQ(ReadFileBytes(dir.Target()), kOldContent);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.txt"});
  }
}

TEST(OutputFile, ProbeIsExclusiveFollowsNoLinkAndIsRemoved) {
  TargetKindDir dir;
  // A link under the probe's plain name must never lead the probe to truncate
  // what it points to.
  const std::string victim = dir.Native("victim.txt");
  { std::ofstream(victim) << "keep me"; }
  ASSERT_EQ(::symlink(victim.c_str(), dir.Native("testabc_writeable").c_str()), 0);
  EXPECT_TRUE(ProbeDirectoryWritable(dir.Path(), u"testabc_writeable"));
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  // Only the link and the victim remain, so the probe left no file of its own.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"testabc_writeable", "victim.txt"}));
  EXPECT_FALSE(ProbeDirectoryWritable(dir.Path("missing"), u"testabc_writeable"));
  if (::geteuid() != 0) {
    ::chmod(dir.Native().c_str(), 0555);
    EXPECT_FALSE(ProbeDirectoryWritable(dir.Path(), u"testabc_writeable"));
    ::chmod(dir.Native().c_str(), 0755);
  }
}
}  // namespace
