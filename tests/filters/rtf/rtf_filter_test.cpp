/*
 * Drives the RTF filter end to end through the registry loader: each case writes bytes to a
 * temporary file, loads a filter for that path, asks it for IFilter, initialises it and drains its
 * text into UTF-8. The load or Init code, the drain code and the text are all compared, so a
 * refused document must also leave the text empty. A corpus test is skipped when the development
 * corpus folder is absent; otherwise it checks that every .rtf in it drains completely without
 * replacement characters and that known phrases come out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes a document into the test's folder; its path for the filters.
std::u16string Write(const TempDir& dir, const std::string& name, const std::string& bytes) {
  dir.Make(name, bytes);
  return dir.Path(name);
}

// Result of one load and drain: initCode is the first failing code from loading, the interface
// query or Init, otherwise Init's own code; drain and text are filled only when Init succeeds.
struct Drained {
  HRESULT initCode;
  DrainResult drain;
  std::string text;
};

Drained DrainDocument(const std::u16string& path) {
  Drained out{};
  IUnknown* unknown = nullptr;
  HRESULT hr = LoadIFilter(path.c_str(), nullptr, reinterpret_cast<void**>(&unknown));
  // On any early return drain keeps its default state, which the refused cases below expect to
  // read as drain code S_OK.
  if (FAILED(hr)) {
    out.initCode = hr;
    return out;
  }
  IFilter* raw = nullptr;
  hr = unknown->QueryInterface(IID_IFilter, reinterpret_cast<void**>(&raw));
  // Released before the result is checked, so this reference is dropped on both paths after the
  // query.
  unknown->Release();
  if (FAILED(hr)) {
    out.initCode = hr;
    return out;
  }
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  out.initCode = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags);
  if (SUCCEEDED(out.initCode)) out.drain = DrainFilterText(filter.get(), out.text);
  return out;
}

// The registry lists the extension in lower case; the UPPER.RTF case below shows that an
// upper-case file name is still served.
TEST(RtfFilter, IsRegisteredForRtf) {
  const auto extensions = RegisteredExtensions();
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), u"rtf"), extensions.end());
}

TEST(RtfFilter, OutcomesThroughTheFilterContract) {
  TempDir dir{"rtf"};
  // A depth overflow after a finished paragraph comes from the drain with that paragraph kept,
  // while one before any text is refused at Init; a truncated document likewise keeps its text and
  // fails only the drain.
  struct {
    const char* name;
    std::string bytes;
    HRESULT initCode;
    HRESULT drainCode;
    std::string text;
  } cases[] = {
      {"ok.rtf", "{\\rtf1 caf\\'e9\\par line two}", S_OK, S_OK, "caf\xC3\xA9\r\nline two"},
      {"UPPER.RTF", "{\\rtf1 upper}", S_OK, S_OK, "upper"},
      {"empty-text.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}}", S_OK, S_OK, ""},
      {"not-rtf.rtf", "just text", FILTER_E_UNKNOWNFORMAT, S_OK, ""},
      {"empty.rtf", "", FILTER_E_UNKNOWNFORMAT, S_OK, ""},
      {"truncated.rtf", "{\\rtf1 first\\par sec", S_OK, E_FAIL, "first\r\nsec"},
      {"too-deep.rtf", "{\\rtf1 kept\\par" + std::string(kMaxRtfGroupDepth, '{'), S_OK, FILTER_E_UNKNOWNFORMAT,
       "kept"},
      {"too-deep-at-once.rtf", "{\\rtf1" + std::string(kMaxRtfGroupDepth, '{'), FILTER_E_UNKNOWNFORMAT, S_OK, ""},
      // Notes and headers come from later passes over the file itself.
      {"notes.rtf", "{\\rtf1{\\header head}body{\\super\\chftn}{\\footnote\\chftn  note}\\par end}", S_OK, S_OK,
       "body[1]\r\nend\r\n[1] note\r\nhead"},
      {"truncated-notes.rtf", "{\\rtf1 body{\\footnote first}more{\\footnote sec", S_OK, E_FAIL,
       "bodymore\r\nfirst\r\nsec"},
  };
  for (const auto& c : cases) {
    const Drained drained = DrainDocument(Write(dir, c.name, c.bytes));
    EXPECT_EQ(drained.initCode, c.initCode) << c.name;
    EXPECT_EQ(drained.drain.code, c.drainCode) << c.name;
    EXPECT_EQ(drained.text, c.text) << c.name;
  }
  // Appending the name to x.txt's path names a file in the folder that nothing writes, so loading
  // must report it missing.
  EXPECT_EQ(DrainDocument(Write(dir, "x.txt", "") + u"missing.rtf").initCode, E_FILE_NOT_FOUND);

  // Past the size bound the document is refused before it is read (a sparse
  // file, so the test writes almost nothing).
  const std::u16string huge = Write(dir, "huge.rtf", "{\\rtf1 ");
  // initCode merges loading and Init, so this checks only that one of them refuses the oversize
  // file.
  fs::resize_file(PathToNative(huge), kMaxRtfBytes + 1);
  EXPECT_EQ(DrainDocument(huge).initCode, E_OUTOFMEMORY);
}

// Every RTF document of the development corpus reads to its end, and a
// phrase of each language and encoding it stands for comes out right.
TEST(RtfFilter, CorpusDocuments) {
  const fs::path corpus = fs::path(QM_CORPUS_DIR) / "rtf";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no development corpus at " << corpus;
  size_t documents = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".rtf") continue;
    ++documents;
    const Drained drained = DrainDocument(PathFromNative(entry.path().string()));
    EXPECT_EQ(drained.initCode, S_OK) << entry.path();
    EXPECT_EQ(drained.drain.code, S_OK) << entry.path();
    EXPECT_FALSE(drained.text.empty()) << entry.path();
    // These bytes are U+FFFD in UTF-8; finding one means some input could not be decoded.
    EXPECT_EQ(drained.text.find("\xEF\xBF\xBD"), std::string::npos) << "replacement character in " << entry.path();
  }
  // Keeps a folder without any .rtf file from passing with no checks run.
  EXPECT_GT(documents, 0u);

  const struct {
    const char* file;
    const char* phrase;
  } phrases[] = {
      {"tika_testRTFWindowsCodepage1250.rtf", "zażółć gęślą jaźń"},
      {"striprtf_bytes.rtf", "УХВАЛА"},
      {"tika_testRTF-ms932.rtf", "こんにちは"},
      {"striprtf_issue_11.rtf", "测试"},
      {"tika_testRTFUnicodeGothic.rtf", "𐌲𐌿𐍄𐌹𐍃𐌺"},
      {"tika_testRTFTableCellSeparation.rtf", "a\tb\r\nc\td\r\nä\të"},
      {"striprtf_hyperlinks.rtf", "Wikipedia"},
  };
  for (const auto& p : phrases) {
    const fs::path file = corpus / p.file;
    // Phrase files missing from the corpus are skipped without failing.
    if (!fs::exists(file)) continue;
    const Drained drained = DrainDocument(PathFromNative(file.string()));
    EXPECT_NE(drained.text.find(p.phrase), std::string::npos) << p.file << ":\n" << drained.text.substr(0, 400);
  }
}

}  // namespace
