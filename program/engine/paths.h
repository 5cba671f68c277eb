// Path helpers of the job: extension, base name, output naming and where the
// program lies. Paths are native: the bytes the file system gave, which need
// not be UTF-8.
#pragma once
#include <set>
#include <string>
#include <string_view>

// The native path separator.
constexpr char kNativeSeparator = '/';

// The text after the last '.' anywhere in the path (directories included);
// with no dot, the whole path less its first character.
std::string GetExtension(std::string_view path);
// The last component of the path without its extension: "dir/a.b.doc" gives
// "a.b", "a" and ".a" stay as they are, "a.doc" gives "a". Empty only for an
// empty last component ("dir/").
std::string GetBaseName(std::string_view path);
// `directory`, one separator, `name`: plain concatenation, nothing removed.
std::string JoinPath(std::string_view directory, std::string_view name);
// The part before the last separator ("" when there is none).
std::string_view DirectoryPart(std::string_view path);

// Names the target files of one job: "dir/base.txt" (or ".md", ".json"), and
// for a later document with a base name already used in this job
// "dir/base (2).txt", "(3)", ...,
// so a job never overwrites its own output. Names depend only on the order
// of the calls, never on what exists on disk.
class TargetNamer {
 public:
  // `extension` without the dot: "txt", "md", "json".
  explicit TargetNamer(std::string_view extension = "txt") : extension_(extension) {}
  std::string Next(std::string_view targetDirectory, std::string_view baseName);
  // Keeps `target` from being given (a name an earlier run gave).
  void Reserve(std::string target) { used_.insert(std::move(target)); }

 private:
  std::string extension_;
  std::set<std::string> used_;
};

// The directory of the program's executable (through links, from
// /proc/self/exe) without a trailing separator, computed once per run; empty
// when it cannot be found.
std::string GetProgramDirectory();
