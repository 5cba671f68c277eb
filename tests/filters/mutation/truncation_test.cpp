// Every format cut short. Documents of the development corpus are cut at
// many points and read through the library (the registry and the filters in
// process, as ExtractDocText reads them). A cut must give a refusal, or a
// text made only of the whole document's words, one of which may itself be
// cut short: never a crash, a hang, or a word from nowhere. The sanitizer
// build shows reads out of bounds.
//
// QM_TRUNCATION_DOCUMENTS sets the documents taken of each format and
// QM_TRUNCATION_CUTS the cuts of each document; the defaults keep a CI run
// short. Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "filters/core/module_loader.h"
#include "loader/extract.h"
#include "platform/core/text.h"
#include "platform/winapi/bstr.h"
#include "tests/support/corpus_words.h"
#include "tests/support/env_number.h"
#include "tests/support/mutation.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kDefaultDocumentsPerFormat = 2;
constexpr size_t kDefaultCutsPerDocument = 24;
// Faults told of each document; the rest are counted.
constexpr size_t kMaxFaultsToldPerDocument = 3;

// Lengths where the containers' fixed headers end: the ZIP local header, a
// compound file's header and first sectors, a PDF's first line.
constexpr size_t kHeaderCuts[] = {1, 2, 4, 8, 16, 30, 64, 512, 513, 1024, 1536, 4096};

// Faults this test found that are not mended yet, by format or by document
// (the manifest's path): their cuts are told of, not failed. Remove an
// entry when its fault is mended.
struct KnownFault {
  std::string_view formatOrPath;
  std::string_view fault;
};
constexpr KnownFault kKnownFaults[] = {
    {"eml", "a message cut inside its header block is read as a body of text, raw header lines and all"},
    {"msg", "a message cut before its code-page property decodes its 8-bit strings as Windows-1252, with S_OK"},
    {"rtf", "an escape cut short (\\'h without its second digit, \\uN mid-number) shows another character"},
    {"html/chardet_GB2312_mozilla_bug171813_text.html", "an undeclared charset is guessed anew from the cut"},
    {"html/chardet_Shift-JIS_with_no_encoding_specified.html", "an undeclared charset is guessed anew from the cut"},
    {"html/chardet_plane1-utf-16le.html", "UTF-16 without a byte-order mark is guessed anew from the cut"},
};

struct CorpusDocument {
  std::string format;  // the manifest's format column
  std::string manifestPath;
  fs::path path;
};

const KnownFault* KnownFaultOf(const CorpusDocument& document) {
  for (const KnownFault& known : kKnownFaults)
    if (known.formatOrPath == document.format || known.formatOrPath == document.manifestPath) return &known;
  return nullptr;
}

// Good documents of the manifest (neither broken nor encrypted, not too
// large), at most `perFormat` of each format, in manifest order.
std::vector<CorpusDocument> ChooseDocuments(const fs::path& corpus, size_t perFormat) {
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  std::vector<CorpusDocument> chosen;
  std::map<std::string, size_t> taken;
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    if (fields.size() < 7) continue;
    const std::string& notes = fields[6];
    if (notes.rfind("BROKEN", 0) == 0 || notes.rfind("ENCRYPTED", 0) == 0) continue;
    if (std::strtoull(fields[2].c_str(), nullptr, 10) > kMaxMutationSeedBytes) continue;
    if (taken[fields[1]] >= perFormat) continue;
    ++taken[fields[1]];
    chosen.push_back({fields[1], fields[0], corpus / fields[0]});
  }
  return chosen;
}

// Where to cut a document of `size` bytes: every length when `cuts` reaches
// the size; otherwise the header lengths, `cuts` lengths spread evenly, and
// the last few bytes.
std::vector<size_t> CutLengths(size_t size, size_t cuts) {
  std::set<size_t> lengths{0};
  if (cuts + 1 >= size) {
    for (size_t n = 1; n < size; ++n) lengths.insert(n);
  } else {
    for (size_t n : kHeaderCuts) lengths.insert(n);
    for (size_t i = 1; i <= cuts; ++i) lengths.insert(size_t(uint64_t(size) * i / (cuts + 1)));
    for (size_t back = 1; back <= 2 && back < size; ++back) lengths.insert(size - back);
  }
  std::vector<size_t> out;
  for (size_t n : lengths)
    if (n < size) out.push_back(n);
  return out;
}

struct Reading {
  HRESULT code = S_OK;
  std::string text;  // UTF-8
};

Reading ReadThroughLibrary(const std::string& path) {
  BSTR name = SysAllocString(Utf8ToUtf16(path));
  BSTR text = nullptr;
  Reading out;
  out.code = ExtractDocText(name, MaxDocChars, &text);
  out.text = Utf16ToUtf8(BstrView(text));
  SysFreeString(text);
  SysFreeString(name);
  return out;
}

// The first word of `cut` that the whole text does not hold (more often than
// the whole holds it); empty when there is none. One word may be a prefix of
// one of the whole's: the word the cut went through. It need not be the last,
// as a filter may write held text (notes, headers) after the body.
std::u16string WordFromNowhere(const std::vector<std::u16string>& cut, std::map<std::u16string, long> whole) {
  bool cutWordSeen = false;
  for (const std::u16string& word : cut) {
    if (auto found = whole.find(word); found != whole.end() && found->second > 0) {
      --found->second;
      continue;
    }
    if (!cutWordSeen) {
      auto next = whole.lower_bound(word);
      if (next != whole.end() && next->first.compare(0, word.size(), word) == 0) {
        cutWordSeen = true;
        continue;
      }
    }
    return word.empty() ? u"(empty)" : word;
  }
  return {};
}

TEST(TruncationTest, EveryCutIsRefusedOrMadeOfTheWholeDocumentsWords) {
  const fs::path corpus = QM_CORPUS_DIR;
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  SetFilterModuleDirectory(QM_BIN_DIR);
  const size_t perFormat = EnvNumber("QM_TRUNCATION_DOCUMENTS", kDefaultDocumentsPerFormat);
  const size_t cutsPerDocument = EnvNumber("QM_TRUNCATION_CUTS", kDefaultCutsPerDocument);
  const std::vector<CorpusDocument> documents = ChooseDocuments(corpus, perFormat);
  ASSERT_FALSE(documents.empty());

  TempDir dir("truncation");
  std::map<std::string, std::map<std::string, size_t>> tally;  // format -> outcome -> cuts
  for (const CorpusDocument& document : documents) {
    const std::string bytes = ReadSeedFile(document.path);
    const Reading whole = ReadThroughLibrary(document.path.string());
    if (whole.code != S_OK || Words(whole.text).empty()) {
      std::printf("%s: not used (code 0x%08X, %zu bytes of text)\n", document.path.filename().c_str(),
                  unsigned(whole.code), whole.text.size());
      continue;
    }
    std::map<std::u16string, long> wholeWords;
    for (const std::u16string& w : Words(whole.text)) ++wholeWords[w];

    // The cut keeps the document's name, so the registry picks the same filter.
    const std::string cutPath = dir / ("cut-" + document.path.filename().string());
    size_t faults = 0;
    const KnownFault* known = KnownFaultOf(document);
    for (size_t length : CutLengths(bytes.size(), cutsPerDocument)) {
      std::ofstream(cutPath, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(length));
      const Reading cut = ReadThroughLibrary(cutPath);
      const std::vector<std::u16string> words = Words(cut.text);
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", unsigned(cut.code));
      ++tally[document.format][words.empty() ? std::string(code) + " no text" : std::string(code) + " text"];
      const std::u16string stray = WordFromNowhere(words, wholeWords);
      if (stray.empty()) continue;
      if (++faults > kMaxFaultsToldPerDocument) continue;
      std::ostringstream fault;
      fault << document.manifestPath << " cut at " << length << " of " << bytes.size() << " bytes (code " << code
            << "): word \"" << Utf16ToUtf8(stray) << "\" is not in the whole document's text";
      if (known) std::printf("known fault (%s): %s\n", std::string(known->fault).c_str(), fault.str().c_str());
      else ADD_FAILURE() << fault.str();
    }
    if (faults > kMaxFaultsToldPerDocument) {
      std::ostringstream fault;
      fault << document.manifestPath << ": " << faults << " cuts with words from nowhere in all";
      if (known) std::printf("known fault: %s\n", fault.str().c_str());
      else ADD_FAILURE() << fault.str();
    }
  }
  for (const auto& [format, outcomes] : tally) {
    std::printf("%s:", format.c_str());
    for (const auto& [outcome, n] : outcomes) std::printf(" [%s] %zu", outcome.c_str(), n);
    std::printf("\n");
  }
}

}  // namespace
