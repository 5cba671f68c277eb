/*
 * Tests the conversion engine below the dialog: how library error codes and converter process ends
 * map to an outcome and reason and to the sentences shown for them, how one document is converted
 * and its text written, how target names are chosen, how a folder is walked, and how a job runs
 * documents on several workers, stops and skips. Later tests read back the JSON-line records of
 * the manifest and check that the manifest keeps earlier target names. Fake converters made in a
 * temporary bin directory stand in for the external programs, and a JobObserver subclass records
 * each document's result for the job tests.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "program/engine/collect.h"
#include "platform/core/files.h"
#include "program/engine/convert.h"
#include "program/engine/job.h"
#include "program/engine/json_line.h"
#include "program/engine/manifest.h"
#include "program/engine/outcome.h"
#include "tests/filters/doc/word_builder.h"
#include "tests/program/engine/engine_test_support.h"

namespace {

using namespace std::chrono_literals;

// Each code is checked with and without text already extracted: existing text turns corruption,
// out-of-memory and E_FAIL into Partial, whereas E_FAIL without text stays Other.
TEST(Outcome, EveryLibraryCodeMapsToAnOutcomeAndReason) {
  const struct {
    HRESULT code;
    bool hasText;
    Outcome expected;
  } cases[] = {
      {S_OK, false, {Status::Converted, Reason::None}},
      {S_OK, true, {Status::Converted, Reason::None}},
      {S_FALSE, true, {Status::Partial, Reason::TooLarge}},
      {MakeHr(0x80070002u), false, {Status::Failed, Reason::SourceUnreadable}},  // file not found
      {E_ACCESSDENIED, false, {Status::Failed, Reason::SourceUnreadable}},
      {MakeHr(0x80041703u), false, {Status::Failed, Reason::SourceUnreadable}},  // FILTER_E_ACCESS
      {E_INVALIDARG, false, {Status::Failed, Reason::SourceUnreadable}},
      {MakeHr(0x8004170Bu), false, {Status::Failed, Reason::PasswordProtected}},
      {MakeHr(0x8004170Cu), false, {Status::Failed, Reason::Damaged}},  // FILTER_E_UNKNOWNFORMAT
      {MakeHr(0x80070570u), false, {Status::Failed, Reason::Damaged}},  // file corrupt
      {MakeHr(0x80070570u), true, {Status::Partial, Reason::Damaged}},
      {MakeHr(0x80041705u), false, {Status::Failed, Reason::NoText}},  // FILTER_E_NO_TEXT
      {E_OUTOFMEMORY, false, {Status::Failed, Reason::TooLarge}},
      {E_OUTOFMEMORY, true, {Status::Partial, Reason::TooLarge}},
      {E_FAIL, false, {Status::Failed, Reason::Other}},
      {E_FAIL, true, {Status::Partial, Reason::Damaged}},
      {E_UNEXPECTED, false, {Status::Failed, Reason::Other}},
  };
  // The code is printed in hex with the text flag so a failing row can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(OutcomeOfLibraryCode(c.code, c.hasText), c.expected) << std::hex << c.code << " " << c.hasText;
}

TEST(Outcome, EveryConverterEndMapsToAnOutcomeAndReason) {
  // exited builds an end in which the converter ran and exited with a code; the three named ends
  // cover a converter that never started, one killed after its time limit and one ended by a
  // signal.
  auto exited = [](int code, bool written) {
    ConverterEnd end;
    end.exitCode = code;
    end.targetWritten = written;
    return end;
  };
  ConverterEnd notStarted;
  notStarted.started = false;
  ConverterEnd timedOut;
  timedOut.timedOut = true;
  timedOut.signal = SIGKILL;
  ConverterEnd crashed;
  crashed.signal = SIGSEGV;
  // Exit code 0 counts as converted only when the target was written; code 3 means
  // password-protected whether or not a file appeared, and an unknown code is Other even when
  // output exists.
  const struct {
    ConverterEnd end;
    Outcome expected;
  } cases[] = {
      {exited(0, true), {Status::Converted, Reason::None}},
      {exited(0, false), {Status::Failed, Reason::TargetNotWritable}},  // an old file left in place
      {exited(4, true), {Status::Partial, Reason::Damaged}},
      {exited(4, false), {Status::Failed, Reason::Damaged}},
      {exited(1, false), {Status::Failed, Reason::Damaged}},
      {exited(2, false), {Status::Failed, Reason::TargetNotWritable}},
      {exited(3, false), {Status::Failed, Reason::PasswordProtected}},
      {exited(3, true), {Status::Failed, Reason::PasswordProtected}},
      {exited(99, false), {Status::Failed, Reason::Other}},
      {exited(7, true), {Status::Failed, Reason::Other}},
      {notStarted, {Status::Failed, Reason::ConverterMissing}},
      {timedOut, {Status::Failed, Reason::TimedOut}},
      {crashed, {Status::Failed, Reason::ConverterCrashed}},
  };
  for (const auto& c : cases) EXPECT_EQ(OutcomeOfConverterEnd(c.end), c.expected) << c.end.exitCode;
}

// A timeout sentence names its limit, 10 minutes in minutes and 1500 ms in ms; a crash sentence
// names the converter and the signal by number and name.
TEST(Outcome, SentencesNameTheReason) {
  EXPECT_EQ(OutcomeText({Status::Failed, Reason::PasswordProtected}), u"Password-protected: the document is encrypted");
  EXPECT_EQ(OutcomeText({Status::Partial, Reason::Damaged}),
            u"Partly converted: the document is damaged; the text before the damage was written");
  EXPECT_EQ(OutcomeText({Status::Failed, Reason::TimedOut}, std::chrono::minutes(10)), u"Timed out after 10 minutes");
  EXPECT_EQ(OutcomeText({Status::Failed, Reason::TimedOut}, 1500ms), u"Timed out after 1500 ms");
  EXPECT_EQ(OutcomeText({Status::Failed, Reason::ConverterCrashed}, {}, ConverterId::Tco, SIGSEGV),
            u"Converter crashed: tco ended by signal 11 (SIGSEGV)");
  // The total counts every status added, 1,000 here, written with a thousands separator; the
  // skipped part appears only once a document has been skipped.
  Tally tally;
  for (int i = 0; i < 988; ++i) tally.Add(Status::Converted);
  tally.Add(Status::Partial);
  tally.Add(Status::Partial);
  for (int i = 0; i < 10; ++i) tally.Add(Status::Failed);
  EXPECT_EQ(TallyText(tally), u"1,000 documents: 988 converted, 2 partly, 10 failed");
  tally.Add(Status::Skipped);
  EXPECT_EQ(TallyText(tally), u"1,001 documents: 988 converted, 2 partly, 10 failed, 1 skipped");
}

// One document of each kind through the real library or the stand-in converters.
TEST(Convert, EachReasonFromADocumentOrAStandIn) {
  // One loop covers every reason: real documents go through the library, while the names ok,
  // partial, fail, unreadable, nowrite, other, crash, hang and nooutput make the fake converters
  // end in the matching way.
  TempDir tree;
  MakeFakeConverters(tree.path() / "bin");
  const fs::path src = tree.path() / "src";
  const fs::path out = tree.path() / "out";
  fs::create_directories(out);
  // truncated holds both paragraphs in one piece; cutting its first stream leaves the first
  // paragraph and the start of the second, which is why the expected text at the end stops at
  // "seco".
  TestDocument truncated;
  truncated.pieces = {{u"first paragraph\rsecond paragraph\r", true}};
  StreamList streams = WordStreams(truncated);
  streams[0].second.resize(1024 + 20);  // cut inside the second paragraph
  TestDocument encrypted;
  encrypted.pieces = {{u"secret\r", true}};
  encrypted.flags = 0x0100;
  tree.Make("src/page.HTML", "<p>Hello</p>");
  tree.Make("src/cut.doc", BuildCompoundFile(streams));
  tree.Make("src/locked.Doc", BuildWordDocument(encrypted));
  tree.Make("src/notword.doc", "plain words, not a Word file");
  tree.Make("src/plain.txt");
  for (const char* name : {"ok.pdf", "partial.docx", "fail.odt", "unreadable.rtf", "nowrite.pptx", "other.rtf",
                           "crash.pdf", "hang.pdf", "nooutput.rtf"})
    tree.Make(std::string("src/") + name);
  // folder.doc is a directory with a document's extension, so it fails as unreadable rather than
  // as missing.
  fs::create_directories(src / "folder.doc");
  // The 300 ms limit applies to each converter run, so hang.pdf times out quickly.
  ConvertSettings settings{Native(tree.path() / "bin"), 300ms};
  const struct {
    const char* name;
    Status status;
    Reason reason;
    size_t minimumBytes;
  } cases[] = {
      {"page.HTML", Status::Converted, Reason::None, 5},
      {"cut.doc", Status::Partial, Reason::Damaged, 20},
      {"locked.Doc", Status::Failed, Reason::PasswordProtected, 0},
      {"notword.doc", Status::Failed, Reason::Damaged, 0},
      {"plain.txt", Status::Failed, Reason::UnsupportedType, 0},
      {"missing.pdf", Status::Failed, Reason::SourceMissing, 0},
      {"missing", Status::Failed, Reason::SourceMissing, 0},  // missing comes before the type
      {"folder.doc", Status::Failed, Reason::SourceUnreadable, 0},
      {"ok.pdf", Status::Converted, Reason::None, 5},
      {"partial.docx", Status::Partial, Reason::Damaged, 5},
      {"fail.odt", Status::Failed, Reason::PasswordProtected, 0},
      {"unreadable.rtf", Status::Failed, Reason::Damaged, 0},
      {"nowrite.pptx", Status::Failed, Reason::TargetNotWritable, 0},
      {"other.rtf", Status::Failed, Reason::Other, 0},
      {"crash.pdf", Status::Failed, Reason::ConverterCrashed, 0},
      {"hang.pdf", Status::Failed, Reason::TimedOut, 0},
      {"nooutput.rtf", Status::Failed, Reason::TargetNotWritable, 0},
  };
  for (const auto& c : cases) {
    // Each target is the case name plus .txt, so no two cases share an output file.
    const fs::path target = out / (std::string(c.name) + ".txt");
    const DocumentResult r = ConvertOne(Native(src / c.name), Native(target), settings);
    EXPECT_EQ(r.outcome, (Outcome{c.status, c.reason})) << c.name << ": " << U8(r.Text());
    // A target must exist exactly when the result says it produced one, and its size must equal
    // the bytes the result reports.
    EXPECT_EQ(fs::exists(target), r.Produced()) << c.name;
    if (r.Produced()) {
      EXPECT_EQ(r.bytesWritten, fs::file_size(target)) << c.name;
      EXPECT_GE(r.bytesWritten, c.minimumBytes) << c.name;
    }
  }
  // The paragraph's CR comes out as CR LF, and the text ends where the stream was cut.
  EXPECT_EQ(ReadFile(out / "cut.doc.txt"), "first paragraph\r\nseco");
  // A converter missing from its directory.
  const DocumentResult missing = ConvertOne(Native(src / "ok.pdf"), Native(out / "m.txt"), {Native(tree.path()), 1s});
  EXPECT_EQ(missing.outcome, (Outcome{Status::Failed, Reason::ConverterMissing}));
  EXPECT_EQ(missing.Text(), u"Converter missing: xto could not be started");
}

TEST(Convert, AnOlderTargetLeftInPlaceIsNotThisRunsText) {
  TempDir tree;
  MakeFakeConverters(tree.path() / "bin");
  // The fake converter exits without writing, leaving an earlier target in place; that file must
  // neither count as this run's output nor be changed.
  const fs::path source = tree.Make("src/nooutput.docx");
  const fs::path target = tree.Make("out/nooutput.txt", "old text");
  const DocumentResult r = ConvertOne(Native(source), Native(target), {Native(tree.path() / "bin"), 10s});
  EXPECT_EQ(r.outcome.status, Status::Failed);
  EXPECT_EQ(ReadFile(target), "old text");
}

// The library's text as our text files hold it.
TEST(Convert, LibraryTextIsWrittenAsUtf8WithCrLf) {
  TempDir tree;
  // Each row pairs UTF-16 text with the exact bytes expected: LF becomes CR LF, a NUL ends the
  // text, a surrogate pair becomes one four-byte sequence and a lone surrogate becomes U+FFFD.
  const struct {
    std::u16string text;
    std::string bytes;
  } rows[] = {
      {u"a\nb", "a\r\nb"},
      {u"a\r\nb", "a\r\nb"},  // CR LF stays one line end
      {u"a\rb", "a\rb"},      // a lone CR is kept as it is
      {u"\u00E9", "\xC3\xA9"},
      {u"", ""},
      {std::u16string(u"ab\0cd", 5), "ab"},
      {u"\U0001F600\n", "\xF0\x9F\x98\x80\r\n"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},  // unpaired surrogate
  };
  const std::string target = tree.Native("out.txt");
  // The same target is rewritten for every row, so each write must replace the whole file.
  for (const auto& row : rows) {
    EXPECT_TRUE(WriteTextFile(row.text, target));
    EXPECT_EQ(ReadFile(target), row.bytes);
  }
  // A longer old content leaves no trace, nor does a temporary file.
  tree.Make("old.txt", std::string(1000, 'z'));
  EXPECT_TRUE(WriteTextFile(u"new", tree.Native("old.txt")));
  EXPECT_EQ(ReadFile(tree.path() / "old.txt"), "new");
  // Only the two named files remain, so any temporary file used while writing is gone afterwards.
  EXPECT_EQ(tree.Names(), (std::vector<std::string>{"old.txt", "out.txt"}));
  // A target in a directory that does not exist makes the write return false.
  EXPECT_FALSE(WriteTextFile(u"x", tree.Native("no/such/dir/out.txt")));
}

TEST(Naming, FlatNamesRepeatWithANumberAndTreesMirrorTheirRoots) {
  // Names are bytes: one that is not UTF-8 keeps its bytes in its target.
  const SourceList sources{"/a/x.doc", "/b/x.pdf", "/a/sub/x.rtf", "/c/REPORT.DOC", "rel/y.doc", "/d/caf\xE9.doc"};
  // Without roots every target lies directly in /out: the first x keeps its name and later ones
  // get (2) and (3) in list order, the extension is dropped whatever its case, and a relative
  // source is named by its file name alone.
  EXPECT_EQ(NameTargets(sources, "/out"),
            (std::vector<std::string>{"/out/x.txt", "/out/x (2).txt", "/out/x (3).txt", "/out/REPORT.txt",
                                      "/out/y.txt", "/out/caf\xE9.txt"}));
  // Each number marks how much of its source path is cut before the rest is mirrored under /out,
  // so 2 turns /a/sub/x.rtf into /out/sub/x.txt, which needs no number because it lands in its own
  // folder; kFlatTarget keeps a source flat.
  const std::vector<size_t> roots{2, 2, 2, kFlatTarget, 0, kFlatTarget};
  EXPECT_EQ(NameTargets(sources, "/out", &roots),
            (std::vector<std::string>{"/out/x.txt", "/out/x (2).txt", "/out/sub/x.txt", "/out/REPORT.txt",
                                      "/out/rel/y.txt", "/out/caf\xE9.txt"}));
}

// .top itself is walked because it was chosen, while the dot-named entries inside it are left out;
// WalkStop::None reports a walk that ran to its end.
TEST(Collect, HiddenEntriesBelowTheChosenFolderAreLeftOut) {
  TempDir tree;
  tree.Make(".top/a.doc");
  tree.Make(".top/.cache/b.doc");
  tree.Make(".top/.c.doc");
  tree.Make(".top/sub/C.PDF");
  SourceList list;
  EXPECT_EQ(CollectSources(Native(tree.path() / ".top"), list, TypeFilter(), true), WalkStop::None);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (SourceList{Native(tree.path() / ".top/a.doc"), Native(tree.path() / ".top/sub/C.PDF")}));
}

TEST(Collect, AWalkPastTheDepthBoundSaysSo) {
  TempDir tree;
  std::string deep = "d";
  // The loop adds kMaxScanDepth more levels below d, which puts lost.doc past the bound; the walk
  // reports Depth and keeps what it found above it.
  for (int i = 0; i < kMaxScanDepth; ++i) deep += "/d";
  tree.Make("top.doc");
  tree.Make(deep + "/lost.doc");
  SourceList list;
  EXPECT_EQ(CollectSources(Native(tree.path()), list, TypeFilter(), true), WalkStop::Depth);
  EXPECT_EQ(list, (SourceList{Native(tree.path() / "top.doc")}));
  EXPECT_EQ(WalkStopText(WalkStop::Depth), u"Stopped at 256 levels of folders");
  EXPECT_EQ(WalkStopText(WalkStop::Count), u"Stopped at 1,000,000 documents");
}

// Callbacks can come from several worker threads, so each takes the mutex; finished is keyed by
// item index and targets by source path.
class Recorder : public JobObserver {
 public:
  void OnDocumentFinished(size_t index, const JobItem& item, const DocumentResult& result) override {
    std::lock_guard lock(mutex);
    finished[index] = result.outcome;
    targets[item.source] = item.target;
  }
  std::mutex mutex;
  std::map<size_t, Outcome> finished;
  std::map<std::string, std::string> targets;
};

TEST(Job, AnyNumberOfWorkersConvertsEachDocumentOnceUnderTheSameNames) {
  TempDir tree;
  MakeFakeConverters(tree.path() / "bin");
  // One base name for all: " (2)", " (3)", ... must go to the same document every time.
  SourceList sources;
  for (int i = 0; i < 5; ++i) sources.push_back(Native(tree.Make("src/d" + std::to_string(i) + "/same.rtf")));
  for (int i = 0; i < 10; ++i) sources.push_back(Native(tree.Make("src/e" + std::to_string(i) + "/slow same.pdf")));
  std::map<std::string, std::string> first;
  // The same request runs with one worker and with four; each source must get the same target name
  // in both runs, and each file must hold the fake converter's text for its own source.
  for (int workers : {1, 4}) {
    const fs::path out = tree.path() / ("out" + std::to_string(workers));
    fs::create_directories(out);
    JobRequest request;
    const auto targets = NameTargets(sources, Native(out));
    for (size_t i = 0; i < sources.size(); ++i) request.items.push_back({sources[i], targets[i]});
    request.workers = workers;
    request.convert = {Native(tree.path() / "bin"), 10s, Isolation::Process};
    Recorder recorder;
    Job().Run(request, recorder);
    // One callback per item: the index-keyed map has exactly as many entries as there are sources.
    ASSERT_EQ(recorder.finished.size(), sources.size()) << workers;
    for (const auto& [index, outcome] : recorder.finished) EXPECT_EQ(outcome.status, Status::Converted);
    std::map<std::string, std::string> names;
    for (const auto& [source, target] : recorder.targets) {
      names[source] = fs::path(target).filename().string();
      EXPECT_EQ(ReadFile(target), "text of " + fs::path(source).filename().string() + "\r\n");
    }
    if (first.empty())
      first = names;
    else
      EXPECT_EQ(names, first);
  }
}

TEST(Job, StopEndsRunningConvertersAndReportsOnlyFinishedDocuments) {
  TempDir tree;
  MakeFakeConverters(tree.path() / "bin");
  JobRequest request;
  for (int i = 0; i < 4; ++i) {
    const fs::path source = tree.Make("src/hang" + std::to_string(i) + ".pdf");
    request.items.push_back({Native(source), Native(tree.path() / ("hang" + std::to_string(i) + ".txt"))});
  }
  request.workers = 2;
  // Every converter hangs well past the 60 s limit, so only Stop can end them; the stopper thread
  // calls it 300 ms in.
  request.convert = {Native(tree.path() / "bin"), 60s, Isolation::Process};
  Recorder recorder;
  Job job;
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    job.Stop(SIGTERM);
  });
  job.Run(request, recorder);
  stopper.join();
  // Finishing far inside the limit shows the running converters were ended and not waited out, and
  // none of them counts as finished.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(recorder.finished.empty());
  EXPECT_TRUE(job.Stopped());
}

TEST(Job, SkipsATargetNotOlderThanItsSource) {
  TempDir tree;
  MakeFakeConverters(tree.path() / "bin");
  const fs::path a = tree.Make("src/a.rtf"), b = tree.Make("src/b.rtf");
  const fs::path ta = tree.path() / "a.txt", tb = tree.path() / "b.txt";
  tree.Make("b.txt", "kept");
  // a's old text is older than a.
  tree.Make("a.txt", "old");
  // a.txt is set an hour older than a.rtf, while b.txt was written after b.rtf and so is not
  // older; only b is skipped and its text kept.
  fs::last_write_time(ta, fs::last_write_time(a) - 1h);
  JobRequest request;
  request.items = {{Native(a), Native(ta)}, {Native(b), Native(tb)}};
  request.skipExisting = true;
  request.convert = {Native(tree.path() / "bin"), 10s, Isolation::Process};
  Recorder recorder;
  Job().Run(request, recorder);
  // Results are keyed by item index, in the order of request.items.
  EXPECT_EQ(recorder.finished[0], (Outcome{Status::Converted, Reason::None}));
  EXPECT_EQ(recorder.finished[1], (Outcome{Status::Skipped, Reason::TargetNewer}));
  EXPECT_EQ(ReadFile(tb), "kept");
}

}  // namespace

namespace {

// Records of the manifest and the report read back as written: every byte of
// a name, escapes, numbers past 2^53; torn or foreign lines give nothing.
TEST(JsonLine, WrittenNamesReadBackByteForByte) {
  // Valid UTF-8, bytes that are not UTF-8, an encoded surrogate, control characters and a
  // four-byte sequence are each written with JsonBytes and must read back unchanged.
  const std::string names[] = {"plain.doc", "caf\xC3\xA9.doc", "caf\xE9 \xFF.doc", "\xED\xA0\x80 surrogate.doc",
                               "quote\" back\\slash\ttab\nline\x01.doc", "\xF0\x9F\x93\x84 emoji.doc"};
  for (const std::string& name : names) {
    // The mtime lies beyond 2^53, so the reader has to keep it as an exact integer for the
    // comparison below to hold.
    const std::string line = "{\"done\":" + JsonBytes(name) + ",\"mtime\":1797502038772063529,\"r\":null,\"b\":true}";
    const auto object = ParseFlatJsonObject(line);
    ASSERT_TRUE(object) << line;
    EXPECT_EQ(object->at("done").text, name) << line;
    EXPECT_EQ(object->at("mtime").number, 1797502038772063529);
    EXPECT_EQ(object->at("r").kind, JsonValue::Kind::Null);
    EXPECT_TRUE(object->at("b").flag);
  }
  EXPECT_EQ(JsonBytes("caf\xE9"), "\"caf\\udce9\"");
  // Escapes a hand-edited line may hold: pairs join, a lone "\udcXX" is its
  // byte in a value only, any other lone surrogate and bytes that are not
  // UTF-8 are U+FFFD.
  const struct {
    std::string json, text;
  } escapes[] = {
      {R"("\ud83d\udcc4")", "\xF0\x9F\x93\x84"},
      {R"("\udce9x")", "\xE9x"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\ud800\udc80")", "\xEF\xBF\xBD\xF0\x90\x82\x80"},
      {R"("\udc41")", "\xEF\xBF\xBD"},
      {R"("\u00e9\n\/")", "\xC3\xA9\n/"},
      {"\"a\xE9" "b\"", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& e : escapes) {
    const auto object = ParseFlatJsonObject("{\"k\":" + e.json + "}");
    ASSERT_TRUE(object) << e.json;
    EXPECT_EQ(object->at("k").text, e.text) << e.json;
  }
  // Keys are read differently: the same lone escape in a key becomes the replacement character,
  // not the byte.
  EXPECT_EQ(ParseFlatJsonObject(R"({"\udce9":1})")->count("\xEF\xBF\xBD"), 1u);
  // A torn string, a nested array, trailing text, an empty line and an integer too large to hold
  // each make the parse fail.
  for (const char* bad : {"{\"a\":\"torn", "{\"a\":[1]}", "{\"a\":1} x", "", "{\"a\":99999999999999999999}"})
    EXPECT_FALSE(ParseFlatJsonObject(bad)) << bad;
}

TEST(Manifest, KnownDocumentsKeepTheirNamesAndNewOnesTakeNoneOfThem) {
  // Apply reads one manifest line at a time: the first assign record fixes a source's target, a
  // done record fills in the outcome for a known source, and a line that is not JSON or names an
  // unknown source adds no entry.
  Manifest manifest;
  manifest.Apply(R"({"assign":"/src/b/x.doc","target":"x.txt"})");
  manifest.Apply(R"({"assign":"/src/gone/x.doc","target":"x (2).txt"})");
  manifest.Apply(R"({"assign":"/src/b/x.doc","target":"x (9).txt"})");  // a later record does not rename it
  manifest.Apply(R"({"done":"/src/b/x.doc","status":"converted","reason":null,"size":1,"mtime":2})");
  manifest.Apply(R"({"done":"/src/unknown.doc","status":"converted","reason":null})");
  manifest.Apply("not json");
  // x.txt and x (2).txt are held by manifest entries, including the one for the gone source, so
  // new documents named x start at (3) in list order while b keeps x.txt.
  const SourceList sources{"/src/a/x.doc", "/src/b/x.doc", "/src/c/x.doc", "/src/y.doc"};
  EXPECT_EQ(NameTargets(sources, "/out", nullptr, &manifest),
            (std::vector<std::string>{"/out/x (3).txt", "/out/x.txt", "/out/x (4).txt", "/out/y.txt"}));
  // Find normalises the path, so the dot and the doubled slash still lead to b's entry.
  const ManifestEntry* entry = manifest.Find("/src/./b//x.doc");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->finished);
  EXPECT_EQ(entry->status, Status::Converted);
  // The stamp comes from the done record's size and mtime.
  EXPECT_EQ(entry->stamp, (SourceStamp{1, 2}));
  EXPECT_EQ(manifest.Find("/src/unknown.doc"), nullptr);
}

}  // namespace
