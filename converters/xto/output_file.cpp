#include "converters/xto/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kWriteBufferBytes = 64 * 1024;

// The temporary file being written, for the signal path. xto writes one
// output at a time; the string it points to lives until Discard or Commit.
std::atomic<const char*> gPendingTemp{nullptr};
std::atomic<unsigned> gTempCounter{0};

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
}  // namespace

void DiscardPendingOutputFromSignal() {
  if (const char* temp = gPendingTemp.exchange(nullptr)) ::unlink(temp);
}

PendingOutputFile::~PendingOutputFile() { Discard(); }

bool PendingOutputFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // A dot name keeps the half-written file out of directory listings of
  // documents; pid and counter keep concurrent writers apart.
  temp_ = dir + ".xto-" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  gPendingTemp.store(temp_.c_str());
  ok_ = true;
  buffer_.clear();
  buffer_.reserve(kWriteBufferBytes);
  return true;
}

bool PendingOutputFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !ok_) return false;
  if (buffer_.size() + bytes.size() > kWriteBufferBytes && !Flush()) return false;
  if (bytes.size() >= kWriteBufferBytes) {
    ok_ = WriteAll(fd_, bytes.data(), bytes.size());
    return ok_;
  }
  buffer_.append(bytes);
  return true;
}

bool PendingOutputFile::Flush() {
  if (!buffer_.empty()) {
    ok_ = ok_ && WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return ok_;
}

bool PendingOutputFile::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    gPendingTemp.store(nullptr);
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

void PendingOutputFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    gPendingTemp.store(nullptr);
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  buffer_.clear();
}
