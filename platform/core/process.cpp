/*
 * Starts child programs through posix_spawn from an argument vector, with standard streams on
 * /dev/null and in a process group of their own. RunHiddenProcessArgv waits for its child, forever
 * or up to a time limit after which the group is terminated and then killed, and turns the wait
 * status into a ProcessResult. StartDetachedProcess returns at once and leaves the reaping to a
 * detached thread.
 */
#include "platform/core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {
constexpr std::chrono::milliseconds kPollStep{20};
// After the time limit a child gets this long to end on SIGTERM (and remove
// its temporary files) before it is killed.
constexpr std::chrono::milliseconds kTerminateGrace{2000};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Both structures are set up here and destroyed in the destructor, so every return path of the
  // spawn functions frees them. With hidden, the child's descriptors 0, 1 and 2 are reopened on
  // /dev/null before its program starts.
  SpawnSetup(bool hidden, bool ownGroup) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (hidden) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The child starts with no blocked signals and with SIGPIPE, SIGINT and SIGTERM at their
    // default action, whatever this process blocks or ignores; an ignored SIGTERM would otherwise
    // survive the exec and make the time limit's SIGTERM do nothing.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
      // kill(-pid, ...) reaches.
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void Fill(ProcessResult& result, int status) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Waits for `pid` for at most `limit`; true when it ended (status filled).
bool WaitWithLimit(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A pidfd becomes readable when the child ends, so poll wakes at once; when the system call
  // fails the pidfd is -1 and the loop sleeps in 20 ms steps instead.
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A waitpid failure other than EINTR also ends the wait, returning false as for a child still
    // running.
    if (r == pid || (r < 0 && errno != EINTR)) {
      if (pidfd >= 0) ::close(pidfd);
      return r == pid;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    auto step = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, int(std::min<long long>(step.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(step, kPollStep));
    }
  }
}
}  // namespace

ProcessResult RunHiddenProcessArgv(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.startError = EINVAL;
    return result;
  }
  SpawnSetup setup(/*hidden=*/true, /*ownGroup=*/true);
  auto pointers = ArgvPointers(argv);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, pointers.data(), environ);
  if (rc != 0) {
    result.startError = rc;
    return result;
  }
  result.started = true;
  if (options.onStarted) options.onStarted(pid);
  int status = 0;
  if (options.timeLimit) {
    // At the limit, SIGTERM goes to the child's group and to the child itself; after the grace
    // both get SIGKILL, and a blocking waitpid then reaps the child.
    if (!WaitWithLimit(pid, *options.timeLimit, status)) {
      result.timedOut = true;
      ::kill(-pid, SIGTERM);
      ::kill(pid, SIGTERM);
      if (!WaitWithLimit(pid, kTerminateGrace, status)) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
  } else {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Fill(result, status);
  return result;
}

int StartDetachedProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return EINVAL;
  SpawnSetup setup(/*hidden=*/true, /*ownGroup=*/true);
  auto pointers = ArgvPointers(argv);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, pointers.data(), environ);
  if (rc != 0) return rc;
  // Without this reaping the ended child would stay a zombie for as long as this process runs.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}
