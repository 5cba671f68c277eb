// What a target folder remembers of the runs into it: which document got
// which text file, and how its last conversion went. It lives in
// TARGET/.quillmere/ as JSON Lines files that runs only append to, one file
// per writer (a job array's parts each keep their own), so a later run gives
// every document the name it had, never hands a name of one document to
// another, and can take up where an interrupted run stopped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/output_format.h"
#include "program/engine/collect.h"
#include "program/engine/outcome.h"

inline constexpr std::string_view kManifestFolder = ".quillmere";
inline constexpr std::string_view kManifestFile = "manifest.jsonl";
// A record is a few hundred bytes; a longer line is not ours and is passed over.
constexpr size_t kMaxManifestLineBytes = 1 << 20;
// Manifest files read from one folder at most (a job array's parts).
constexpr size_t kMaxManifestFiles = 100'000;

// Size and modification time of a source, to see that it changed since.
struct SourceStamp {
  int64_t size = -1;
  int64_t modifiedNs = -1;
  bool operator==(const SourceStamp&) const = default;
};
std::optional<SourceStamp> StampOfSource(const std::string& path);

// The key a source (native) is remembered by: its absolute path, "." and
// empty components dropped (links and ".." are left as they are).
std::string ManifestKey(std::string_view source);

struct ManifestEntry {
  std::string target;  // relative to the target folder
  bool finished = false;  // an outcome was recorded
  Status status = Status::Failed;
  Reason reason = Reason::None;
  SourceStamp stamp;  // of the source when it was converted
};

class Manifest {
 public:
  // Reads every manifest file of `targetDirectory`; nothing there gives an
  // empty manifest. Later records of a source replace earlier ones, except
  // that its first name stays.
  // Each output format keeps a manifest of its own (ManifestFolder).
  static Manifest Load(std::string_view targetDirectory, OutputFormat format = OutputFormat::Text);

  const ManifestEntry* Find(std::string_view source) const;
  // True when a run gave this name (relative to the target folder) to a document.
  bool HoldsTarget(std::string_view relativeTarget) const { return targets_.count(std::string(relativeTarget)) != 0; }
  const std::set<std::string>& Targets() const { return targets_; }
  size_t size() const { return entries_.size(); }

  // For tests and readers of one file: applies one record line.
  void Apply(std::string_view line);

 private:
  std::map<std::string, ManifestEntry> entries_;
  std::set<std::string> targets_;
};

// Marks a source whose target lands directly in the target directory.
constexpr size_t kFlatTarget = static_cast<size_t>(-1);

// The part of `target` below `targetDirectory` ("x.txt", "a/x.txt").
std::string RelativeTarget(std::string_view targetDirectory, std::string_view target);

// Names targets for sources in order, in `targetDirectory` with " (2)" for a
// repeated name. A source the manifest knows keeps its name; a new one never
// takes a name the manifest holds. With `roots`, a source whose roots[i] is
// not kFlatTarget keeps its directories below its first roots[i] characters.
std::vector<std::string> NameTargets(const SourceList& sources, std::string_view targetDirectory,
                                     const std::vector<size_t>* roots = nullptr, const Manifest* manifest = nullptr,
                                     OutputFormat format = OutputFormat::Text);

// Appends records to one manifest file. Each record is one line written by
// one call, flushed at once, so a killed run leaves whole lines behind.
class ManifestWriter {
 public:
  ManifestWriter() = default;
  ~ManifestWriter();
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  // Creates TARGET/.quillmere when missing and opens `fileName` in it for
  // appending. False when that cannot be done.
  bool Open(std::string_view targetDirectory, std::string_view fileName = kManifestFile,
            OutputFormat format = OutputFormat::Text);
  bool IsOpen() const { return file_ != nullptr; }
  // The name a source was given, before it is converted.
  bool Assign(std::string_view source, std::string_view relativeTarget);
  // How the conversion went; `stamp` is the source's before it was read.
  bool Finished(std::string_view source, const Outcome& outcome, const std::optional<SourceStamp>& stamp);
  bool Flush();

 private:
  bool Write(const std::string& line, bool flush);
  FILE* file_ = nullptr;
};

// Where the manifest of a format lives below the target folder: the text
// files' in .quillmere, Markdown's in .quillmere/markdown, JSON's in
// .quillmere/json; so runs of two formats into one folder each resume their
// own, and neither takes the other's names for its own.
std::string ManifestFolder(OutputFormat format);

// The manifest file of part `index` of `count` ("manifest-part-3-of-8.jsonl"),
// or kManifestFile for a run in one part.
std::string ManifestFileForPart(int index, int count);
