// xto, tco and loaddoc as programs, writing into every kind of target: a
// device stays a device, a link keeps its place, a read-only file and a
// directory are refused (exit 2), and no temporary file is left anywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/core/process.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/platform/core/target_kinds.h"

namespace fs = std::filesystem;

namespace {
// Every program run in this file goes through RunProgram, so this limit applies to each
// conversion, including the shell-wrapped ones.
constexpr std::chrono::seconds kTimeLimit{60};
constexpr int kExitOk = 0;
// The status every unwritable target kind must give in EveryKindOfTarget, and the status
// FullDiskKeepsTheOldTarget requires when the file size limit cuts the write short.
constexpr int kExitCannotWrite = 2;

// One row per converter under test: its name is used for the skip check, the test-name suffix and
// PrintTo, and the other members say how to call it and what to feed it.
struct Program {
  const char* name;
  // The command line for a source and a target.
  std::vector<std::string> (*argv)(const std::string& source, const std::string& target);
  // The file name the source is written under in sourceDir_; the extension differs per program
  // (.docx, .pdf, .html).
  const char* sourceName;
  // Called once per SetUp to produce the bytes written to sourceName.
  std::string (*sourceBytes)();
};

// gtest prints parameters with PrintTo when one exists, so failures show the program's name
// instead of the struct's raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// SetUp and the damaged-document test both check this path for existence, so a program that was
// not built is skipped rather than failed.
std::string Bin(const char* name) { return std::string(QM_BIN_DIR) + "/" + name; }

// 20000 characters make each program's text well past the 4096 bytes FullDiskKeepsTheOldTarget
// needs before it runs at all.
std::string LongText() { return std::string(20000, 'w'); }

// In each argv lambda the source and target come last; tco also takes the mode "docx" first. xto
// alone reads its source from a fixture file instead of building it.
const Program kPrograms[] = {
    {"tco", [](const std::string& s, const std::string& t) { return std::vector<std::string>{Bin("tco"), "docx", s, t}; },
     "doc.docx", [] { return BuildDocx("<w:p><w:r><w:t>Hello " + LongText() + "</w:t></w:r></w:p>"); }},
    {"xto", [](const std::string& s, const std::string& t) { return std::vector<std::string>{Bin("xto"), s, t}; },
     "doc.pdf",
     [] {
       // Read whole and in binary, so the PDF bytes reach the source file unchanged.
       std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/fixtures/pdf/hello.pdf", std::ios::binary);
       return std::string(std::istreambuf_iterator<char>(in), {});
     }},
    {"loaddoc", [](const std::string& s, const std::string& t) { return std::vector<std::string>{Bin("loaddoc"), s, t}; },
     "page.html", [] { return "<html><body><p>Hello " + LongText() + "</p></body></html>"; }},
};

ProcessResult RunProgram(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.timeLimit = kTimeLimit;
  return RunHiddenProcessArgv(argv, options);
}

// Single quotes make /bin/sh treat each path or argument as one word, even with spaces or shell
// characters in it.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class ConverterTargets : public ::testing::TestWithParam<Program> {
 protected:
  // The source is converted once into reference.txt, which must exit 0 and give non-empty text;
  // expected_ then holds the exact bytes every writable target kind must end up with.
  void SetUp() override {
    // The skip comes first, so nothing is written for a program that was not built.
    if (!fs::exists(Bin(GetParam().name))) GTEST_SKIP() << GetParam().name << " is not built";
    const Program& program = GetParam();
    source_ = sourceDir_.Native(program.sourceName);
    std::ofstream(source_, std::ios::binary) << program.sourceBytes();
    const std::string reference = sourceDir_.Native("reference.txt");
    const ProcessResult r = RunProgram(program.argv(source_, reference));
    ASSERT_TRUE(r.exited && r.exitStatus == kExitOk) << r.exitStatus;
    expected_ = ReadFileBytes(reference);
    ASSERT_FALSE(expected_.empty());
  }

  // Used here only as a scratch directory: Native(name) gives a path inside it for the source, the
  // reference and piped output.
  TargetKindDir sourceDir_;
  std::string source_;
  std::string expected_;
};

// Each kind gets a fresh directory. Make may refuse a kind and give a reason, which is printed,
// and the loop moves on.
TEST_P(ConverterTargets, EveryKindOfTarget) {
  for (const TargetKindCase& kind : AllTargetKinds()) {
    SCOPED_TRACE(kind.name);
    TargetKindDir dir;
    std::string skip;
    if (!dir.Make(kind.kind, &skip)) {
      std::cout << "[  SKIPPED ] " << kind.name << ": " << skip << "\n";
      continue;
    }
    // The reader is set up before the program runs and asked for Received() after it, so what the
    // target delivered during the run can be checked.
    FifoReader reader(dir, kind.kind);
    const ProcessResult r = RunProgram(GetParam().argv(source_, dir.Target()));
    ASSERT_TRUE(r.exited);
    // Writable kinds must exit 0; every other kind must give 2.
    EXPECT_EQ(r.exitStatus, kind.writable ? kExitOk : kExitCannotWrite);
    // The check is given whether the run succeeded, what the reader received, and the reference
    // text to compare against.
    dir.ExpectAfter(kind.kind, r.exitStatus == kExitOk, reader.Received(), expected_);
  }
}

// /dev/stdout as the target: the text goes down the pipe, nothing is renamed.
TEST_P(ConverterTargets, StandardOutputAsTarget) {
  const std::string piped = sourceDir_.Native("piped.txt");
  std::vector<std::string> argv = GetParam().argv(source_, "/dev/stdout");
  std::string line;
  // Each word is quoted and followed by a space, so the pipe can be appended directly.
  for (const std::string& word : argv) line += Quoted(word) + " ";
  // The text reaches piped.txt only through cat, so for the program /dev/stdout is the pipe, not a
  // file it could rename over.
  const ProcessResult r = RunProgram({"/bin/sh", "-c", line + "| cat > " + Quoted(piped)});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(piped), expected_);
}

// A disk that fills part-way (a file size limit): exit 2, the old target as
// it was, and no temporary file.
TEST_P(ConverterTargets, FullDiskKeepsTheOldTarget) {
  // With a file size limit of two blocks the write can only be cut short if the text is larger;
  // 4096 bytes exceeds two blocks of either common block size.
  if (expected_.size() < 4096) GTEST_SKIP() << "the text is too short to pass the limit";
  TargetKindDir dir;
  // A regular target must always be makeable, so no skip reason is taken; it holds kOldContent,
  // which is checked afterwards.
  ASSERT_TRUE(dir.Make(TargetKind::Regular, nullptr));
  // exec replaces the shell with the program, so the limit applies to it and r carries the
  // program's own exit status.
  std::string line = "ulimit -f 2; exec";
  for (const std::string& word : GetParam().argv(source_, dir.Target())) line += " " + Quoted(word);
  const ProcessResult r = RunProgram({"/bin/sh", "-c", line});
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process; the test requires a
  // normal exit, and prints the signal when there is none.
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exitStatus, kExitCannotWrite);
  EXPECT_EQ(ReadFileBytes(dir.Target()), kOldContent);
  // Only the target itself may remain, so any temporary file written before the limit hit must be
  // gone.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.txt"});
}

// One rule for damage in both programs that read DOCX: the text before the
// damage is written (exit 4); nothing readable writes nothing (exit 1) and
// leaves an existing target as it was.
TEST(DamagedDocuments, PartialTextIsWrittenAndNothingReadWritesNothing) {
  constexpr int kExitNothingRead = 1;
  constexpr int kExitPartial = 4;
  TargetKindDir dir;
  const std::string damaged = dir.Native("damaged.docx");
  // The second paragraph closes w:r without closing w:t, so the XML breaks after "before" and only
  // that text is readable.
  std::ofstream(damaged, std::ios::binary)
      << BuildDocx("<w:p><w:r><w:t>before</w:t></w:r></w:p><w:p><w:r><w:t>after</w:r>");
  const std::string unreadable = dir.Native("unreadable.docx");
  // Bytes that are no ZIP package at all, so nothing can be read.
  std::ofstream(unreadable, std::ios::binary) << "just some bytes";
  const std::string target = dir.Native("out.txt");
  for (const char* program : {"tco", "loaddoc"}) {
    SCOPED_TRACE(program);
    // A program that was not built is passed over; the other one is still tested.
    if (!fs::exists(Bin(program))) continue;
    const auto argv = [&](const std::string& source) {
      return std::string(program) == "tco" ? std::vector<std::string>{Bin("tco"), "docx", source, target}
                                           : std::vector<std::string>{Bin("loaddoc"), source, target};
    };
    // Each program starts with the old content, so the partial run must really replace the target.
    std::ofstream(target, std::ios::binary) << kOldContent;
    ProcessResult r = RunProgram(argv(damaged));
    EXPECT_EQ(r.exitStatus, kExitPartial);
    EXPECT_NE(ReadFileBytes(target).find("before"), std::string::npos);
    // Re-seeded before the unreadable run, so an unchanged target proves nothing was written.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << kOldContent;
    r = RunProgram(argv(unreadable));
    EXPECT_EQ(r.exitStatus, kExitNothingRead);
    EXPECT_EQ(ReadFileBytes(target), kOldContent);
    // The directory holds exactly these three names, so neither run left a temporary file.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"damaged.docx", "out.txt", "unreadable.docx"}));
  }
}

// The name generator turns each row into a test-name suffix such as EveryKindOfTarget/tco.
INSTANTIATE_TEST_SUITE_P(Programs, ConverterTargets, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
