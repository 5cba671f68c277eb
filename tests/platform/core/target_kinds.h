// The kinds of target a written file may meet, made in a temporary directory
// of the test's own (never a real device), and what each must look like
// afterwards. Shared by the writer's test and the programs' tests.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

enum class TargetKind { Missing, Regular, ReadOnly, Symlink, DanglingSymlink, Fifo, CharDevice, Directory };

struct TargetKindCase {
  const char* name;
  TargetKind kind;
  bool writable;  // whether a write must succeed
};

inline std::vector<TargetKindCase> AllTargetKinds() {
  return {
      {"missing", TargetKind::Missing, true},
      {"regular", TargetKind::Regular, true},
      {"read-only (0444)", TargetKind::ReadOnly, false},
      {"symbolic link", TargetKind::Symlink, true},
      {"dangling symbolic link", TargetKind::DanglingSymlink, true},
      {"FIFO with a reader", TargetKind::Fifo, true},
      {"character device", TargetKind::CharDevice, true},
      {"directory", TargetKind::Directory, false},
  };
}

inline constexpr const char* kOldContent = "old content";

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder where the target (target.txt) is made of a given kind.
class TargetKindDir : public TempDir {
 public:
  TargetKindDir() : TempDir("target") {}
  std::string Target() const { return Native("target.txt"); }

  // False (with the reason in `skip`) when this system refuses to make it.
  bool Make(TargetKind kind, std::string* skip) {
    const std::string target = Target();
    const std::string real = Native("real.txt");
    switch (kind) {
      case TargetKind::Missing: return true;
      case TargetKind::Regular:
      case TargetKind::ReadOnly:
        std::ofstream(target, std::ios::binary) << kOldContent;
        return kind == TargetKind::Regular || ::chmod(target.c_str(), 0444) == 0;
      case TargetKind::Symlink:
        std::ofstream(real, std::ios::binary) << kOldContent;
        return ::symlink("real.txt", target.c_str()) == 0;
      case TargetKind::DanglingSymlink: return ::symlink("real.txt", target.c_str()) == 0;
      case TargetKind::Fifo: return ::mkfifo(target.c_str(), 0644) == 0;
      case TargetKind::CharDevice:
        // The null device's numbers, made here: nothing on the system is touched.
        if (::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return true;
        if (skip) *skip = std::string("mknod refused: ") + std::strerror(errno);
        return false;
      case TargetKind::Directory: return ::mkdir(target.c_str(), 0755) == 0;
    }
    return false;
  }

  // Checks the directory after a write of `text` that returned `written`;
  // `fifoReceived` is what a FIFO's reader got.
  void ExpectAfter(TargetKind kind, bool written, const std::string& fifoReceived, const std::string& text) const {
    const std::string target = Target();
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    const std::vector<std::string> justTarget{"target.txt"};
    const std::vector<std::string> targetAndReal{"real.txt", "target.txt"};
    switch (kind) {
      case TargetKind::Missing:
      case TargetKind::Regular:
        EXPECT_TRUE(exists && S_ISREG(st.st_mode));
        EXPECT_EQ(ReadFileBytes(target), written ? text : std::string(kind == TargetKind::Regular ? kOldContent : ""));
        EXPECT_EQ(Names(), written || kind == TargetKind::Regular ? justTarget : std::vector<std::string>{});
        break;
      case TargetKind::ReadOnly:
        EXPECT_TRUE(exists && S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        EXPECT_EQ(ReadFileBytes(target), kOldContent);
        EXPECT_EQ(Names(), justTarget);
        break;
      case TargetKind::Symlink:
      case TargetKind::DanglingSymlink:
        EXPECT_TRUE(exists && S_ISLNK(st.st_mode)) << "the link itself stays";
        if (written) {
          EXPECT_EQ(ReadFileBytes(Native("real.txt")), text);
        }
        EXPECT_EQ(Names(), written || kind == TargetKind::Symlink ? targetAndReal : justTarget);
        break;
      case TargetKind::Fifo:
        EXPECT_TRUE(exists && S_ISFIFO(st.st_mode));
        if (written) {
          EXPECT_EQ(fifoReceived, text);
        }
        EXPECT_EQ(Names(), justTarget);
        break;
      case TargetKind::CharDevice:
        EXPECT_TRUE(exists && S_ISCHR(st.st_mode)) << "the device is still a device";
        EXPECT_EQ(Names(), justTarget);
        break;
      case TargetKind::Directory:
        EXPECT_TRUE(exists && S_ISDIR(st.st_mode));
        EXPECT_EQ(Names(), justTarget);
        EXPECT_TRUE(std::filesystem::is_empty(target));
        break;
    }
  }
};

// Holds a FIFO target's reading end open for the writer, and gathers what
// reached it once the writer is done (the pipe's buffer holds small texts).
class FifoReader {
 public:
  FifoReader(const TargetKindDir& dir, TargetKind kind) {
    if (kind == TargetKind::Fifo) fd_ = ::open(dir.Target().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  std::string Received() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    return got;
  }

 private:
  int fd_ = -1;
};
