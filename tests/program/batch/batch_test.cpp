// quillmere-batch as a program: a copy of it beside the stand-in converters
// (it finds its converters beside its own executable), run on small trees.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/core/version.h"
#include "program/engine/doc_types.h"
#include "program/engine/outcome.h"
#include "tests/program/engine/engine_test_support.h"

// Runs the batch program as a separate process and checks what it leaves behind: exit status,
// report lines, standard error and target files. Each test builds a bin folder in a temporary tree
// holding a copy of the program, the converters MakeFakeConverters puts there, and links to the
// worker and its library. Start spawns the program through a symlink, with standard input, output
// and error bound to files at the tree's root, and Finish waits and reads those files back. Tests
// that interrupt a run call Start, signal the pid, then call Finish. Lines, Field and Targets
// split the report as plain text, so every check compares field values as strings.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Result of one finished run. A death by signal is stored as 128 plus the signal number, so exit
// statuses and signals share one number.
struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Every run writes the same stdin, stdout and stderr files at the tree's root, so one run must be
// finished before the next starts or their outputs would mix.
class BatchTest : public testing::Test {
 protected:
  // The program is copied rather than linked so that the folder of its own executable is bin,
  // where the converters are. The library and the worker are links back into the build folder.
  void SetUp() override {
    bin_ = tree_.path() / "bin";
    MakeFakeConverters(bin_);
    fs::copy_file(QM_BATCH, bin_ / "quillmere-batch");
    fs::create_symlink(fs::path(QM_BATCH).parent_path() / "libBrindlecap.so", bin_ / "libBrindlecap.so");
    fs::create_symlink(fs::path(QM_BATCH).parent_path() / "quillmere-worker", bin_ / "quillmere-worker");
    // Reached through a link, as /usr/bin/quillmere-batch is.
    fs::create_symlink(bin_ / "quillmere-batch", tree_.path() / "link");
  }

  // The stand-in converters serve documents converted the per-document way;
  // tests of the workers ask for them with `isolation`.
  pid_t Start(const std::vector<std::string>& args, const std::string& input = "",
              const std::string& isolation = "process") {
    // argv[0] is the outer link, not bin, so the program has to resolve its own executable to find
    // bin. The --isolation option always comes first, and a later one in args can repeat it, as
    // the format test does with --isolation process.
    std::vector<std::string> argv{(tree_.path() / "link").string(), "--isolation=" + isolation};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers alias argv's strings, so argv must live until posix_spawn returns. The list
    // ends with nullptr, as exec expects.
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // Input goes through a file rather than a pipe, so the program reads a finite input and then
    // sees end of file. Each call rewrites that file.
    const fs::path in = tree_.Make("stdin", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // Output and error are plain files truncated for each run, so the program never writes to a
    // terminal. The progress-line test relies on that.
    posix_spawn_file_actions_addopen(&actions, 1, (tree_.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (tree_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An empty cwd_ leaves the child in the test's own folder. Otherwise the child changes folder
    // before exec, so relative sources resolve against cwd_.
    if (!cwd_.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd_.c_str());
    pid_t pid = 0;
    // environ hands the test's environment to the child, including QM_FAKE_CONVERTER_PID_FILE
    // while a test has it set. A failed spawn is recorded as a test failure, but the test goes on.
    EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  RunResult Finish(pid_t pid) {
    int status = 0;
    // The wait is retried only when a signal interrupted it. Any other error leaves status at 0,
    // which reads as exit status 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    // Example: a child killed by SIGKILL gives 128 + 9 = 137. The interruption tests expect 130
    // from the program's own exit after SIGINT or SIGTERM.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(tree_.path() / "stdout");
    r.err = ReadFile(tree_.path() / "stderr");
    return r;
  }

  // Runs to the end with the default process isolation.
  RunResult Batch(const std::vector<std::string>& args, const std::string& input = "") { return Finish(Start(args, input)); }

  // The report's lines, and each document's field values by source.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // Splits on '\n' and drops only an empty last piece. "a\nb\n" gives {"a","b"}, "a\n\nb" gives
    // {"a","","b"}, and "" gives no lines at all.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // Reads the value after the first "name": key. A quoted value runs to the next quote; a bare
  // value runs to ',' or '}'. Nothing is unescaped, so an escaped newline comes back as backslash
  // and n, and null comes back as the word null. Example: on {"exit":3,"reason":"damaged"}, "exit"
  // gives "3" and "reason" gives "damaged".
  static std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "<absent>";
    size_t start = at + key.size();
    if (line[start] == '"') {
      const size_t end = line.find('"', start + 1);
      return line.substr(start + 1, end - start - 1);
    }
    const size_t end = line.find_first_of(",}", start);
    return line.substr(start, end - start);
  }
  // source -> target, from a report.
  static std::map<std::string, std::string> Targets(const std::string& report) {
    // The summary line has no source key, so it adds nothing. A later record for the same source
    // would replace an earlier one.
    std::map<std::string, std::string> targets;
    for (const auto& line : Lines(report))
      if (Field(line, "source") != "<absent>") targets[Field(line, "source")] = Field(line, "target");
    return targets;
  }

  // Folder paths without a trailing slash, so expected targets are built as out() + "/" + name.
  // out(name) gives each run in a test a folder of its own.
  std::string src() const { return (tree_.path() / "src").string(); }
  std::string out(const std::string& name = "out") const { return (tree_.path() / name).string(); }

  // The text files in a target folder, without the manifest's folder.
  static std::set<std::string> TextFiles(const std::string& dir) {
    // Looks only at the folder's own entries, not subfolders. The result is a sorted set of names,
    // so tests compare it without regard to order.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != ".quillmere") files.insert(entry.path().filename());
    return files;
  }

  // Root of every path the tests use, created anew for each test.
  TempDir tree_;
  fs::path bin_;
  fs::path cwd_;  // where the program starts; empty: here
};

// Seven files are made, but only five are documents of the run: notes.txt is not a type it takes,
// and the file under .hidden is left out. Five records plus the summary make six report lines, and
// the failed and partial documents give exit status 1.
TEST_F(BatchTest, ReportHasOneRecordPerDocumentAndASummary) {
  tree_.Make("src/a.docx");
  tree_.Make("src/sub/B.PDF");
  tree_.Make("src/fail.odt");
  tree_.Make("src/partial.rtf");
  tree_.Make("src/page.htm", "<p>Hello</p>");
  tree_.Make("src/notes.txt");
  tree_.Make("src/.hidden/c.docx");
  const RunResult r = Batch({src(), "-o", out(), "--report", "-", "-j", "2"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  std::map<std::string, std::string> line;
  // The loop stops before the last line, the summary. Records are keyed by file name, because
  // their order depends on which worker finishes first.
  for (size_t i = 0; i + 1 < lines.size(); ++i) line[fs::path(Field(lines[i], "source")).filename()] = lines[i];
  EXPECT_EQ(Field(line["a.docx"], "status"), "converted");
  EXPECT_EQ(Field(line["a.docx"], "reason"), "null");
  EXPECT_EQ(Field(line["a.docx"], "converter"), "tco");
  EXPECT_EQ(Field(line["a.docx"], "exit"), "0");
  EXPECT_EQ(Field(line["a.docx"], "target"), out() + "/a.txt");
  // bytes must equal the written file's real size, not a count made before writing.
  EXPECT_EQ(Field(line["a.docx"], "bytes"), std::to_string(fs::file_size(out() + "/a.txt")));
  EXPECT_EQ(Field(line["B.PDF"], "converter"), "xto");
  EXPECT_EQ(Field(line["fail.odt"], "status"), "failed");
  EXPECT_EQ(Field(line["fail.odt"], "reason"), "password-protected");
  EXPECT_EQ(Field(line["fail.odt"], "exit"), "3");
  EXPECT_EQ(Field(line["partial.rtf"], "status"), "partial");
  EXPECT_EQ(Field(line["partial.rtf"], "reason"), "damaged");
  // The .htm document is handled by the loader, not a converter process, so its record carries an
  // hresult and has null for exit.
  EXPECT_EQ(Field(line["page.htm"], "converter"), "loader");
  EXPECT_EQ(Field(line["page.htm"], "hresult"), "0x00000000");
  EXPECT_EQ(Field(line["page.htm"], "exit"), "null");
  for (const auto& [name, l] : line) EXPECT_NE(Field(l, "ms"), "<absent>") << name;
  const std::string& summary = lines.back();
  EXPECT_EQ(Field(summary, "source"), "<absent>");
  EXPECT_EQ(Field(summary, "documents"), "5");
  EXPECT_EQ(Field(summary, "converted"), "3");
  EXPECT_EQ(Field(summary, "partial"), "1");
  EXPECT_EQ(Field(summary, "failed"), "1");
  EXPECT_EQ(Field(summary, "interrupted"), "false");
  // Not a terminal and a short run: no progress line; a line for each
  // document that failed or was converted partly, then the summary line.
  auto errLines = Lines(r.err);
  ASSERT_EQ(errLines.size(), 3u) << r.err;
  std::sort(errLines.begin(), errLines.begin() + 2);  // two workers finish in either order
  EXPECT_EQ(errLines[0], "quillmere-batch: " + src() + "/fail.odt: Password-protected: the document is encrypted");
  // rfind with position 0 tests for a prefix, so the rest of the partial line's message is left
  // open.
  EXPECT_EQ(errLines[1].rfind("quillmere-batch: " + src() + "/partial.rtf: Partly converted", 0), 0u);
  EXPECT_EQ(errLines[2].rfind("5 documents: 3 converted, 1 partly, 1 failed in ", 0), 0u) << r.err;
}

// Without a terminal (a log) the progress line comes once a period (30 s
// unless told), not at the terminal's pace; each counts up and the run's
// summary ends the log.
TEST_F(BatchTest, ALogGetsAProgressLineOnceAPeriod) {
  constexpr int kDocuments = 12;  // "slow": 200 ms each, one at a time
  for (int i = 0; i < kDocuments; ++i) tree_.Make("src/slow" + std::to_string(i) + ".rtf");
  const auto start = std::chrono::steady_clock::now();
  // --progress-every 1 makes the period one second. -j 1 runs the twelve 200 ms documents one
  // after another, so the run takes at least 2.4 s.
  const RunResult r = Batch({src(), "-o", out(), "-j", "1", "--progress-every", "1"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("12 documents: 12 converted, 0 partly, 0 failed in ", 0), 0u) << r.err;
  int previous = 0;
  size_t progress = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    int done = -1, total = -1;
    // Every line but the last must parse as a progress line, with done, the total and zero failed.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "quillmere-batch: %d/%d done, 0 failed, ", &done, &total), 2) << lines[i];
    EXPECT_EQ(total, kDocuments);
    // Counts may repeat between lines but never go down.
    EXPECT_GE(done, previous) << r.err;
    EXPECT_NE(lines[i].find(" left"), std::string::npos) << lines[i];
    previous = done;
    ++progress;
  }
  // 2.4 s of documents: at least two whole seconds, and never more lines
  // than seconds (the terminal's pace would give a dozen).
  EXPECT_GE(progress, 2u) << r.err;
  EXPECT_LE(double(progress), seconds) << r.err;
  // -q: none.
  const RunResult quiet = Batch({src(), "-o", out("q"), "-j", "1", "--progress-every", "1", "-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(BatchTest, NamesAreTheSameWhateverTheNumberOfWorkers) {
  // i % 4 and i % 3 over 0..11 give twelve distinct folder and name pairs, so each of x0, x1 and
  // x2 sits in all four folders and three names collide four ways.
  for (int i = 0; i < 12; ++i) tree_.Make("src/d" + std::to_string(i % 4) + "/x" + std::to_string(i % 3) + ".rtf");
  const RunResult one = Batch({src(), "-o", out("one"), "--report", "-", "-j", "1", "-q"});
  // -j4 is the attached form of -j 4. Four workers finish in any order, so equal names prove the
  // suffixes follow the sorted source list, not completion order.
  const RunResult four = Batch({src(), "-o", out("four"), "--report", "-", "-j4", "-q"});
  ASSERT_EQ(one.exitCode, 0);
  ASSERT_EQ(four.exitCode, 0);
  auto names = [](const std::map<std::string, std::string>& targets) {
    std::map<std::string, std::string> n;
    for (const auto& [source, target] : targets) n[source] = fs::path(target).filename();
    return n;
  };
  EXPECT_EQ(names(Targets(one.out)), names(Targets(four.out)));
  EXPECT_EQ(Targets(one.out).size(), 12u);
  EXPECT_EQ(names(Targets(one.out))[src() + "/d0/x0.rtf"], "x0.txt");
  // d0 sorts first and keeps the plain name; d1's copy gets the first suffix, " (2)".
  EXPECT_EQ(names(Targets(one.out))[src() + "/d1/x0.rtf"], "x0 (2).txt");
  // --tree mirrors the folders instead.
  const RunResult tree = Batch({"--tree", src(), "-o", out("tree"), "-q"});
  EXPECT_EQ(tree.exitCode, 0);
  EXPECT_TRUE(fs::exists(out("tree") + "/d3/x0.txt"));
  // The test expects the converter's line to end in "\r\n".
  EXPECT_EQ(ReadFile(out("tree") + "/d3/x0.txt"), "text of x0.rtf\r\n");
}

TEST_F(BatchTest, ShardsAreDisjointAndTogetherComplete) {
  // Seventeen folders each hold same.docx, so all but one target need a suffix.
  for (int i = 0; i < 17; ++i) tree_.Make("src/s" + std::to_string(i) + "/same.docx");
  const RunResult whole = Batch({src(), "-o", out("whole"), "--report", "-", "-q"});
  ASSERT_EQ(whole.exitCode, 0);
  std::map<std::string, std::string> joined;
  for (int i = 0; i < 3; ++i) {
    // All three shards write into the same parts folder, and each index is below the count of 3.
    const RunResult part = Batch({src(), "-o", out("parts"), "--report", "-", "-q", "--shard", std::to_string(i) + "/3"});
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const auto targets = Targets(part.out);
    // Seventeen documents over three shards gives at least five each, so no shard is left nearly
    // empty.
    EXPECT_GE(targets.size(), 5u);
    // emplace fails if two shards report the same source, which would make the shards overlap.
    for (const auto& [source, target] : targets) EXPECT_TRUE(joined.emplace(source, target).second) << source;
  }
  std::map<std::string, std::string> expected;
  for (const auto& [source, target] : Targets(whole.out))
    expected[source] = out("parts") + "/" + fs::path(target).filename().string();
  EXPECT_EQ(joined, expected);
}

TEST_F(BatchTest, ResumeTakesUpAnInterruptedRun) {
  for (int i = 0; i < 6; ++i) tree_.Make("src/slow" + std::to_string(i) + ".rtf");
  tree_.Make("src/zhang.rtf");  // last in the sorted list, and never ends
  // The report goes to a file so the test can poll it while the run is still going.
  const pid_t pid = Start({src(), "-o", out(), "-j", "1", "--report", out("first.jsonl")});
  // Interrupt once some documents are done.
  for (int i = 0; i < 300 && Lines(ReadFile(out("first.jsonl"))).size() < 2; ++i) std::this_thread::sleep_for(20ms);
  kill(pid, SIGINT);
  const RunResult first = Finish(pid);
  // 130 is the program's own exit status after SIGINT.
  ASSERT_EQ(first.exitCode, 130) << first.err;
  const auto done = Targets(ReadFile(out("first.jsonl")));
  ASSERT_GE(done.size(), 2u);
  // Fewer than seven records: zhang.rtf never finishes, so at least one document is still open
  // when the run is interrupted.
  ASSERT_LT(done.size(), 7u);
  EXPECT_EQ(Field(Lines(ReadFile(out("first.jsonl"))).back(), "interrupted"), "true");
  // No temporary or half file: only the finished documents' texts.
  std::set<std::string> files = TextFiles(out());
  files.erase("first.jsonl");
  // Each text file left behind belongs to a finished record, so an interrupted document leaves no
  // partial file.
  EXPECT_EQ(files.size(), done.size());

  // The never-ending document is removed so the resumed run can finish.
  fs::remove(tree_.path() / "src/zhang.rtf");
  const RunResult second = Batch({src(), "-o", out(), "--resume", "--report", "-", "-q"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  size_t skipped = 0, converted = 0;
  for (const auto& line : Lines(second.out)) {
    const std::string status = Field(line, "status");
    if (status == "skipped") {
      ++skipped;
      EXPECT_EQ(Field(line, "reason"), "converted-before");
      EXPECT_TRUE(done.count(Field(line, "source"))) << line;
    }
    if (status == "converted") ++converted;
  }
  EXPECT_EQ(skipped, done.size());
  // Six slow documents in all: those done before are skipped and the rest are converted.
  EXPECT_EQ(skipped + converted, 6u);
}

TEST_F(BatchTest, InterruptionEndsTheConvertersAndExits130) {
  tree_.Make("src/hang1.pdf");
  tree_.Make("src/hang2.docx");
  const fs::path pidFile = tree_.path() / "converter.pid";
  ::setenv("QM_FAKE_CONVERTER_PID_FILE", pidFile.c_str(), 1);
  const pid_t pid = Start({src(), "-o", out(), "-j", "2", "--report", out("r.jsonl")});
  int converter = 0;
  // Polls for up to five seconds, every 10 ms, until the file holds a positive pid.
  for (int i = 0; i < 500 && converter <= 0; ++i) {
    std::ifstream(pidFile) >> converter;
    if (converter <= 0) std::this_thread::sleep_for(10ms);
  }
  ::unsetenv("QM_FAKE_CONVERTER_PID_FILE");
  ASSERT_GT(converter, 0);
  const auto start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  const RunResult r = Finish(pid);
  // The program must end within five seconds of SIGTERM even though both converters hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.exitCode, 130);
  // Signal 0 only checks that the process exists, so a nonzero return means the converter is gone.
  EXPECT_NE(kill(converter, 0), 0) << "the converter still runs";
  const auto lines = Lines(ReadFile(out("r.jsonl")));
  // Only the summary line remains: neither hanging document got a record, yet the summary still
  // counts both.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0], "interrupted"), "true");
  EXPECT_EQ(Field(lines[0], "documents"), "2");
  EXPECT_TRUE(TextFiles(out()).empty());
}

TEST_F(BatchTest, ExitCodesAndArgumentErrors) {
  tree_.Make("src/a.rtf");
  // With one document the run exits 0. With other.rtf added, the same kind of run exits 1.
  EXPECT_EQ(Batch({src(), "-o", out(), "-q"}).exitCode, 0);
  tree_.Make("src/other.rtf");
  EXPECT_EQ(Batch({src(), "-o", out("o2"), "-q"}).exitCode, 1);
  tree_.Make("file", "x");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{src()}, "no target directory"},
      {{"-o", out()}, "no source"},
      {{src(), "-o", out(), "-j", "0"}, "-j needs a number"},
      {{src(), "-o", out(), "--shard", "4/3"}, "--shard needs I/N"},
      {{src(), "-o", out(), "--shard", "3/3"}, "--shard needs I/N"},
      {{src(), "-o", out(), "--types", "doc,xyz"}, "unknown document type 'xyz'"},
      {{src(), "-o", out(), "--timeout", "x"}, "--timeout needs"},
      {{src(), "-o", out(), "--progress-every", "0"}, "--progress-every needs"},
      {{src(), "-o", out(), "--frobnicate"}, "unknown option"},
      {{src(), "-o", (tree_.path() / "file").string()}, "/file: Not a directory"},
      {{src(), "-o", (tree_.path() / "file/sub").string()},
       "cannot create the target directory " + (tree_.path() / "file/sub").string() + ": Not a directory"},
      {{src(), "-o", out(), "--report", (tree_.path() / "no/such/dir/r").string()}, "cannot write the report"},
  };
  for (const auto& c : bad) {
    const RunResult r = Batch(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const RunResult help = Batch({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: quillmere-batch [OPTIONS] SOURCE... -o DIR\n", 0), 0u);
  // The help must mention every listed option and the Exit status section.
  for (const char* option : {"--no-recursive", "--files-from", "--types", "--tree", "--jobs", "--timeout",
                             "--resume", "--retry-failed", "--skip-existing", "--overwrite", "--dry-run", "--shard", "--report", "--quiet", "--version", "Exit status:"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // The help's first sentence names every type the run takes, and no line runs past 79 columns.
  const std::string intro = help.out.substr(0, help.out.find("\n\n"));
  // A type counts as listed when it follows "(", a space or a newline and is followed by "," or
  // ")". This keeps DOC from matching inside DOCX.
  const auto listed = [&](const std::string& name) {
    for (const char* before : {"(", " ", "\n"})
      for (const char* after : {",", ")"})
        if (intro.find(before + name + after) != std::string::npos) return true;
    return false;
  };
  for (const DocTypeRow& row : kDocTypes) {
    std::string name;
    // Each letter is shifted from 'a' to 'A', which presumes each extension in kDocTypes is
    // lowercase ASCII letters; docx gives DOCX.
    for (char16_t c : row.extension) name += char(c - u'a' + u'A');
    EXPECT_TRUE(listed(name)) << name << " in:\n" << intro;
  }
  // Measures each help line in bytes up to its newline, so every line must fit in 79 columns.
  for (size_t at = 0, next; at < help.out.size(); at = next + 1) {
    next = help.out.find('\n', at);
    if (next == std::string::npos) next = help.out.size();
    EXPECT_LE(next - at, 79u) << help.out.substr(at, next - at);
  }
  // The version line is the program name, kQuillmereVersion and a newline, nothing more.
  EXPECT_EQ(Batch({"--version"}).out, std::string("quillmere-batch ") + kQuillmereVersion + "\n");
}

TEST_F(BatchTest, SourcesFromAListOnStandardInputAndTypesAndRecursion) {
  tree_.Make("src/a.docx");
  tree_.Make("src/b.pdf");
  tree_.Make("src/sub/c.docx");
  tree_.Make("listed/new\nline.rtf");
  tree_.Make("listed/d.odt");
  // NUL ends each entry, so the newline inside the first name stays part of it.
  const std::string list = (tree_.path() / "listed/new\nline.rtf").string() + '\0' +
                           (tree_.path() / "listed/d.odt").string() + '\0';
  // --types docx and --no-recursive limit what the program takes from the src folder: b.pdf is not
  // docx and sub is not entered, so src gives only a.docx. The listed .rtf and .odt files are
  // converted anyway.
  const RunResult r = Batch({"--files-from", "-", "-0", "--types", "docx", "--no-recursive", src(), "-o", out(), "--report",
                       "-", "-q"},
                      list);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  for (const auto& [source, target] : Targets(r.out)) names.insert(fs::path(target).filename());
  // A NUL list keeps a line end inside a name; a JSON string escapes it.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "d.txt", "new\\nline.txt"}));
  EXPECT_TRUE(fs::exists(out() + "/new\nline.txt"));
}

TEST_F(BatchTest, NamesAreTheDocumentsNamesWithoutTheirExtension) {
  // Given relative to where the program starts, as a shell gives them.
  cwd_ = tree_.path() / "here";
  const struct {
    std::string given;
    std::string text;
  } cases[] = {
      {"french.rtf", "french.txt"},
      {"./also.docx", "also.txt"},
      {"dir/a.b.docx", "a.b.txt"},
      {"-dash.docx", "-dash.txt"},
      {"with space.docx", "with space.txt"},
      {"new\nline.docx", "new\nline.txt"},
      {"caf\xE9.docx", "caf\xE9.txt"},  // not UTF-8
  };
  std::string list;
  for (const auto& c : cases) {
    tree_.Make("here/" + c.given);
    // Names are joined with NUL, since one of them holds a newline.
    list += c.given + '\0';
  }
  const RunResult r = Batch({"--files-from", "-", "-0", "-o", out(), "-q"}, list);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> expected;
  for (const auto& c : cases) expected.insert(c.text);
  EXPECT_EQ(TextFiles(out()), expected);
  // Named as operands too, "--" before a name that starts with a dash.
  const RunResult operands = Batch({"-o", out("o2"), "-q", "french.rtf", "--", "-dash.docx"});
  EXPECT_EQ(operands.exitCode, 0) << operands.err;
  EXPECT_EQ(TextFiles(out("o2")), (std::set<std::string>{"french.txt", "-dash.txt"}));
}

TEST_F(BatchTest, ASourceThatCannotBeReadIsNamedAndNothingIsDone) {
  tree_.Make("src/a.docx");
  tree_.Make("locked/b.docx");
  const struct {
    std::vector<std::string> sources;
    std::string message;
  } cases[] = {
      {{"nothere.rtf"}, "quillmere-batch: cannot read 'nothere.rtf': No such file or directory\n"},
      {{src(), "nothere"}, "quillmere-batch: cannot read 'nothere': No such file or directory\n"},
      {{src() + "/a.docx/x"}, "quillmere-batch: cannot read '" + src() + "/a.docx/x': Not a directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.sources;
    args.insert(args.end(), {"-o", out(), "--report", "-"});
    const RunResult r = Batch(args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "") << "no report, no record";
    EXPECT_FALSE(fs::exists(out())) << "the target is not created";
  }
}

TEST_F(BatchTest, AMissingListEntryIsARecordAndTheRunGoesOn) {
  tree_.Make("src/a.docx");
  // A newline-separated list. gone-too has no extension, yet it still gets a source-missing
  // record.
  const std::string list = src() + "/a.docx\n" + src() + "/gone.docx\n" + src() + "/gone-too\n";
  const RunResult r = Batch({"--files-from", "-", "-o", out(), "--report", "-"}, list);
  // The missing entries make the exit status 1, while a.docx is still converted.
  EXPECT_EQ(r.exitCode, 1);
  std::map<std::string, std::string> reason;
  for (const auto& line : Lines(r.out))
    if (Field(line, "source") != "<absent>") reason[Field(line, "source")] = Field(line, "reason");
  EXPECT_EQ(reason, (std::map<std::string, std::string>{{src() + "/a.docx", "null"},
                                                        {src() + "/gone.docx", "source-missing"},
                                                        {src() + "/gone-too", "source-missing"}}));
  EXPECT_NE(r.err.find("quillmere-batch: " + src() + "/gone.docx: Source missing: no such file\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(out() + "/a.txt"));
}

// The report on standard output read by Python's json module, and a name
// that is not UTF-8 given back by os.fsencode.
TEST_F(BatchTest, ReportOnStandardOutputIsJsonLinesAloneAndKeepsNameBytes) {
  tree_.Make("src/caf\xE9 \xFF\xFE.docx");
  tree_.Make("src/caf\xC3\xA9.docx");  // the same name in UTF-8: another document
  tree_.Make("src/fail.docx");
  tree_.Make("src/tab\there.docx");
  // A converter that cannot start once printed a line on standard output.
  fs::remove(bin_ / "xto");
  tree_.Make("src/paper.pdf");
  const RunResult r = Batch({src(), "-o", out(), "--report", "-"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const fs::path report = tree_.Make("report.jsonl", r.out);
  // The script reads the report as bytes, loads every line as JSON and writes each record's
  // source, except the summary's, through os.fsencode with a NUL after it.
  const fs::path script = tree_.Make("check.py",
                                     "import json, os, sys\n"
                                     "records = [json.loads(l) for l in open(sys.argv[1], 'rb')]\n"
                                     "for r in records[:-1]:\n"
                                     "    sys.stdout.buffer.write(os.fsencode(r['source']) + b'\\0')\n");
  // python3 must be at /usr/bin. Any line that is not valid JSON makes the script fail, and the
  // assertion with it.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + report.string() + " > " +
                         (tree_.path() / "names").string())
                            .c_str()),
            0)
      << r.out;
  std::set<std::string> names;
  const std::string bytes = ReadFile(tree_.path() / "names");
  // Splits the script's output on NUL, because the names hold spaces and tabs.
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    names.insert(bytes.substr(start, end - start));
  // The sources come back byte for byte, so the two names that differ only in their bytes stay two
  // documents.
  EXPECT_EQ(names, (std::set<std::string>{src() + "/caf\xE9 \xFF\xFE.docx", src() + "/caf\xC3\xA9.docx",
                                          src() + "/fail.docx", src() + "/tab\there.docx", src() + "/paper.pdf"}));
  EXPECT_NE(r.out.find("caf\\udce9 \\udcff\\udcfe.docx"), std::string::npos) << r.out;
  // One line on standard error per failed document, then the summary.
  EXPECT_NE(r.err.find("quillmere-batch: " + src() + "/fail.docx: Password-protected: the document is encrypted\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("quillmere-batch: " + src() + "/paper.pdf: Converter missing: xto could not be started\n"),
            std::string::npos)
      << r.err;
  // Three lines: fail.docx, paper.pdf and the summary. The name with a tab converts without a
  // message.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  // -q keeps standard error silent.
  EXPECT_EQ(Batch({src(), "-o", out("quiet"), "-q"}).err, "");
}

TEST_F(BatchTest, OptionsAsPeopleWriteThem) {
  tree_.Make("src/a.pdf");
  tree_.Make("src/b.doc", "x");
  tree_.Make("src/c.rtf");
  const struct {
    std::vector<std::string> args;
    std::set<std::string> texts;
  } cases[] = {
      {{"--types", "pdf"}, {"a.txt"}},
      {{"--types", ".pdf"}, {"a.txt"}},
      {{"--types", "PDF"}, {"a.txt"}},
      {{"--types", "rtf, pdf"}, {"a.txt", "c.txt"}},
      {{"--types=.RTF,"}, {"c.txt"}},
      {{"-qj2", "--types", "rtf"}, {"c.txt"}},
      {{"-q0j", "1", "--types", "rtf"}, {}},  // -0 without --files-from
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh target folder for each case, o0, o1 and so on, so earlier outputs don't count.
    const std::string target = out("o" + std::to_string(n++));
    std::vector<std::string> args{src(), "-o", target, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Batch(args);
    if (c.texts.empty()) {
      EXPECT_EQ(r.exitCode, 2) << c.args[0];
      EXPECT_NE(r.err.find("-0 goes with --files-from"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << c.args[0] << r.err;
    EXPECT_EQ(TextFiles(target), c.texts) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST_F(BatchTest, DryRunListsSourceAndTargetAndConvertsNothing) {
  tree_.Make("src/a/x.rtf");
  tree_.Make("src/b/x.rtf");
  const RunResult r = Batch({src(), "-o", out(), "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Each dry-run line is "source -> target", and the names get suffixes just as in a real run. No
  // target folder is created.
  EXPECT_EQ(r.out, src() + "/a/x.rtf -> " + out() + "/x.txt\n" + src() + "/b/x.rtf -> " + out() + "/x (2).txt\n");
  EXPECT_FALSE(fs::exists(out()));
  // After a run, a resume would leave both out.
  ASSERT_EQ(Batch({src(), "-o", out(), "-q"}).exitCode, 0);
  // -n is the short form of --dry-run. With --resume each line ends in "(done)", because the run
  // before wrote both texts.
  EXPECT_EQ(Batch({src(), "-o", out(), "-n", "--resume"}).out,
            src() + "/a/x.rtf -> " + out() + "/x.txt (done)\n" + src() + "/b/x.rtf -> " + out() + "/x (2).txt (done)\n");
  // Paths sort as their text always sorted, not by their bytes: U+1F600 comes
  // before U+E000 (a surrogate pair before it), so its x keeps "x.txt".
  const std::string other = (tree_.path() / "other").string();
  tree_.Make("other/\xEE\x80\x80/x.rtf");
  tree_.Make("other/\xF0\x9F\x98\x80/x.rtf");
  EXPECT_EQ(Batch({other, "-o", out("o2"), "-n"}).out,
            other + "/\xF0\x9F\x98\x80/x.rtf -> " + out("o2") + "/x.txt\n" + other + "/\xEE\x80\x80/x.rtf -> " +
                out("o2") + "/x (2).txt\n");
}

// Resumes after changes to the tree: every document keeps the name the first
// run gave it, a new one never takes an old one's name, exactly the documents
// not converted before are converted, and known failures stay failed.
TEST_F(BatchTest, ResumeConvertsExactlyWhatWasNotConvertedAndKeepsEveryName) {
  using Names = std::map<std::string, std::string>;  // source name in src -> text file name
  auto names = [&](const std::string& report) {
    Names n;
    // Keys records by the source's path below src: the prefix and its slash are cut.
    for (const auto& [source, target] : Targets(report)) n[source.substr(src().size() + 1)] = fs::path(target).filename();
    return n;
  };
  auto statuses = [&](const std::string& report) {
    std::map<std::string, std::string> n;
    for (const auto& line : Lines(report))
      if (Field(line, "source") != "<absent>")
        n[Field(line, "source").substr(src().size() + 1)] = Field(line, "status") + "/" + Field(line, "reason");
    return n;
  };
  tree_.Make("src/b/x.rtf");
  tree_.Make("src/c/x.rtf");
  tree_.Make("src/fail.docx");
  const RunResult first = Batch({src(), "-o", out(), "--report", "-", "-q"});
  ASSERT_EQ(first.exitCode, 1) << first.err;
  // b and c collide, so c, which sorts later, takes "x (2)". The failed document still has a
  // target name.
  EXPECT_EQ(names(first.out), (Names{{"b/x.rtf", "x.txt"}, {"c/x.rtf", "x (2).txt"}, {"fail.docx", "fail.txt"}}));

  const struct {
    const char* change;
    std::function<void()> act;
    std::vector<std::string> extra;  // options besides --resume
    Names names;
    std::map<std::string, std::string> statuses;
  } steps[] = {
      {"a colliding document added before the others",
       [&] { tree_.Make("src/a/x.rtf"); },
       {},
       {{"a/x.rtf", "x (3).txt"}, {"b/x.rtf", "x.txt"}, {"c/x.rtf", "x (2).txt"}, {"fail.docx", "fail.txt"}},
       {{"a/x.rtf", "converted/null"},
        {"b/x.rtf", "skipped/converted-before"},
        {"c/x.rtf", "skipped/converted-before"},
        {"fail.docx", "skipped/failed-before"}}},
      {"the first of them removed, and another added",
       [&] {
         fs::remove(tree_.path() / "src/b/x.rtf");
         // d/x.rtf gets (4), not the plain name that b/x.rtf's removal left unused.
         tree_.Make("src/d/x.rtf");
       },
       {},
       {{"a/x.rtf", "x (3).txt"}, {"c/x.rtf", "x (2).txt"}, {"d/x.rtf", "x (4).txt"}, {"fail.docx", "fail.txt"}},
       {{"a/x.rtf", "skipped/converted-before"},
        {"c/x.rtf", "skipped/converted-before"},
        {"d/x.rtf", "converted/null"},
        {"fail.docx", "skipped/failed-before"}}},
      {"a converted document changed, a text file deleted, failures retried",
       [&] {
         // The pause makes the changed document's modification time differ from the recorded one.
         std::this_thread::sleep_for(10ms);
         tree_.Make("src/a/x.rtf", "changed");
         // c's text is deleted, so c is converted again under its old name.
         fs::remove(out() + "/x (2).txt");
       },
       {"--retry-failed"},
       {{"a/x.rtf", "x (3).txt"}, {"c/x.rtf", "x (2).txt"}, {"d/x.rtf", "x (4).txt"}, {"fail.docx", "fail.txt"}},
       {{"a/x.rtf", "converted/null"},
        {"c/x.rtf", "converted/null"},
        {"d/x.rtf", "skipped/converted-before"},
        {"fail.docx", "failed/password-protected"}}},
  };
  for (const auto& step : steps) {
    // act changes the tree or the target folder before the run.
    step.act();
    std::vector<std::string> args{src(), "-o", out(), "--resume", "--report", "-", "-q"};
    args.insert(args.end(), step.extra.begin(), step.extra.end());
    const RunResult r = Batch(args);
    EXPECT_EQ(names(r.out), step.names) << step.change;
    EXPECT_EQ(statuses(r.out), step.statuses) << step.change;
  }
  // The text of b/x.rtf is still x.txt, never handed to another document.
  EXPECT_EQ(ReadFile(out() + "/x.txt"), "text of x.rtf\r\n");
  // A run without --resume converts everything again, under the same names.
  const RunResult again = Batch({src(), "-o", out(), "--report", "-", "-q"});
  // Without --resume everything is converted again, yet every name stays as the earlier runs gave
  // it.
  EXPECT_EQ(names(again.out),
            (Names{{"a/x.rtf", "x (3).txt"}, {"c/x.rtf", "x (2).txt"}, {"d/x.rtf", "x (4).txt"}, {"fail.docx", "fail.txt"}}));
}

TEST_F(BatchTest, CountsAfterAnInterruptionAgreeWithTheReport) {
  for (int i = 0; i < 8; ++i) tree_.Make("src/slow" + std::to_string(i) + ".rtf");
  // zz-hang.pdf sorts last and, as the test expects, never finishes.
  tree_.Make("src/zz-hang.pdf");
  const pid_t pid = Start({src(), "-o", out(), "-j", "2", "--report", out("r.jsonl")});
  // Polls for up to six seconds until the report holds three lines.
  for (int i = 0; i < 300 && Lines(ReadFile(out("r.jsonl"))).size() < 3; ++i) std::this_thread::sleep_for(20ms);
  kill(pid, SIGINT);
  const RunResult r = Finish(pid);
  ASSERT_EQ(r.exitCode, 130);
  const auto lines = Lines(ReadFile(out("r.jsonl")));
  // The last line is the summary, so every other line is one record.
  const size_t records = lines.size() - 1;
  // Every record is a conversion: the hanging document, interrupted, gets no record, yet the
  // summary still counts all nine documents.
  EXPECT_EQ(Field(lines.back(), "converted"), std::to_string(records));
  EXPECT_EQ(Field(lines.back(), "documents"), "9");
  // Example: two records give "interrupted after 2 of 9: 2 documents: 2 converted", and one record
  // gives "1 document".
  const std::string expected = "interrupted after " + std::to_string(records) + " of 9: " + std::to_string(records) +
                               " document" + (records == 1 ? "" : "s") + ": " + std::to_string(records) + " converted";
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_EQ(TextFiles(out()).size(), records);
}

}  // namespace

TEST_F(BatchTest, WorkersConvertAsTheConvertersDoAndKeepEachReason) {
  tree_.Make("src/page.html", "<html><body><p>Hello</p><p>caf\xC3\xA9</p></body></html>");
  fs::copy_file(fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf/hello.pdf", tree_.path() / "src/hello.pdf");
  fs::copy_file(fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf/password.pdf", tree_.path() / "src/locked.pdf");
  tree_.Make("src/broken.docx", "not a package");
  // Worker isolation with a 1G memory limit on real fixtures: HTML, a plain PDF, a
  // password-protected PDF and a file that is not a package.
  const RunResult r = Finish(Start({src(), "-o", out(), "--report", "-", "-j", "2", "--memory-limit", "1G"}, "", "worker"));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::map<std::string, std::string> line;
  for (const auto& l : Lines(r.out))
    if (Field(l, "source") != "<absent>") line[fs::path(Field(l, "source")).filename()] = l;
  const struct {
    const char* name;
    const char* status;
    const char* reason;
  } expected[] = {
      {"page.html", "converted", "null"},
      {"hello.pdf", "converted", "null"},
      {"locked.pdf", "failed", "password-protected"},
      {"broken.docx", "failed", "damaged"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(Field(line[e.name], "status"), e.status) << e.name;
    EXPECT_EQ(Field(line[e.name], "reason"), e.reason) << e.name;
  }
  // The worker's text joins paragraphs with "\r\n" and has no line end after the last one, unlike
  // the process converters' texts above.
  EXPECT_EQ(ReadFile(out() + "/page.txt"), "Hello\r\ncaf\xC3\xA9");
  EXPECT_EQ(ReadFile(out() + "/hello.txt"),
            ReadFile(fs::path(QM_SOURCE_DIR) / "tests/converters/xto/golden/hello.txt"));
}

// Markdown and JSON come from the workers, named NAME.md and NAME.json; each
// format keeps its own manifest, so a run of one never skips the other's.
TEST_F(BatchTest, FormatsWriteTheirOwnTargetsAndResumeApart) {
  // One HTML page and one PDF, converted once in each of three formats into the same folder.
  tree_.Make("src/page.html", "<html><body><p>Hello *you*</p></body></html>");
  fs::copy_file(fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf/hello.pdf", tree_.path() / "src/hello.pdf");
  for (const char* format : {"markdown", "json", "text"}) {
    const RunResult r = Finish(Start({src(), "-o", out(), "--format", format, "--report", "-"}, "", "worker"));
    EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
    for (const auto& line : Lines(r.out))
      if (Field(line, "source") != "<absent>") EXPECT_EQ(Field(line, "status"), "converted") << line;
  }
  EXPECT_EQ(TextFiles(out()), (std::set<std::string>{"hello.json", "hello.md", "hello.txt", "page.json", "page.md",
                                                     "page.txt"}));
  const std::string markdown = ReadFile(out() + "/page.md");
  // Markdown opens with front matter giving the source's name and type.
  EXPECT_TRUE(markdown.starts_with("---\nsource: \"page.html\"\ntype: \"html\"\n---\n\n")) << markdown;
  // Markdown's special characters in the text are escaped.
  EXPECT_NE(markdown.find("Hello \\*you\\*"), std::string::npos) << markdown;
  const std::string json = ReadFile(out() + "/hello.json");
  EXPECT_TRUE(json.starts_with("{\"source\":\"hello.pdf\",\"type\":\"pdf\",")) << json;
  EXPECT_TRUE(json.ends_with(",\"status\":\"converted\",\"reason\":null,\"hresult\":\"0x00000000\"}\n")) << json;

  // Resumed, Markdown skips what it converted; the text files' manifest is its own.
  const RunResult again = Finish(Start({src(), "-o", out(), "--format", "markdown", "--resume", "--report", "-"}, "", "worker"));
  for (const auto& line : Lines(again.out))
    if (Field(line, "source") != "<absent>") EXPECT_EQ(Field(line, "reason"), "converted-before") << line;
  EXPECT_TRUE(fs::is_directory(out() + "/.quillmere/markdown"));
  EXPECT_TRUE(fs::is_directory(out() + "/.quillmere/json"));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--format", "html"}, {"--format", ""}, {"--format", "markdown", "--isolation", "process"}}) {
    std::vector<std::string> all{src(), "-o", out("refused")};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = Finish(Start(all, "", "worker"));
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
  }
}

TEST_F(BatchTest, RefusesBadWorkerOptions) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--memory-limit", "1K"}, {"--memory-limit", "lots"}, {"--memory-limit", ""}, {"--isolation", "thread"}}) {
    std::vector<std::string> all{src(), "-o", out()};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = Batch(all);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
  }
}

// A person's own file in the target is never replaced unless they say so,
// whatever else the command asks; once replaced on request it is ours.
TEST_F(BatchTest, APersonsFileInTheTargetSurvivesUnlessOverwriteIsGiven) {
  tree_.Make("src/notes.docx");
  tree_.Make("src/plan.docx");
  tree_.Make("out/notes.txt", "mine");
  const struct {
    std::vector<std::string> options;
    int exitCode;
    std::string notesAfter;
    std::string reason;  // notes.docx's in the report
  } runs[] = {
      {{}, 1, "mine", "target-exists"},
      {{"--resume"}, 1, "mine", "target-exists"},
      {{"--skip-existing"}, 1, "mine", "target-exists"},
      {{"--dry-run"}, 0, "mine", ""},
      {{"--overwrite"}, 0, "text of notes.docx\r\n", "null"},
      // Written by Quillmere now: a later run replaces it without being told.
      {{}, 0, "text of notes.docx\r\n", "null"},
  };
  for (const auto& run : runs) {
    std::vector<std::string> args{src(), "-o", out(), "--report", "-"};
    args.insert(args.end(), run.options.begin(), run.options.end());
    const RunResult r = Batch(args);
    EXPECT_EQ(r.exitCode, run.exitCode) << r.err;
    EXPECT_EQ(ReadFile(out() + "/notes.txt"), run.notesAfter);
    EXPECT_TRUE(fs::exists(out() + "/plan.txt"));
    if (run.reason.empty()) {
      EXPECT_NE(r.out.find("notes.docx -> " + out() + "/notes.txt (kept: not written by Quillmere)\n"),
                std::string::npos)
          << r.out;
      continue;
    }
    std::map<std::string, std::string> reasons;
    for (const auto& line : Lines(r.out))
      if (Field(line, "source") != "<absent>") reasons[Field(line, "source")] = Field(line, "reason");
    EXPECT_EQ(reasons[src() + "/notes.docx"], run.reason) << r.out;
    if (run.reason == "target-exists") {
      EXPECT_NE(r.err.find(out() + "/notes.txt: Skipped: a text file of this name, not written by Quillmere, was "
                               "kept; --overwrite replaces it"),
                std::string::npos)
          << r.err;
    }
  }
}

// --skip-existing skips by age alone: a text not older than its document
// stays, an older one is written again.
TEST_F(BatchTest, SkipExistingSkipsATextNotOlderThanItsDocument) {
  const fs::path fresh = tree_.Make("src/fresh.rtf");
  const fs::path stale = tree_.Make("src/stale.rtf");
  ASSERT_EQ(Batch({src(), "-o", out(), "-q"}).exitCode, 0);
  tree_.Make("out/fresh.txt", "edited after the run");
  // Times are set explicitly, an hour apart, so the comparison doesn't depend on how coarse the
  // file system's timestamps are.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(out() + "/fresh.txt", now);
  fs::last_write_time(fresh, now - std::chrono::hours(1));
  fs::last_write_time(out() + "/stale.txt", now - std::chrono::hours(1));
  fs::last_write_time(stale, now);
  const RunResult r = Batch({src(), "-o", out(), "--skip-existing", "--report", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> reasons;
  for (const auto& line : Lines(r.out))
    if (Field(line, "source") != "<absent>") reasons[Field(line, "source")] = Field(line, "reason");
  // fresh's text is newer than its document, so it is kept as target-newer even though its content
  // was edited. stale's text is older, so it is converted again.
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{{fresh.string(), "target-newer"}, {stale.string(), "null"}}));
  EXPECT_EQ(ReadFile(out() + "/fresh.txt"), "edited after the run");
  EXPECT_EQ(ReadFile(out() + "/stale.txt"), "text of stale.rtf\r\n");
}

// The workers give the same reasons as the per-document converters, with the
// system's words for the cause.
TEST_F(BatchTest, AMissingOrUnreadableSourceSaysWhyInBothIsolations) {
  tree_.Make("src/a.docx");
  // A link to itself: no permission bits to take away from root, and a cause of its own.
  const fs::path loop = tree_.path() / "src/loop.docx";
  // A link that points to itself gives the loop error on open.
  fs::create_symlink(loop, loop);
  const std::string list = src() + "/gone.docx\n" + loop.string() + "\n";
  // The same list runs under both isolations, each into a target folder of its own.
  for (const std::string isolation : {"process", "worker"}) {
    const RunResult r = Finish(Start({"--files-from", "-", "-o", out(isolation), "--report", "-"}, list, isolation));
    EXPECT_EQ(r.exitCode, 1) << isolation;
    std::map<std::string, std::string> reason, message;
    for (const auto& line : Lines(r.out)) {
      if (Field(line, "source") == "<absent>") continue;
      reason[Field(line, "source")] = Field(line, "reason");
      message[Field(line, "source")] = Field(line, "message");
    }
    EXPECT_EQ(reason[src() + "/gone.docx"], "source-missing") << isolation;
    EXPECT_EQ(reason[loop.string()], "source-unreadable") << isolation;
    // The message ends with the system's text for the error, in parentheses.
    EXPECT_EQ(message[loop.string()],
              "Source unreadable: the document cannot be read (Too many levels of symbolic links)")
        << isolation;
  }
}

// The reason words of the report, as --help, the README and the engine's
// table give them, are one list.
TEST_F(BatchTest, HelpReadmeAndEngineNameTheSameReasons) {
  std::set<std::string> engine;
  // Collects the word of each reason from 1 through kLastReason.
  for (int r = 1; r <= int(kLastReason); ++r) engine.insert(std::string(ReasonWord(Reason(r))));
  // The quoted words between `from` and the next `to`.
  const auto quoted = [](const std::string& text, const std::string& from, const std::string& to, char quote) {
    std::set<std::string> words;
    const size_t start = text.find(from);
    if (start == std::string::npos) return words;
    const size_t end = text.find(to, start + from.size());
    for (size_t at = text.find(quote, start + from.size()); at < end;) {
      const size_t close = text.find(quote, at + 1);
      if (close == std::string::npos || close > end) break;
      words.insert(text.substr(at + 1, close - at - 1));
      at = text.find(quote, close + 1);
    }
    return words;
  };
  const std::string help = Batch({"--help"}).out;
  // The help's list starts at "reason" (null, with its break before "or one of", and runs to the
  // next ")".
  EXPECT_EQ(quoted(help, "\"reason\" (null,\n  or one of", ")", '"'), engine) << help;
  const std::string readme = ReadFile(fs::path(QM_SOURCE_DIR) / "README.md");
  // The README writes the words in backquotes after `reason` (null.
  std::set<std::string> documented = quoted(readme, "`reason` (null,", ")", '`');
  EXPECT_EQ(documented, engine);
}
