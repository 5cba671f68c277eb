// Documents through real quillmere-worker processes: the bytes they give
// (against the converters' goldens and the per-document converters), the
// sandbox's walls, and bad documents in the middle of a run.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/core/ocr_options.h"
#include "platform/sandbox/sandbox.h"
#include "program/engine/job.h"
#include "program/engine/worker_process.h"
#include "tests/program/engine/engine_test_support.h"

namespace {

const fs::path kPdfFixtures = fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf";
const fs::path kXtoGolden = fs::path(QM_SOURCE_DIR) / "tests/converters/xto/golden";
const fs::path kTcoGolden = fs::path(QM_SOURCE_DIR) / "tests/converters/tco/golden";

#if defined(__SANITIZE_ADDRESS__)
// An address-sanitized worker cannot live under an address-space limit.
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif

ConvertSettings Shipped() {
  ConvertSettings settings;
  settings.converterDirectory = QM_BIN_DIR;
  return settings;
}

ConvertSettings TestWorker() {
  ConvertSettings settings = Shipped();
  settings.workerProgram = QM_TEST_WORKER;
  return settings;
}

DocumentResult ConvertFile(WorkerProcess& worker, const fs::path& source, const fs::path& target) {
  return ConvertInWorker(worker, Native(source), Native(target));
}

TEST(Worker, WritesTheConvertersBytes) {
  TempDir tree;
  WorkerProcess worker(Shipped());
  // xto's goldens with xto's default options, as the engine asks for them.
  const std::pair<const char*, const char*> pdfs[] = {
      {"hello.pdf", "hello.txt"},
      {"two_pages.pdf", "two_pages.txt"},
      {"unicode.pdf", "unicode.txt"},
      {"blank_middle.pdf", "blank_middle.txt"},
      {"open_encrypted.pdf", "two_pages.txt"},
  };
  for (const auto& [pdf, golden] : pdfs) {
    const fs::path target = tree.path() / (std::string(pdf) + ".txt");
    const DocumentResult result = ConvertFile(worker, kPdfFixtures / pdf, target);
    EXPECT_EQ(result.outcome, (Outcome{Status::Converted, Reason::None})) << pdf;
    EXPECT_EQ(ReadFile(target), ReadFile(kXtoGolden / golden)) << pdf;
  }
  // One worker served them all.
  EXPECT_GT(worker.Pid(), 0);

  const fs::path corpus = QM_CORPUS_DIR;
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  const std::pair<const char*, const char*> packages[] = {
      {"docx/pandoc_tables.docx", "pandoc_tables.docx.txt"},
      {"odt/tika_testFooter.odt", "tika_testFooter.odt.txt"},
      {"pptx/tika_testPPT_various.pptx", "tika_testPPT_various.pptx.txt"},
      {"rtf/striprtf_french.rtf", "striprtf_french.rtf.txt"},
  };
  for (const auto& [document, golden] : packages) {
    const fs::path target = tree.path() / (fs::path(document).filename().string() + ".txt");
    const DocumentResult result = ConvertFile(worker, corpus / document, target);
    EXPECT_EQ(result.outcome, (Outcome{Status::Converted, Reason::None})) << document;
    EXPECT_EQ(ReadFile(target), ReadFile(kTcoGolden / golden)) << document;
  }
}

TEST(Worker, FailuresKeepTheirReasonsAndTheWorker) {
  TempDir tree;
  WorkerProcess worker(Shipped());
  const struct {
    fs::path source;
    Outcome outcome;
  } cases[] = {
      {kPdfFixtures / "password.pdf", {Status::Failed, Reason::PasswordProtected}},
      {kPdfFixtures / "no_copy.pdf", {Status::Failed, Reason::PasswordProtected}},
      {tree.Make("not-a.pdf", "plain words"), {Status::Failed, Reason::Damaged}},
      {tree.Make("empty.docx", ""), {Status::Failed, Reason::Damaged}},
      {tree.path() / "missing.doc", {Status::Failed, Reason::SourceMissing}},  // as the converters say
      {tree.path(), {Status::Failed, Reason::UnsupportedType}},
  };
  for (const auto& c : cases) {
    const fs::path target = tree.path() / "out.txt";
    const DocumentResult result = ConvertFile(worker, c.source, target);
    EXPECT_EQ(result.outcome, c.outcome) << c.source;
    EXPECT_FALSE(fs::exists(target)) << c.source;
  }
  const pid_t pid = worker.Pid();
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ConvertFile(worker, kPdfFixtures / "hello.pdf", tree.path() / "hello.txt").outcome.status,
            Status::Converted);
  EXPECT_EQ(worker.Pid(), pid) << "a refused document cost the worker";

  ConvertSettings missing = Shipped();
  missing.workerProgram = Native(tree.path() / "no-such-worker");
  WorkerProcess none(missing);
  EXPECT_EQ(ConvertFile(none, kPdfFixtures / "hello.pdf", tree.path() / "x.txt").outcome,
            (Outcome{Status::Failed, Reason::ConverterMissing}));
}

// The test worker tries to open /etc/passwd, connect to 127.0.0.1, exec
// /bin/true and fork, and writes what became of each.
std::map<std::string, std::string> Probe(bool sandbox) {
  TempDir tree;
  ConvertSettings settings = TestWorker();
  settings.sandbox = sandbox;
  WorkerProcess worker(settings);
  const fs::path target = tree.path() / "probe.txt";
  const DocumentResult result = ConvertFile(worker, tree.Make("probe.doc", "QM-WORKER-TEST:probe\n"), target);
  EXPECT_EQ(result.outcome.status, Status::Converted) << U8(result.Text());
  std::map<std::string, std::string> answers;
  std::istringstream lines(ReadFile(target));
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) answers[line.substr(0, colon)] = line.substr(colon + 2, 7);
  }
  return answers;
}

TEST(Worker, SandboxRefusesFilesNetworkAndProcesses) {
  const auto locked = Probe(true);
  EXPECT_EQ(locked.at("connect 127.0.0.1"), "refused");
  EXPECT_EQ(locked.at("exec /bin/true"), "refused");
  EXPECT_EQ(locked.at("fork"), "refused");
  if (LandlockAbiVersion() > 0)
    EXPECT_EQ(locked.at("open /etc/passwd"), "refused");
  else
    std::cerr << "no Landlock in this kernel: the file wall is not tested\n";
  // Without the sandbox the same requests get through, so the refusals above
  // are the sandbox's doing.
  const auto open = Probe(false);
  EXPECT_EQ(open.at("open /etc/passwd"), "allowed");
  EXPECT_EQ(open.at("connect 127.0.0.1"), "allowed");
}

// A scan is read by OCR inside the sandbox (the language data is the one
// more thing it may read), the report says so, and the walls still stand
// for the same worker afterwards; with OCR off the scan fails as such.
TEST(Worker, ReadsScansInsideTheSandbox) {
  const fs::path scan = fs::path(QM_SCAN_DIR) / "scan.pdf";
  if (!fs::exists(scan)) GTEST_SKIP() << "no scan fixtures (needs ImageMagick)";
  if (!OcrLanguageInstalled("eng")) GTEST_SKIP() << "no OCR language data";
  TempDir tree;
  ConvertSettings settings = TestWorker();
  settings.ocr = {OcrMode::Auto, "eng"};
  WorkerProcess worker(settings);
  const fs::path target = tree.path() / "scan.txt";
  const DocumentResult read = ConvertFile(worker, scan, target);
  EXPECT_EQ(read.outcome, (Outcome{Status::Converted, Reason::None})) << U8(read.Text());
  EXPECT_NE(ReadFile(target).find("quick brown fox"), std::string::npos);
  EXPECT_EQ(read.ocrPages, 1u);
  EXPECT_GE(read.ocrConfidence, 50);

  const DocumentResult probe =
      ConvertFile(worker, tree.Make("probe.doc", "QM-WORKER-TEST:probe\n"), tree.path() / "p.txt");
  EXPECT_EQ(probe.outcome.status, Status::Converted);
  const std::string walls = ReadFile(tree.path() / "p.txt");
  if (LandlockAbiVersion() > 0) {
    EXPECT_NE(walls.find("open /etc/passwd: refused"), std::string::npos) << walls;
  }
  EXPECT_NE(walls.find("connect 127.0.0.1: refused"), std::string::npos) << walls;

  settings.ocr.mode = OcrMode::Off;
  WorkerProcess off(settings);
  const fs::path unread = tree.path() / "unread.txt";
  const DocumentResult left = ConvertFile(off, scan, unread);
  EXPECT_EQ(left.outcome, (Outcome{Status::Failed, Reason::NoTextLayer}));
  EXPECT_EQ(left.ocrUnreadPages, 1u);
  EXPECT_FALSE(fs::exists(unread));
}

// A worker is replaced after every 1,000 documents, so a slow leak in a filter
// stays bounded: the test worker says how many documents its process has
// been handed, and the count starts again at 1 on document 1,001 and 2,001,
// in a new process, the old one gone.
TEST(Worker, IsReplacedAfterEveryThousandDocuments) {
  ASSERT_EQ(kMaxDocumentsPerWorker, 1000u);
  TempDir tree;
  const fs::path source = tree.Make("served.doc", "QM-WORKER-TEST:served\n");
  const fs::path page = tree.Make("page.html", "<p>words</p>");
  const fs::path target = tree.path() / "out.txt";
  WorkerProcess worker(TestWorker());
  std::vector<pid_t> pids;
  constexpr uint32_t kDocuments = 2 * kMaxDocumentsPerWorker + 1;
  for (uint32_t i = 0; i < kDocuments; ++i) {
    // Ordinary documents count as much as test requests.
    const bool ordinary = i % kMaxDocumentsPerWorker == 500;
    const DocumentResult result = ConvertFile(worker, ordinary ? page : source, target);
    ASSERT_EQ(result.outcome.status, Status::Converted) << i << ": " << U8(result.Text());
    if (!ordinary) {
      ASSERT_EQ(ReadFile(target), std::to_string(i % kMaxDocumentsPerWorker + 1)) << i;
    }
    if (pids.empty() || pids.back() != worker.Pid()) pids.push_back(worker.Pid());
  }
  ASSERT_EQ(pids.size(), 3u);
  // The first two have ended (and were reaped): no process has their ids.
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(::kill(pids[k], 0) == 0 ? 0 : errno, ESRCH) << pids[k];
}

class Collect final : public JobObserver {
 public:
  void OnDocumentFinished(size_t index, const JobItem& item, const DocumentResult& result) override {
    results[index] = result;
  }
  void OnConverterRunning(pid_t pid) override {
    if (pid > 0) lastPid = pid;
  }
  std::map<size_t, DocumentResult> results;
  std::atomic<pid_t> lastPid{0};
};

constexpr size_t kRunLength = 50;
constexpr uint64_t kRunTextBound = uint64_t(2) << 20;

TEST(Worker, BadDocumentsCostOnlyThemselves) {
  TempDir sources, targets, reference;
  // Hostile documents in the middle of the run, each with what it must get.
  const std::map<size_t, std::pair<std::string, Outcome>> bad{
      {10, {"loop", {Status::Failed, Reason::TimedOut}}},
      {20, {"crash", {Status::Failed, Reason::ConverterCrashed}}},
      {30, {"alloc", kAddressLimitWorks ? Outcome{Status::Failed, Reason::OutOfMemory}
                                        : Outcome{Status::Failed, Reason::Other}}},
      {40, {"flood", {Status::Partial, Reason::TooLarge}}},
  };
  JobRequest request;
  for (size_t i = 0; i < kRunLength; ++i) {
    const std::string name = "doc" + std::to_string(100 + i);
    fs::path source;
    if (bad.count(i)) {
      source = sources.Make(name + ".doc", "QM-WORKER-TEST:" + bad.at(i).first + "\n");
    } else if (i % 3 == 0) {
      source = sources.Make(name + ".html", "<html><body><p>Document " + std::to_string(i) +
                                                "</p><p>caf\xC3\xA9 &amp; more</p></body></html>");
    } else if (i % 3 == 1) {
      source = sources.Make(name + ".rtf", "{\\rtf1\\ansi\\deff0 Document " + std::to_string(i) +
                                               "\\par caf\\'e9 second line\\par}");
    } else {
      source = sources.path() / (name + ".pdf");
      fs::copy_file(kPdfFixtures / (i % 2 ? "hello.pdf" : "two_pages.pdf"), source);
    }
    request.items.push_back({Native(source), Native(targets.path() / (name + ".txt"))});
  }
  request.workers = 2;
  request.convert = TestWorker();
  request.convert.timeLimit = std::chrono::seconds(3);
  request.convert.memoryLimit = uint64_t(512) << 20;
  request.convert.maxTextBytes = kRunTextBound;
  Collect collect;
  Job().Run(request, collect);

  // The same good documents the old way, for their bytes.
  JobRequest old = request;
  old.convert = Shipped();
  old.convert.isolation = Isolation::Process;
  old.items.clear();
  for (size_t i = 0; i < kRunLength; ++i)
    if (!bad.count(i))
      old.items.push_back({request.items[i].source, Native(reference.path() / fs::path(request.items[i].target).filename())});
  Collect oldCollect;
  Job().Run(old, oldCollect);

  ASSERT_EQ(collect.results.size(), kRunLength);
  for (size_t i = 0; i < kRunLength; ++i) {
    const DocumentResult& result = collect.results[i];
    const fs::path target = request.items[i].target;
    if (bad.count(i)) {
      EXPECT_EQ(result.outcome, bad.at(i).second) << bad.at(i).first << ": " << U8(result.Text());
      continue;
    }
    EXPECT_EQ(result.outcome, (Outcome{Status::Converted, Reason::None})) << i << ": " << U8(result.Text());
    EXPECT_EQ(ReadFile(target), ReadFile(reference.path() / target.filename())) << target;
    EXPECT_FALSE(ReadFile(target).empty()) << target;
  }
  EXPECT_EQ(collect.results[20].signal, SIGABRT);
  EXPECT_EQ(fs::file_size(targets.path() / "doc140.txt"), kRunTextBound);
  // Nothing but the text files: no temporary file of a killed or cut document.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(targets.path())) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
  }
  EXPECT_EQ(files, kRunLength - 3);
}

// Documents inside documents read the same in the sandboxed worker (which
// opens the filter modules before it locks itself in) as through tco and the
// library in separate processes: LibreOffice's embedded sheets, and mail
// with Word, OpenDocument and PDF attachments.
TEST(Worker, NestedDocumentsReadAsInSeparateProcesses) {
  TempDir sources, inWorker, separate;
  std::vector<fs::path> documents;
  const fs::path embedded = fs::path(QM_SOURCE_DIR) / "tests/fixtures/embedded";
  for (const char* name : {"embedded_sheet.odt", "embedded_sheet.odp", "embedded_sheet.doc"})
    documents.push_back(embedded / name);
  const fs::path corpus = QM_CORPUS_DIR;
  if (fs::exists(corpus / "MANIFEST.tsv"))
    for (const char* name : {"eml/phpmmp_issue274.eml", "msg/poi_attachment_msg_pdf.msg"}) documents.push_back(corpus / name);
  JobRequest request;
  for (const fs::path& document : documents)
    request.items.push_back({Native(document), Native(inWorker.path() / (document.filename().string() + ".txt"))});
  request.convert = Shipped();
  JobRequest old = request;
  old.convert.isolation = Isolation::Process;
  for (auto& item : old.items) item.target = Native(separate.path() / fs::path(item.target).filename());
  Collect collect, oldCollect;
  Job().Run(request, collect);
  Job().Run(old, oldCollect);
  ASSERT_EQ(collect.results.size(), documents.size());
  for (size_t i = 0; i < documents.size(); ++i) {
    EXPECT_EQ(collect.results[i].outcome, (Outcome{Status::Converted, Reason::None})) << documents[i];
    const std::string text = ReadFile(request.items[i].target);
    EXPECT_EQ(text, ReadFile(old.items[i].target)) << documents[i];
    const bool mail = documents[i].extension() == ".eml" || documents[i].extension() == ".msg";
    EXPECT_NE(text.find(mail ? ".pdf\r\n" : "Embedded: "), std::string::npos) << documents[i] << ":\n" << text;
  }
  if (documents.size() > 3) {
    EXPECT_NE(ReadFile(request.items[3].target).find("Hello from SwiftMailer.pdf\r\nHello from SwiftMailer"),
              std::string::npos);
  }
}

TEST(Worker, StoppingAJobEndsItsWorker) {
  TempDir tree;
  JobRequest request;
  request.items.push_back({Native(tree.Make("stuck.doc", "QM-WORKER-TEST:loop\n")), Native(tree.path() / "stuck.txt")});
  request.convert = TestWorker();
  request.convert.timeLimit = std::chrono::minutes(10);
  Collect collect;
  Job job;
  std::thread stopper([&] {
    while (collect.lastPid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    job.Stop(SIGTERM);
  });
  job.Run(request, collect);
  stopper.join();
  EXPECT_TRUE(collect.results.empty()) << "a document cut off by Stop is not reported";
  EXPECT_FALSE(fs::exists(tree.path() / "stuck.txt"));
  // Reaped: no such process any more.
  EXPECT_NE(::kill(collect.lastPid.load(), 0), 0);
}

}  // namespace
