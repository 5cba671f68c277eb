// Path helpers of the job: extension, base name, output naming and where the
// program lies.
#pragma once
#include <set>
#include <string>
#include <string_view>

// The text after the last '.' anywhere in the path (directories included);
// with no dot, the whole path less its first character.
std::u16string GetExtension(std::u16string_view path);
// The last component of the path without its extension: "dir/a.b.doc" gives
// "a.b", "a" and ".a" stay as they are, "a.doc" gives "a". Empty only for an
// empty last component ("dir/").
std::u16string GetBaseName(std::u16string_view path);
// `directory`, one separator, `name`: plain concatenation, nothing removed.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view name);
// The part before the last separator ("" when there is none).
std::u16string_view DirectoryPart(std::u16string_view path);

// Names the text files of one job: "dir/base.txt", and for a later document
// with a base name already used in this job "dir/base (2).txt", "(3)", ...,
// so a job never overwrites its own output. Names depend only on the order
// of the calls, never on what exists on disk.
class TargetNamer {
 public:
  std::u16string Next(std::u16string_view targetDirectory, std::u16string_view baseName);
  // Keeps `target` from being given (a name an earlier run gave).
  void Reserve(std::u16string target) { used_.insert(std::move(target)); }

 private:
  std::set<std::u16string> used_;
};

// The directory of the program's executable (through links, from
// /proc/self/exe) without a trailing separator, computed once per run; empty
// when it cannot be found.
std::u16string GetProgramDirectory();
