/*
 * Maps UTF-16 paths to the file system's byte paths and back, then does file work on the byte
 * form: checks, whole-file and piecewise reading under a byte limit, directory listing, identity
 * and the executable's path. PathToNative and PathFromNative are inverses for every byte string,
 * since each byte starting no valid UTF-8 sequence becomes kEscapeBase plus the byte. Every open
 * goes through OpenForReading, which adds close-on-exec so descriptors do not pass to child
 * processes.
 */
#include "platform/core/files.h"
#include "platform/core/native_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/core/text.h"
#include "platform/core/unique_fd.h"

namespace {
constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

// Length of the valid UTF-8 sequence at the start of `s` (stored in
// `codePoint`), or 0 when it is not one.
size_t DecodeUtf8(std::string_view s, char32_t& codePoint) {
  const auto b = [&](size_t i) { return uint8_t(s[i]); };
  // `s` must not be empty, since the first byte is read unchecked; PathFromNative passes only
  // non-empty views.
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length;
  char32_t min;
  // C0 and C1 could only start overlong forms and F5 and above pass U+10FFFF, so they fall to the
  // else. E.g. C3 A9: codePoint starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, at least
  // 0x80, so length 2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}
}  // namespace

int OpenForReading(const std::string& native, int flags) {
  return ::open(native.c_str(), flags | O_CLOEXEC);
}

std::string PathToNative(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    // A high surrogate followed by a low one is a pair: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (path[i + 1] - 0xDC00));
      ++i;
    } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out.push_back(char(c - kEscapeBase));
    } else {
      AppendUtf8(out, c);  // any other lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::u16string PathFromNative(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  while (!path.empty()) {
    char32_t codePoint = 0;
    size_t length = DecodeUtf8(path, codePoint);
    // E.g. "caf\xE9": E9 leads a three-byte sequence but nothing follows, so it becomes U+DCE9,
    // which PathToNative turns back into the byte E9.
    if (length == 0) {
      out.push_back(char16_t(kEscapeBase + uint8_t(path[0])));  // never below 0x80: ASCII always decodes
      length = 1;
    } else {
      AppendUtf16(out, codePoint);
    }
    path.remove_prefix(length);
  }
  return out;
}

std::u16string PathForDisplay(std::u16string_view path) {
  std::u16string out(path);
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    // A valid pair is skipped whole, so its low half is not taken for a lone surrogate.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[i] = 0xFFFD;
    }
  }
  return out;
}


bool CanOpenFile(std::u16string_view path) { return CanOpenFileNative(PathToNative(path)); }

bool CanOpenFileNative(const std::string& native) {
  UniqueFd fd(OpenForReading(native, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st;
  // A directory opens for reading on Linux but is not a file.
  return ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFileW(std::u16string_view path) { return ::unlink(PathToNative(path).c_str()) == 0; }

bool PathExists(std::u16string_view path) { return PathExistsNative(PathToNative(path)); }

bool PathExistsNative(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0;
}

bool IsDirectory(std::u16string_view path) {
  struct stat st;
  return ::stat(PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ReadResult ReadWholeFile(std::u16string_view path, uint64_t maxBytes) {
  ReadResult result;
  const std::string native = PathToNative(path);
  // Unlike FileSource this open is blocking, so a FIFO waits for a writer and is then read to its
  // end.
  UniqueFd fd(OpenForReading(native, O_RDONLY));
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
  // Only a regular file's size is known in advance; a pipe or device is held to the limit by the
  // check in the loop.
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
    // E.g. maxBytes 100000 and a pipe giving 65536 bytes twice: 131072 > 100000, so the bytes are
    // dropped and the status is TooLarge.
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

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

ReadStatus FileReader::Open(std::u16string_view path, uint64_t maxBytes) {
  // Every field is reset first, so after a failed Open, Read returns -1 and Size is 0.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  maxBytes_ = maxBytes;
  read_ = 0;
  size_ = 0;
  const std::string native = PathToNative(path);
  UniqueFd fd(OpenForReading(native, O_RDONLY));
  if (fd.get() < 0) {
    status_ = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::NotFound
              : (errno == EACCES || errno == EPERM) ? ReadStatus::AccessDenied
                                                    : ReadStatus::Error;
    return status_;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return status_ = ReadStatus::Error;
  if (S_ISDIR(st.st_mode)) return status_ = ReadStatus::IsDirectory;
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) return status_ = ReadStatus::TooLarge;
  size_ = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  fd_ = fd.release();
  return status_ = ReadStatus::Ok;
}

long FileReader::Read(char* buffer, size_t size) {
  if (fd_ < 0 || status_ != ReadStatus::Ok) return -1;
  for (;;) {
    // A regular file is read at our own offset: a descriptor path shares
    // its file position with every other reader of that descriptor.
    const ssize_t n = size_ > 0 ? ::pread(fd_, buffer, size, off_t(read_)) : ::read(fd_, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      status_ = ReadStatus::Error;
      return -1;
    }
    // The limit is checked before counting, so the read that would pass it is refused whole; a
    // return of 0 at the end passes through as 0.
    if (read_ + uint64_t(n) > maxBytes_) {
      status_ = ReadStatus::TooLarge;
      return -1;
    }
    read_ += uint64_t(n);
    return long(n);
  }
}

bool FileReader::Rewind() {
  // Regular files are read by pread at read_, so resetting read_ is what rewinds them; lseek fails
  // on a pipe, which gives false.
  if (fd_ < 0 || status_ != ReadStatus::Ok || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  read_ = 0;
  return true;
}

std::optional<std::vector<DirEntry>> ListDirectory(std::u16string_view dir) {
  auto native = ListDirectoryNative(PathToNative(dir));
  if (!native) return std::nullopt;
  std::vector<DirEntry> entries;
  entries.reserve(native->size());
  for (NativeDirEntry& e : *native) entries.push_back(DirEntry{PathFromNative(e.name), e.isDirectory});
  return entries;
}

std::optional<std::vector<NativeDirEntry>> ListDirectoryNative(std::string native) {
  if (native.empty()) return std::nullopt;
  DIR* d = ::opendir(native.c_str());
  if (!d) return std::nullopt;
  // The trailing slash lets each entry's path be built as the directory plus its name for stat.
  if (native.back() != '/') native.push_back('/');
  std::vector<NativeDirEntry> entries;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    NativeDirEntry entry;
    entry.name = name;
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

std::optional<FileIdentity> IdentityOf(std::u16string_view path) { return IdentityOfNative(PathToNative(path)); }

std::optional<FileIdentity> IdentityOfNative(const std::string& native) {
  struct stat st;
  // stat follows links, so a link and its target share one identity.
  if (::stat(native.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::u16string GetModuleFileNameW() { return PathFromNative(ModuleFileNative()); }

std::string ModuleFileNative() {
  char buffer[PATH_MAX + 1];
  // readlink writes no terminator and at most PATH_MAX bytes; the length it returns bounds the
  // string, and failure gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buffer, size_t(n));
}
