/*
 * Keeps one process-wide table from memory paths to the caller's byte views, guarded by a mutex: a
 * MemoryFile adds its entry on construction and removes it on destruction, and FindMemoryFile
 * looks paths up in between.
 */
#include "platform/core/memory_files.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
struct Table {
  std::mutex mutex;
  std::map<std::u16string, std::string_view, std::less<>> files;
};
Table& TheTable() {
  static Table table;
  return table;
}
std::atomic<uint64_t> nextId{1};
}  // namespace

MemoryFile::MemoryFile(std::string_view bytes, std::u16string_view name) {
  std::u16string leaf(name);
  // Slashes and NULs become '_', so "a/b.doc" with id 7 gives the prefix plus "7/a_b.doc": one
  // component after the id.
  for (char16_t& c : leaf)
    if (c == u'/' || c == 0) c = u'_';
  std::string id = std::to_string(nextId++);
  path_ = std::u16string(kMemoryPathPrefix) + std::u16string(id.begin(), id.end()) + u'/' + leaf;
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  t.files.emplace(path_, bytes);
}

MemoryFile::~MemoryFile() {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  t.files.erase(path_);
}

std::optional<std::string_view> FindMemoryFile(std::u16string_view path) {
  if (!path.starts_with(kMemoryPathPrefix)) return std::nullopt;
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  const auto it = t.files.find(path);
  if (it == t.files.end()) return std::nullopt;
  return it->second;
}
