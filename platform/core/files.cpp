#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/core/text.h"

namespace {
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::atomic<unsigned> gTempCounter{0};
}  // namespace

std::string PathToNative(std::u16string_view path) { return Utf16ToUtf8(path); }
std::u16string PathFromNative(std::string_view path) { return Utf8ToUtf16(path); }

bool WriteWholeFile(std::u16string_view path, std::string_view bytes) {
  const std::string native = PathToNative(path);
  Fd fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), bytes);
  return ::close(fd.release()) == 0 && ok;
}

bool WriteFileAtomically(std::u16string_view path, std::string_view bytes) {
  const std::string native = PathToNative(path);
  const size_t slash = native.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
  const std::string temp = dir + (slash == std::string::npos ? "/" : "") + ".qm-" + std::to_string(::getpid()) + "-" +
                           std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  bool ok = WriteAll(fd.get(), bytes);
  ok = (::close(fd.release()) == 0) && ok;
  if (ok && ::rename(temp.c_str(), native.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool CanOpenFile(std::u16string_view path) {
  const std::string native = PathToNative(path);
  Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st;
  // A directory opens for reading on Linux but is not a file.
  return ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFileW(std::u16string_view path) { return ::unlink(PathToNative(path).c_str()) == 0; }

bool PathExists(std::u16string_view path) {
  struct stat st;
  return ::stat(PathToNative(path).c_str(), &st) == 0;
}

bool IsDirectory(std::u16string_view path) {
  struct stat st;
  return ::stat(PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadResult ReadWholeFile(std::u16string_view path, uint64_t maxBytes) {
  ReadResult result;
  const std::string native = PathToNative(path);
  Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::NotFound
                    : (errno == EACCES || errno == EPERM) ? ReadStatus::AccessDenied
                                                          : ReadStatus::Error;
    return result;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return result;
  if (S_ISDIR(st.st_mode)) {
    result.status = ReadStatus::IsDirectory;
    return result;
  }
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  if (S_ISREG(st.st_mode)) result.bytes.reserve(size_t(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    if (result.bytes.size() + size_t(n) > maxBytes) {
      result.bytes.clear();
      result.status = ReadStatus::TooLarge;
      return result;
    }
    result.bytes.append(buffer, size_t(n));
  }
  result.status = ReadStatus::Ok;
  return result;
}

std::optional<std::vector<DirEntry>> ListDirectory(std::u16string_view dir) {
  std::string native = PathToNative(dir);
  if (native.empty()) return std::nullopt;
  DIR* d = ::opendir(native.c_str());
  if (!d) return std::nullopt;
  if (native.back() != '/') native.push_back('/');
  std::vector<DirEntry> entries;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = PathFromNative(name);
    if (e->d_type == DT_DIR) {
      entry.isDirectory = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      entry.isDirectory = ::stat((native + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

std::optional<FileIdentity> IdentityOf(std::u16string_view path) {
  struct stat st;
  if (::stat(PathToNative(path).c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::u16string GetModuleFileNameW() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  return PathFromNative(std::string_view(buffer, size_t(n)));
}
