// Files and directories by UTF-16 path. File names are bytes: valid UTF-8
// converts as such, and each byte of an invalid sequence maps to a lone
// surrogate U+DC80..U+DCFF and back, so every name round-trips.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string PathToNative(std::u16string_view path);
std::u16string PathFromNative(std::string_view path);
// The path as a person should see it: the escaped bytes of a name that is
// not valid UTF-8 (and any other lone surrogate) become U+FFFD.
std::u16string PathForDisplay(std::u16string_view path);

// True when the file can be opened for reading.
bool CanOpenFile(std::u16string_view path);
bool DeleteFileW(std::u16string_view path);
// True when anything (file, directory, link target) exists at the path.
bool PathExists(std::u16string_view path);
bool IsDirectory(std::u16string_view path);

// Opens `native` for reading with `flags` (O_CLOEXEC is added).
int OpenForReading(const std::string& native, int flags);

enum class ReadStatus { Ok, NotFound, AccessDenied, TooLarge, IsDirectory, NotRegular, Error };
struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  std::string bytes;
};
// Reads a whole regular file of at most `maxBytes`.
ReadResult ReadWholeFile(std::u16string_view path, uint64_t maxBytes);

// Reads a regular file (or a pipe) in pieces, refusing more than `maxBytes`
// in all, so a reader holds only what it asks for.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  // Ok, NotFound, AccessDenied, IsDirectory, TooLarge (a regular file larger
  // than maxBytes) or Error.
  ReadStatus Open(std::u16string_view path, uint64_t maxBytes);
  // Up to `size` bytes into `buffer`: their count, 0 at the end, -1 on a read
  // error or when the file passes maxBytes (Status() then says which).
  long Read(char* buffer, size_t size);
  // Back to the first byte, for a reader that takes more than one pass;
  // false for a pipe or a device, which cannot go back.
  bool Rewind();
  ReadStatus Status() const { return status_; }
  // The size of a regular file when opened (0 for others).
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t maxBytes_ = 0;
  uint64_t read_ = 0;
  uint64_t size_ = 0;
  ReadStatus status_ = ReadStatus::Error;
};

struct DirEntry {
  std::u16string name;
  bool isDirectory = false;  // links to directories count as directories
};
// The entries of a directory, without "." and "..", in the order the system
// returns them; nullopt when the directory cannot be opened.
std::optional<std::vector<DirEntry>> ListDirectory(std::u16string_view dir);

// Device and inode of a directory (following links), to recognise one already visited.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator<(const FileIdentity& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(std::u16string_view path);

// The full path of the running executable (from /proc/self/exe).
std::u16string GetModuleFileNameW();

// The native path separator.
constexpr char16_t kPathSeparator = u'/';
