/*
 * Keeps, across runs, the target name each source was given and how its conversion ended, as JSON
 * lines in a manifest folder under the target directory. ManifestWriter appends an "assign" line
 * when a name is given and a flushed "done" line when a document finishes. Manifest::Load reads
 * the folder's .jsonl files, and Apply folds each line into entries keyed by ManifestKey, the
 * source's absolute path with empty and "." components dropped. NameTargets reserves every
 * recorded name, gives known sources their recorded names and names the rest through a
 * TargetNamer.
 */
#include "program/engine/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/core/native_files.h"
#include "platform/core/path_order.h"
#include "program/engine/json_line.h"
#include "program/engine/paths.h"

namespace {

std::optional<Status> StatusOfWord(std::string_view word) {
  for (Status s : {Status::Converted, Status::Partial, Status::Failed, Status::Skipped})
    if (StatusWord(s) == word) return s;
  return std::nullopt;
}

// Reason values from 0 through TargetExists are tried in turn; a word none of them gives becomes
// Other.
Reason ReasonOfWord(std::string_view word) {
  for (int r = 0; r <= int(Reason::TargetExists); ++r)
    if (ReasonWord(Reason(r)) == word) return Reason(r);
  return Reason::Other;
}

std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

std::optional<SourceStamp> StampOfSource(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Modification time in nanoseconds: 5 seconds and 20 ns give 5000000020.
  return SourceStamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string ManifestKey(std::string_view source) {
  std::string full;
  // A relative path gets the working directory in front; if getcwd fails, only the separator is
  // added, so the key is still rooted.
  if (source.empty() || source[0] != kNativeSeparator) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer)) full = buffer;
    full += kNativeSeparator;
  }
  full += source;
  std::string key;
  key.reserve(full.size());
  size_t start = 0;
  // Splits on the separator and keeps each part that is neither empty nor ".": "/a//./b/" gives
  // "/a/b", while ".." stays as a part. A path with no part left gives the bare separator.
  while (start <= full.size()) {
    size_t end = full.find(kNativeSeparator, start);
    if (end == std::string::npos) end = full.size();
    const std::string_view part = std::string_view(full).substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += kNativeSeparator;
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? std::string(1, kNativeSeparator) : key;
}

std::string RelativeTarget(std::string_view targetDirectory, std::string_view target) {
  // A target that does not start with targetDirectory is returned whole; otherwise the separators
  // after the prefix are dropped, so "/out" and "/out/a/b.txt" give "a/b.txt".
  if (target.substr(0, targetDirectory.size()) != targetDirectory) return std::string(target);
  std::string_view rest = target.substr(targetDirectory.size());
  while (!rest.empty() && rest[0] == kNativeSeparator) rest.remove_prefix(1);
  return std::string(rest);
}

void Manifest::Apply(std::string_view line) {
  const auto record = ParseFlatJsonObject(line);
  // Lines that are not flat objects are ignored, as are those with neither an "assign" string nor
  // a "done" string.
  if (!record) return;
  auto text = [&record](const char* name) -> const std::string* {
    const auto it = record->find(name);
    return it != record->end() && it->second.kind == JsonValue::Kind::String ? &it->second.text : nullptr;
  };
  // A field that is missing or not a number reads as -1.
  auto number = [&record](const char* name) -> int64_t {
    const auto it = record->find(name);
    return it != record->end() && it->second.kind == JsonValue::Kind::Number ? it->second.number : -1;
  };
  if (const auto* source = text("assign")) {
    const auto* target = text("target");
    if (!target || target->empty()) return;
    // The stored source is already a key; running ManifestKey on an absolute, normalized path
    // leaves it unchanged.
    ManifestEntry& entry = entries_[ManifestKey(*source)];
    // A document keeps the first name it was given.
    if (entry.target.empty()) entry.target = *target;
    // Every recorded target is reserved, even one that lost to an earlier name for the same
    // source.
    targets_.insert(*target);
    return;
  }
  if (const auto* source = text("done")) {
    const auto* statusWord = text("status");
    const auto status = statusWord ? StatusOfWord(*statusWord) : std::nullopt;
    // A skipped outcome leaves the entry as it was, so an earlier run's result stays.
    if (!status || *status == Status::Skipped) return;
    const auto it = entries_.find(ManifestKey(*source));
    if (it == entries_.end()) return;  // an outcome without a name is not ours
    ManifestEntry& entry = it->second;
    entry.finished = true;
    entry.status = *status;
    const auto* reasonWord = text("reason");
    entry.reason = reasonWord ? ReasonOfWord(*reasonWord) : Reason::None;
    // A later "done" line for the same source replaces the earlier outcome and stamp; a missing
    // size or mtime becomes -1.
    entry.stamp = SourceStamp{number("size"), number("mtime")};
  }
}

std::string ManifestFolder(OutputFormat format) {
  std::string folder(kManifestFolder);
  // Text uses the manifest folder itself; any other format uses a subfolder named by its format
  // word.
  if (format != OutputFormat::Text) folder = JoinPath(folder, OutputFormatWord(format));
  return folder;
}

Manifest Manifest::Load(std::string_view targetDirectory, OutputFormat format) {
  Manifest manifest;
  const std::string folder = JoinPath(targetDirectory, ManifestFolder(format));
  auto entries = ListDirectoryNative(folder);
  if (!entries) return manifest;
  std::vector<std::string> files;
  for (NativeDirEntry& e : *entries) {
    const std::string& n = e.name;
    // Only entries that are not directories, end in ".jsonl" and are longer than that suffix
    // count, and only up to kMaxManifestFiles of them in listing order.
    if (!e.isDirectory && n.size() > 6 && n.compare(n.size() - 6, 6, ".jsonl") == 0 && files.size() < kMaxManifestFiles)
      files.push_back(std::move(e.name));
  }
  // The same order on every reader, so they agree on a name given twice.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return PathLessAsUtf16(a, b); });
  for (const auto& name : files) {
    FILE* in = std::fopen(JoinPath(folder, name).c_str(), "re");
    if (!in) continue;
    std::string line;
    bool tooLong = false;
    // Bytes are read one at a time; a line past kMaxManifestLineBytes is dropped whole, not
    // applied cut short.
    for (int c; (c = std::getc(in)) != EOF;) {
      if (c != '\n') {
        if (line.size() < kMaxManifestLineBytes)
          line += char(c);
        else
          tooLong = true;
        continue;
      }
      if (!tooLong) manifest.Apply(line);
      line.clear();
      tooLong = false;
    }
    // A last line without its end was torn by a killed run: passed over.
    std::fclose(in);
  }
  return manifest;
}

const ManifestEntry* Manifest::Find(std::string_view source) const {
  const auto it = entries_.find(ManifestKey(source));
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> NameTargets(const SourceList& sources, std::string_view targetDirectory,
                                     const std::vector<size_t>* roots, const Manifest* manifest,
                                     OutputFormat format) {
  // targets[i] receives the full target path of sources[i].
  std::vector<std::string> targets(sources.size());
  TargetNamer namer(OutputFormatExtension(format));
  std::set<std::string> taken;
  // Names an earlier run gave stay with their documents, and no new
  // document takes one, even of a document that is gone.
  if (manifest)
    for (const auto& relative : manifest->Targets()) namer.Reserve(JoinPath(targetDirectory, relative));
  std::vector<bool> known(sources.size(), false);
  if (manifest) {
    for (size_t i = 0; i < sources.size(); ++i) {
      const ManifestEntry* entry = manifest->Find(sources[i]);
      if (!entry || entry->target.empty()) continue;
      std::string target = JoinPath(targetDirectory, entry->target);
      // Two sources with one name (an older, damaged record): the later one is new.
      if (!taken.insert(target).second) continue;
      targets[i] = std::move(target);
      known[i] = true;
    }
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    if (known[i]) continue;
    const std::string& source = sources[i];
    std::string directory(targetDirectory);
    // A roots entry is an offset into the source; kFlatTarget or an offset past the source's end
    // puts the target straight into targetDirectory.
    if (roots && (*roots)[i] != kFlatTarget && (*roots)[i] <= source.size()) {
      // The source's directories below its root, mirrored under the target.
      const std::string_view below = DirectoryPart(std::string_view(source).substr((*roots)[i]));
      size_t start = 0;
      while (start < below.size() && below[start] == kNativeSeparator) ++start;
      if (start < below.size()) directory = JoinPath(directory, below.substr(start));
    }
    // New names are made in source order, after every recorded name was reserved above.
    targets[i] = namer.Next(directory, GetBaseName(source));
  }
  return targets;
}

ManifestWriter::~ManifestWriter() {
  if (file_) std::fclose(file_);
}

bool ManifestWriter::Open(std::string_view targetDirectory, std::string_view fileName, OutputFormat format) {
  const std::string top = JoinPath(targetDirectory, kManifestFolder);
  // The top manifest folder is made first, then the format's subfolder when it differs; a folder
  // that already exists is fine.
  if (::mkdir(top.c_str(), 0777) != 0 && errno != EEXIST) return false;
  const std::string folder = JoinPath(targetDirectory, ManifestFolder(format));
  if (folder != top && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  // O_APPEND: every line lands at the end even when another run appends too.
  const int fd = ::open(JoinPath(folder, fileName).c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "a");
  // No FILE owns the descriptor when fdopen fails, so it is closed here.
  if (!file_) {
    ::close(fd);
    return false;
  }
  return true;
}

// False when no file is open or the write is short; with flush, also when fflush fails.
bool ManifestWriter::Write(const std::string& line, bool flush) {
  if (!file_) return false;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) return false;
  return !flush || std::fflush(file_) == 0;
}

bool ManifestWriter::Flush() { return file_ && std::fflush(file_) == 0; }

bool ManifestWriter::Assign(std::string_view source, std::string_view relativeTarget) {
  // Assign lines are buffered, not flushed; the next Finished or Flush pushes them out with it.
  return Write("{\"assign\":" + JsonBytes(ManifestKey(source)) + ",\"target\":" + JsonBytes(relativeTarget) + "}\n",
               false);
}

bool ManifestWriter::Finished(std::string_view source, const Outcome& outcome,
                              const std::optional<SourceStamp>& stamp) {
  // An empty reason word is written as null, which Apply reads back as Reason::None.
  const std::string_view reason = ReasonWord(outcome.reason);
  std::string line = "{\"done\":" + JsonBytes(ManifestKey(source)) + ",\"status\":\"" +
                     std::string(StatusWord(outcome.status)) + "\",\"reason\":" +
                     (reason.empty() ? std::string("null") : "\"" + std::string(reason) + "\"");
  // Without a stamp, size and mtime are left out, and Apply reads both back as -1.
  if (stamp) line += ",\"size\":" + Number(stamp->size) + ",\"mtime\":" + Number(stamp->modifiedNs);
  line += "}\n";
  return Write(line, true);
}

std::string ManifestFileForPart(int index, int count) {
  // A count of one or less uses kManifestFile; index 2 of count 3 gives
  // "manifest-part-2-of-3.jsonl".
  if (count <= 1) return std::string(kManifestFile);
  return "manifest-part-" + std::to_string(index) + "-of-" + std::to_string(count) + ".jsonl";
}
