#include "platform/core/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/core/files.h"

namespace {
constexpr size_t kWriteBufferBytes = 64 * 1024;
// As the kernel's own bound on links followed in one lookup.
constexpr int kMaxLinkHops = 40;
// Name clashes with files of other processes are retried this often.
constexpr int kMaxNameAttempts = 100;
// Outputs open at once whose temporary files a signal removes; more than
// that still write correctly, only without the clean-up on a signal.
constexpr int kMaxPendingOutputs = 64;

std::atomic<const char*> gPending[kMaxPendingOutputs];
std::atomic<unsigned> gNameCounter{0};
volatile sig_atomic_t gSignalExitCode = 99;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UniqueName(const std::string& dirAndPrefix) {
  return dirAndPrefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(gNameCounter.fetch_add(1));
}

enum class TargetKind { Missing, Regular, InPlace, Refused };
struct ResolvedTarget {
  TargetKind kind = TargetKind::Refused;
  std::string path;  // with every link followed
  struct stat st {};
};

// The file a target finally names. Links are followed by the system where
// the target exists (so /dev/stdout's links through /proc work), and one by
// one where it does not, so that a dangling link still names the file to make.
ResolvedTarget Resolve(const std::string& target) {
  ResolvedTarget r;
  r.path = target;
  if (::stat(target.c_str(), &r.st) == 0) {
    if (S_ISDIR(r.st.st_mode)) return {};
    if (!S_ISREG(r.st.st_mode)) {
      r.kind = TargetKind::InPlace;
      return r;
    }
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* real = ::realpath(target.c_str(), nullptr);
      if (!real) return {};
      r.path = real;
      std::free(real);
    }
    r.kind = TargetKind::Regular;
    return r;
  }
  if (errno != ENOENT) return {};
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    if (::lstat(r.path.c_str(), &r.st) != 0) {
      r.kind = errno == ENOENT ? TargetKind::Missing : TargetKind::Refused;
      return r;
    }
    if (!S_ISLNK(r.st.st_mode)) return {};  // appeared meanwhile: let the caller try again
    std::string link(size_t(r.st.st_size > 0 ? r.st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(r.path.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) return {};
    link.resize(size_t(n));
    r.path = link[0] == '/' ? link : DirectoryPart(r.path) + link;
  }
  return {};
}
}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(std::u16string_view target, Durability durability) {
  return OpenNative(PathToNative(target), durability);
}

bool OutputFile::OpenNative(const std::string& target, Durability durability) {
  Abandon();
  durability_ = durability;
  ok_ = true;
  buffer_.clear();
  const ResolvedTarget resolved = Resolve(target);
  target_ = resolved.path;
  switch (resolved.kind) {
    case TargetKind::Refused: return false;
    case TargetKind::InPlace: {
      // Without a reader a FIFO would block the open: fail instead.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) return false;
      struct stat st;
      if (::fstat(fd_, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
          ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        Abandon();
        return false;
      }
      return true;
    }
    case TargetKind::Regular:
      // No write bit at all is read-only for everyone, root included.
      if ((resolved.st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) return false;
      break;
    case TargetKind::Missing: break;
  }
  // Dot names keep half-written files out of listings of documents.
  const std::string prefix = DirectoryPart(target_) + ".qm-out";
  for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
    temp_ = UniqueName(prefix) + ".tmp";
    // Registered before it exists, so that no signal can come between the
    // file's creation and its registration.
    for (int i = 0; i < kMaxPendingOutputs && slot_ < 0; ++i) {
      const char* expected = nullptr;
      if (gPending[i].compare_exchange_strong(expected, temp_.c_str())) slot_ = i;
    }
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      Unregister();
      if (errno != EEXIST) break;
    }
  }
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  if (resolved.kind == TargetKind::Regular) {
    if (::fchmod(fd_, resolved.st.st_mode & 0777) != 0) {
      Abandon();
      return false;
    }
    // Only root may give the file back to its owner; others keep their own.
    if (::geteuid() == 0) (void)!::fchown(fd_, resolved.st.st_uid, resolved.st.st_gid);
  }
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !ok_) return false;
  if (buffer_.size() + bytes.size() > kWriteBufferBytes && !Flush()) return false;
  if (bytes.size() >= kWriteBufferBytes) {
    ok_ = WriteAll(fd_, bytes.data(), bytes.size());
    return ok_;
  }
  buffer_.append(bytes);
  return true;
}

bool OutputFile::Flush() {
  if (!buffer_.empty()) {
    ok_ = ok_ && WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return ok_;
}

bool OutputFile::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (!temp_.empty() && durability_ == Durability::Synced) ok = ok && ::fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (temp_.empty()) return ok;  // written in place
  if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return false;
  }
  Unregister();
  temp_.clear();
  if (durability_ == Durability::Synced) {
    // The rename itself reaches the disk with the directory.
    const std::string dir = DirectoryPart(target_);
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
  }
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    Unregister();
    temp_.clear();
  }
  buffer_.clear();
}

void OutputFile::Unregister() {
  if (slot_ >= 0) gPending[slot_].store(nullptr);
  slot_ = -1;
}

bool WriteOutputFileNative(const std::string& target, std::string_view bytes, Durability durability) {
  OutputFile out;
  return out.OpenNative(target, durability) && out.Write(bytes) && out.Commit();
}

bool WriteOutputFile(std::u16string_view target, std::string_view bytes, Durability durability) {
  return WriteOutputFileNative(PathToNative(target), bytes, durability);
}

void RemovePendingOutputsFromSignal() {
  for (auto& slot : gPending)
    if (const char* temp = slot.exchange(nullptr)) ::unlink(temp);
}

namespace {
void RemoveOutputsAndExit(int) {
  RemovePendingOutputsFromSignal();
  ::_exit(gSignalExitCode);
}
}  // namespace

void RemoveOutputsAndExitOnSignals(int exitCode, unsigned timeLimitSeconds) {
  gSignalExitCode = exitCode;
  struct sigaction action {};
  action.sa_handler = RemoveOutputsAndExit;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGALRM, SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
  if (timeLimitSeconds > 0) ::alarm(timeLimitSeconds);
}

bool ProbeDirectoryWritable(std::u16string_view dir, std::u16string_view namePrefix) {
  std::string base = PathToNative(dir);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base += PathToNative(namePrefix);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string probe = UniqueName(base);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    static constexpr std::string_view kProbeBytes = "write test";
    bool ok = WriteAll(fd, kProbeBytes.data(), kProbeBytes.size());
    ok = (::close(fd) == 0) && ok;
    ::unlink(probe.c_str());
    return ok;
  }
  return false;
}
