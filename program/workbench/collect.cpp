/*
 * Turns a source directory into the list of documents a job converts. The directory is first made
 * absolute, then Walk reads it either flat or depth first, appending each file whose extension
 * matches a ticked type. CollectSources builds into a local list and replaces the caller's list
 * only once the walk has ended. Walk stops taking entries at kMaxSources and stops descending
 * below kMaxScanDepth.
 */
#include "program/workbench/collect.h"

#include <unistd.h>

#include <climits>

#include "program/workbench/paths.h"

namespace {

// The absolute form of the directory, without trailing separators (the root stays "/").
std::u16string AbsoluteDirectory(std::u16string_view directory) {
  std::u16string dir(directory);
  // A relative path is resolved against the working directory, and an empty path becomes the
  // working directory itself. When getcwd fails, the path is kept as it was given.
  if (dir.empty() || dir[0] != kPathSeparator) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) {
      std::u16string cwd = PathFromNative(buffer);
      dir = dir.empty() ? cwd : JoinPath(cwd, dir);
    }
  }
  while (dir.size() > 1 && dir.back() == kPathSeparator) dir.pop_back();
  return dir;
}

// After AbsoluteDirectory, only the root "/" keeps a trailing separator, so its entries become
// "/name" by plain appending; every other directory goes through JoinPath.
std::u16string EntryPath(const std::u16string& dir, std::u16string_view name) {
  if (!dir.empty() && dir.back() == kPathSeparator) return dir + std::u16string(name);
  return JoinPath(dir, name);
}

struct Walk {
  const TypeFilter& filter;
  SourceList& out;
  std::set<FileIdentity> entered;

  void Scan(const std::u16string& dir, bool recurse, int depth) {
    if (recurse) {
      // Enter each directory once: a link back up must not loop.
      auto identity = IdentityOf(dir);
      // A directory whose identity cannot be read is skipped whole. A flat scan records no
      // identities, because it never descends.
      if (!identity || !entered.insert(*identity).second) return;
    }
    auto entries = ListDirectory(dir);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
      // Checked before each entry. Returning here ends only this level, but each enclosing level
      // checks again at its next entry and returns too.
      if (out.size() >= kMaxSources) return;
      const std::u16string path = EntryPath(dir, entry.name);
      if (entry.isDirectory) {
        // The top directory is depth 0; subdirectories beyond kMaxScanDepth are passed over
        // without a message.
        if (recurse && depth < kMaxScanDepth) Scan(path, true, depth + 1);
        continue;
      }
      if (IsWantedDocument(entry.name, filter)) out.push_back(path);
    }
  }
};

}  // namespace

bool IsWantedDocument(std::u16string_view fileName, const TypeFilter& filter) {
  const std::u16string extension = GetExtension(fileName);
  // The i-th name pairs with the i-th flag of AsArray, so the two orders must stay in step.
  const std::u16string_view kTypes[TypeFilter::kCount] = {u"doc", u"docx", u"htm", u"html",
                                                          u"odt", u"pdf",  u"pptx", u"rtf"};
  const auto flags = filter.AsArray();
  for (size_t i = 0; i < TypeFilter::kCount; ++i)
    if (extension == kTypes[i]) return flags[i];
  return false;
}

void ScanDirectory(std::u16string_view directory, const TypeFilter& filter, SourceList& out) {
  Walk{filter, out, {}}.Scan(AbsoluteDirectory(directory), false, 0);
}

void ScanDirectoryTree(std::u16string_view directory, const TypeFilter& filter, SourceList& out) {
  Walk{filter, out, {}}.Scan(AbsoluteDirectory(directory), true, 0);
}

void CollectSources(std::u16string_view directory, SourceList& list, const TypeFilter& filter,
                    bool includeSubdirectories) {
  // Filling a fresh list means a previous result never mixes with this one.
  SourceList found;
  if (includeSubdirectories)
    ScanDirectoryTree(directory, filter, found);
  else
    ScanDirectory(directory, filter, found);
  list = std::move(found);
}
