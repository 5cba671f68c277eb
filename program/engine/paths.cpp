#include "program/engine/paths.h"

#include <mutex>

#include "platform/core/files.h"

std::u16string GetExtension(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  const size_t p = dot == std::u16string_view::npos ? 0 : dot;
  if (p + 1 > path.size()) return {};
  return std::u16string(path.substr(p + 1));
}

std::u16string GetBaseName(std::u16string_view path) {
  // The last component, so a path without a separator keeps its first
  // character; its extension goes, unless the only dot starts the name
  // (".profile" is a name, not an extension).
  const size_t slash = path.rfind(kPathSeparator);
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return std::u16string(name);
  return std::u16string(name.substr(0, dot));
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  path += kPathSeparator;
  path += name;
  return path;
}

std::u16string TargetNamer::Next(std::u16string_view targetDirectory, std::u16string_view baseName) {
  std::u16string candidate = JoinPath(targetDirectory, std::u16string(baseName) + u".txt");
  for (int n = 2; used_.count(candidate) != 0; ++n) {
    std::u16string numbered(baseName);
    numbered += u" (";
    for (char c : std::to_string(n)) numbered += static_cast<char16_t>(c);
    numbered += u").txt";
    candidate = JoinPath(targetDirectory, numbered);
  }
  used_.insert(candidate);
  return candidate;
}

std::u16string_view DirectoryPart(std::u16string_view path) {
  const size_t slash = path.rfind(kPathSeparator);
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

std::u16string GetProgramDirectory() {
  static std::mutex mutex;
  static std::u16string cache;
  std::lock_guard lock(mutex);
  if (!cache.empty()) return cache;
  const std::u16string exe = GetModuleFileNameW();
  // The last separator at position 1 or later; position 0 is never taken,
  // so a program in the root directory gives an empty directory.
  for (size_t p = exe.size(); p-- > 1;) {
    if (exe[p] == kPathSeparator) {
      cache = exe.substr(0, p);
      break;
    }
  }
  return cache;
}
