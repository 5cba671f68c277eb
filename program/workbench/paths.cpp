/*
 * Builds names from paths: the extension, the base name between the last separator and the last
 * dot, joined paths, and numbered .txt target names. TargetNamer remembers each name it has handed
 * out, so two documents with the same base name never share a target.
 */
#include "program/workbench/paths.h"

#include "platform/core/files.h"

std::u16string GetExtension(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  const size_t p = dot == std::u16string_view::npos ? 0 : dot;
  if (p + 1 > path.size()) return {};
  return std::u16string(path.substr(p + 1));
}

// Example: in "dir/report.doc" the slash is at 3 and the dot at 10, so start 4 and length 6 give
// "report".
std::u16string GetBaseName(std::u16string_view path) {
  const size_t slash = path.rfind(kPathSeparator);
  const size_t dot = path.rfind(u'.');
  const long long a = slash == std::u16string_view::npos ? 0 : static_cast<long long>(slash);
  const long long b = dot == std::u16string_view::npos ? 0 : static_cast<long long>(dot);
  const long long start = a + 1;
  const long long length = b - a - 1;
  if (length <= 0 || start >= static_cast<long long>(path.size())) return {};
  return std::u16string(path.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  path += kPathSeparator;
  path += name;
  return path;
}

std::u16string TargetNamer::Next(std::u16string_view targetDirectory, std::u16string_view baseName) {
  std::u16string candidate = JoinPath(targetDirectory, std::u16string(baseName) + u".txt");
  // Example: base name "a" gives "dir/a.txt", then "dir/a (2).txt", then "dir/a (3).txt" as
  // earlier calls take each one. Only names handed out by this namer count; files already on disk
  // are not checked.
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
