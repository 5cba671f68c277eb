// quillmere-batch: the conversion job from the command line, without Qt.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/path_order.h"
#include "platform/core/text.h"
#include "platform/core/version.h"
#include "program/batch/options.h"
#include "program/batch/report.h"
#include "program/engine/collect.h"
#include "program/engine/job.h"
#include "program/engine/paths.h"

namespace {

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitInterrupted = 130;
// Longest entry of a --files-from list.
constexpr size_t kMaxListEntryBytes = 64 * 1024;
// How often the progress line and the signal watch wake up.
constexpr std::chrono::milliseconds kWatchStep{200};
// After a stop, converters get this long to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kStopGrace{5};

using Clock = std::chrono::steady_clock;

void Complain(const std::string& message) { std::fprintf(stderr, "quillmere-batch: %s\n", message.c_str()); }

int CpuCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// A source (native bytes) and, for --tree, how much of its path to drop (its root).
struct Source {
  std::string path;
  size_t rootLength = 0;
  bool mirror = false;
};

// A relative path without "..": mirrored as it stands (less a leading "./").
Source NamedSource(const std::string& native) {
  Source s{native, 0, false};
  if (native.empty() || native[0] == '/') return s;
  size_t start = 0;
  while (native.compare(start, 2, "./") == 0) start += 2;
  for (size_t p = start; p < native.size();) {
    size_t slash = native.find('/', p);
    if (slash == std::string::npos) slash = native.size();
    if (native.compare(p, slash - p, "..") == 0 && slash - p == 2) return s;
    p = slash + 1;
  }
  s.rootLength = start;
  s.mirror = true;
  return s;
}

struct Collected {
  std::vector<Source> sources;
  WalkStop stop = WalkStop::None;
};

bool AddSource(const std::string& native, const BatchOptions& o, Collected& c) {
  if (c.sources.size() >= kMaxSources) {
    c.stop = WalkStop::Count;
    return false;
  }
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SourceList found;
    const std::string root = AbsoluteDirectory(native);
    const WalkStop stop = AppendSources(root, o.types, o.recursive, found);
    if (stop != WalkStop::None && c.stop != WalkStop::Count) c.stop = stop;
    for (auto& path : found) {
      if (c.sources.size() >= kMaxSources) {
        c.stop = WalkStop::Count;
        return false;
      }
      c.sources.push_back(Source{std::move(path), root.size(), true});
    }
    return true;
  }
  // A document named directly is converted whatever its type; a missing one fails.
  c.sources.push_back(NamedSource(native));
  return true;
}

// Reads the --files-from list; false with a message on an error.
bool ReadList(const BatchOptions& o, Collected& c) {
  FILE* in = o.filesFrom == "-" ? stdin : std::fopen(o.filesFrom.c_str(), "re");
  if (!in) {
    Complain("cannot read " + o.filesFrom + ": " + std::strerror(errno));
    return false;
  }
  const char separator = o.nulSeparated ? '\0' : '\n';
  std::string entry;
  bool ok = true;
  auto flush = [&] {
    if (!o.nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) AddSource(entry, o, c);
    entry.clear();
  };
  char buffer[64 * 1024];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == separator) {
        flush();
      } else if (entry.size() >= kMaxListEntryBytes) {
        Complain("an entry of " + o.filesFrom + " is longer than " + std::to_string(kMaxListEntryBytes) + " bytes");
        ok = false;
        break;
      } else {
        entry += buffer[i];
      }
    }
  }
  if (ok) flush();
  if (in != stdin) std::fclose(in);
  return ok;
}

// Makes DIR and its parents; false with a message when it is not a writable directory.
bool PrepareTarget(const std::string& dir) {
  std::string path;
  for (size_t p = 0; p <= dir.size(); ++p) {
    if (p < dir.size() && (dir[p] != '/' || p == 0)) continue;
    path = dir.substr(0, p);
    if (!path.empty()) ::mkdir(path.c_str(), 0777);
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Complain("target directory " + dir + " is not a directory");
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    Complain("target directory " + dir + " is not writable");
    return false;
  }
  return true;
}

std::string Clock2(double seconds) {
  const long long s = (long long)(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

class BatchObserver : public JobObserver {
 public:
  explicit BatchObserver(Report& report) : report_(report) {}
  void OnDocumentFinished(size_t, const JobItem& item, const DocumentResult& result) override {
    if (!report_.Document(item, result)) reportFailed_ = true;
    std::lock_guard lock(mutex_);
    tally_.Add(result.outcome.status);
  }
  Tally Counts() {
    std::lock_guard lock(mutex_);
    return tally_;
  }
  bool ReportFailed() const { return reportFailed_; }

 private:
  Report& report_;
  std::mutex mutex_;
  Tally tally_;
  std::atomic<bool> reportFailed_{false};
};

void DrawProgress(const Tally& t, size_t total, double elapsed) {
  const size_t done = t.Total();
  const double rate = elapsed > 0 ? double(done) / elapsed : 0;
  std::string left = rate > 0 ? Clock2(double(total - done) / rate) : "-:--";
  std::fprintf(stderr, "\r\033[K%zu/%zu done, %zu failed, %.1f/s, %s left", done, total, t.failed + t.partial, rate,
               left.c_str());
  std::fflush(stderr);
}

int Run(const BatchOptions& o) {
  // Signals are taken by the watch loop below; threads and children start after this.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (!PrepareTarget(o.outputDir)) return kExitBadArguments;
  Report report;
  if (!o.report.empty() && !report.Open(o.report)) {
    Complain("cannot write the report " + o.report + ": " + std::strerror(errno));
    return kExitBadArguments;
  }

  const auto start = Clock::now();
  Collected collected;
  for (const auto& s : o.sources) AddSource(s, o, collected);
  if (!o.filesFrom.empty() && !ReadList(o, collected)) return kExitBadArguments;

  // Sorted by path, each once, so that names never depend on how the
  // sources were given or listed by the file system.
  std::sort(collected.sources.begin(), collected.sources.end(),
            [](const Source& a, const Source& b) { return PathLessAsUtf16(a.path, b.path); });
  collected.sources.erase(std::unique(collected.sources.begin(), collected.sources.end(),
                                      [](const Source& a, const Source& b) { return a.path == b.path; }),
                          collected.sources.end());
  SourceList paths;
  std::vector<size_t> roots;
  paths.reserve(collected.sources.size());
  for (auto& s : collected.sources) {
    roots.push_back(s.mirror ? s.rootLength : kFlatTarget);
    paths.push_back(std::move(s.path));
  }
  collected.sources = {};
  std::vector<std::string> targets = NameTargets(paths, o.outputDir, o.tree ? &roots : nullptr);

  JobRequest request;
  for (size_t i = 0; i < paths.size(); ++i)
    if (int(i % size_t(o.shardCount)) == o.shardIndex)
      request.items.push_back(JobItem{std::move(paths[i]), std::move(targets[i])});
  paths = {};
  targets = {};
  roots = {};
  request.workers = o.workers > 0 ? o.workers : CpuCount();
  request.convert.timeLimit = o.timeout;
  request.skipExisting = o.skipExisting;
  request.createTargetDirectories = o.tree;

  const std::u16string stopped = WalkStopText(collected.stop);
  if (!stopped.empty()) Complain(Utf16ToUtf8(stopped) + "; the rest was left out");

  BatchObserver observer(report);
  Job job;
  std::mutex doneMutex;
  bool done = false;
  std::thread runner([&] {
    job.Run(request, observer);
    std::lock_guard lock(doneMutex);
    done = true;
  });

  const bool showProgress = !o.quiet && ::isatty(STDERR_FILENO);
  bool interrupted = false;
  Clock::time_point stopTime;
  bool killed = false;
  for (;;) {
    {
      std::lock_guard lock(doneMutex);
      if (done) break;
    }
    const timespec step{0, long(std::chrono::nanoseconds(kWatchStep).count())};
    const int signal = ::sigtimedwait(&stopSignals, nullptr, &step);
    if (signal > 0 && !interrupted) {
      interrupted = true;
      stopTime = Clock::now();
      job.Stop(SIGTERM);
    }
    if (observer.ReportFailed() && !job.Stopped()) {
      Complain("cannot write the report " + o.report);
      job.Stop(SIGTERM);
      stopTime = Clock::now();
    }
    if (job.Stopped() && !killed && Clock::now() - stopTime > kStopGrace) {
      job.Stop(SIGKILL);
      killed = true;
    }
    if (showProgress)
      DrawProgress(observer.Counts(), request.items.size(),
                   std::chrono::duration<double>(Clock::now() - start).count());
  }
  runner.join();

  const Tally tally = observer.Counts();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const bool summaryWritten = report.Summary(request.items.size(), tally, ms, interrupted, stopped);
  if (showProgress) std::fputs("\r\033[K", stderr);
  if (!o.quiet) {
    std::string line = Utf16ToUtf8(TallyText(tally));
    if (interrupted) line += " (interrupted)";
    std::fprintf(stderr, "%s in %s\n", line.c_str(), Clock2(double(ms) / 1000).c_str());
  }
  if (interrupted) return kExitInterrupted;
  if (observer.ReportFailed() || !summaryWritten) return kExitBadArguments;
  if (tally.partial > 0 || tally.failed > 0 || collected.stop != WalkStop::None) return kExitSomeFailed;
  return kExitAllConverted;
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    Complain(parsed.error);
    std::fputs("Try 'quillmere-batch --help' for more.\n", stderr);
    return kExitBadArguments;
  }
  if (parsed.options->help) {
    std::fputs(BatchHelpText(), stdout);
    return 0;
  }
  if (parsed.options->version) {
    std::printf("quillmere-batch %s\n", kQuillmereVersion);
    return 0;
  }
  return Run(*parsed.options);
}
