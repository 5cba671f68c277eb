/*
 * Finds the documents under a source directory. AppendSources makes the path absolute and runs a
 * Walk. The Walk lists each directory, skips dot-named entries, descends into subdirectories when
 * asked, and appends every file whose extension the filter allows. Its set of entered directory
 * identities and its stop field are shared across the whole recursion. CollectSources then sorts
 * what was found and replaces the caller's list with it.
 */
#include "program/engine/collect.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>

#include "platform/core/native_files.h"
#include "platform/core/path_order.h"
#include "program/engine/outcome.h"
#include "program/engine/paths.h"

namespace {

std::string EntryPath(const std::string& dir, std::string_view name) {
  // A directory already ending in the separator, such as the root "/", takes the name directly,
  // giving "/a" rather than "//a".
  if (!dir.empty() && dir.back() == kNativeSeparator) return dir + std::string(name);
  return JoinPath(dir, name);
}

// Hidden by the Unix habit, as file managers show them: a leading dot.
bool IsHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

struct Walk {
  const TypeFilter& filter;
  SourceList& out;
  std::set<FileIdentity> entered;
  WalkStop stop = WalkStop::None;

  void Scan(const std::string& dir, bool recurse, int depth) {
    if (recurse) {
      // Enter each directory once: a link back up must not loop.
      auto identity = IdentityOfNative(dir);
      // Only recursive scans record identities. A directory whose identity cannot be read, or that
      // was entered before, is skipped without a message.
      if (!identity || !entered.insert(*identity).second) return;
    }
    auto entries = ListDirectoryNative(dir);
    if (!entries) return;
    for (const NativeDirEntry& entry : *entries) {
      if (stop == WalkStop::Count) return;
      if (IsHidden(entry.name)) continue;
      if (entry.isDirectory) {
        if (!recurse) continue;
        // depth is 0 at the top, so folders 256 levels down are not entered. A Depth stop lets the
        // walk go on with the other entries, while a Count stop ends every level at its next
        // entry.
        if (depth < kMaxScanDepth)
          Scan(EntryPath(dir, entry.name), true, depth + 1);
        else
          stop = WalkStop::Depth;
        continue;
      }
      if (!IsWantedDocument(entry.name, filter)) continue;
      // The bound counts what out already held, so appending to a long list stops sooner.
      if (out.size() >= kMaxSources) {
        stop = WalkStop::Count;
        return;
      }
      out.push_back(EntryPath(dir, entry.name));
    }
  }
};

}  // namespace

std::string AbsoluteDirectory(std::string_view directory) {
  std::string dir(directory);
  // A relative path is joined to the working directory; if getcwd fails, the path stays relative.
  if (dir.empty() || dir[0] != kNativeSeparator) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) {
      const std::string cwd = buffer;
      dir = dir.empty() ? cwd : JoinPath(cwd, dir);
    }
  }
  while (dir.size() > 1 && dir.back() == kNativeSeparator) dir.pop_back();
  return dir;
}

std::u16string WalkStopText(WalkStop stop) {
  switch (stop) {
    case WalkStop::None: return {};
    case WalkStop::Depth: return u"Stopped at " + WithThousands(size_t(kMaxScanDepth)) + u" levels of folders";
    case WalkStop::Count: return u"Stopped at " + WithThousands(kMaxSources) + u" documents";
  }
  return {};
}

bool IsWantedDocument(std::string_view fileName, const TypeFilter& filter) {
  const size_t dot = fileName.rfind('.');
  // The extension is the part after the last dot, so "a.tar.pdf" looks up "pdf". A name without
  // any dot is never wanted.
  if (dot == std::string_view::npos) return false;
  const auto type = DocTypeOfExtension(fileName.substr(dot + 1));
  return type && filter.Allows(*type);
}

WalkStop AppendSources(std::string_view directory, const TypeFilter& filter, bool includeSubdirectories,
                       SourceList& out) {
  Walk walk{filter, out, {}};
  walk.Scan(AbsoluteDirectory(directory), includeSubdirectories, 0);
  return walk.stop;
}

WalkStop CollectSources(std::string_view directory, SourceList& list, const TypeFilter& filter,
                        bool includeSubdirectories) {
  SourceList found;
  const WalkStop stop = AppendSources(directory, filter, includeSubdirectories, found);
  // Sorted as quillmere-batch sorts, so both name a folder's documents alike.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return PathLessAsUtf16(a, b); });
  list = std::move(found);
  return stop;
}
