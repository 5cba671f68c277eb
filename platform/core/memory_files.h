// Documents held in memory that the file readers open by a path of their
// own, so a document found inside another (a mail attachment, an embedded
// object) is read by the same code as a file on disk, without writing it
// anywhere (a sandboxed worker may not write files).
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Every memory path starts with this; no file on disk does.
constexpr std::u16string_view kMemoryPathPrefix = u"/\uFDD0memory/";

// Registers `bytes` under a new memory path ending in `name` (its last path
// component, so the extension is the name's) for as long as this object
// lives. `bytes` must outlive it.
class MemoryFile {
 public:
  MemoryFile(std::string_view bytes, std::u16string_view name);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

// The bytes registered under `path`, or nullopt when it is no memory path
// in use.
std::optional<std::string_view> FindMemoryFile(std::u16string_view path);
