// Mutated RTF documents: every outcome must be one of the parser's codes,
// never a crash, a hang or a read out of bounds (run under the sanitizers).
// QM_RTF_MUTATIONS sets the number of inputs (default 400), QM_RTF_SEED the
// random seed; the corpus documents serve as seeds when present.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filters/rtf/rtf_parser.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultMutations = 400;
// Corpus seeds larger than this are left out to keep each run short.
constexpr size_t kMaxSeedBytes = 200 * 1024;

size_t EnvNumber(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  return size_t(std::strtoull(value, nullptr, 10));
}

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds = {
      R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset128 Mincho;}{\f2\fcharset2 Symbol;}})"
      R"({\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}}{\info{\title t}})"
      R"(\pard Hello \b world\b0\par{\f1\'82\'a0\'83\\}\uc2\u26085\'93\'fa{\f2\'b7}\tab x\line y\par)"
      R"({\field{\*\fldinst HYPERLINK "u"}{\fldrslt link}}\emdash\~\_\-{\footnote note\par}{\header head})"
      R"(\trowd\cellx1\cellx2\pard\intbl a\cell b\cell\row{\pict\bin4 {}{}}{\*\unknown {x}}{\object{\result r}})"
      R"({\shp{\*\shpinst{\sp{\sn a}{\sv b}}{\shptxt box}}{\shprslt d}}{\upr{a}{\*\ud{u}}}\page end})",
      R"({\rtf1\ansicpg936\uc1{\fonttbl{\f0\cpg950 M;}}\f0\'a4\'a4\u-10179?\u-8704?\v hid\v0{\deleted del}\par})",
      // Nested table cells, some with their text inside the row properties.
      R"({\rtf1\pard\intbl a\cell\pard\intbl\itap2 b\nestcell{\*\nesttableprops\trowd\cellx1 c\nestcell\nestrow})"
      R"(\pard\intbl\itap3 d\nestcell{\*\nesttableprops\trowd\nestrow}{\nonesttables x}\cell\row\itap0 e\par})",
      // List tables and list paragraphs without \listtext.
      R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}}{\listlevel\levelnfc4)"
      R"({\leveltext\'04\'00.\'01);}}\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}{\listoverride\listid7)"
      R"({\lfolevel\listoverridestartat\levelstartat5}\ls2}}\pard\ls1 a\par\pard\ls1\ilvl1 b\par\pard\ls2 c\par})",
      // A fragment without the header.
      R"({\pard\b frag\b0\par}\pard\plain more\'e9\par}{\fonttbl{\f1\fcharset204 C;}}\f1\'e0)",
  };
  const fs::path corpus = fs::path(QM_CORPUS_DIR) / "rtf";
  if (fs::is_directory(corpus)) {
    for (const auto& entry : fs::directory_iterator(corpus)) {
      if (entry.path().extension() != ".rtf" || entry.file_size() > kMaxSeedBytes) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return seeds;
}

// Pieces that reach the parser's less travelled paths when spliced in.
const char* const kTokens[] = {"{", "}", "\\", "\\'", "\\'8", "\\'ff", "\\u-1", "\\u65535", "\\uc0", "\\uc99",
                               "\\bin", "\\bin99999999", "\\bin-5", "\\*", "\\*\\x", "\\fonttbl", "\\f", "\\fcharset128",
                               "\\cpg932", "\\ansicpg65001", "\\ansicpg54936", "\\field", "\\fldinst", "\\fldrslt",
                               "\\footnote", "\\header", "\\object", "\\result", "\\shp", "\\shptxt", "\\upr", "\\ud",
                               "\\par", "\\row", "\\cell", "\\nestrow", "\\nestcell", "{\\*\\nesttableprops", "\\itap2", "\\ls1", "\\ilvl8", "\\leveltext", "\\listtable", "\\lfolevel", "\\v", "\\deleted", "\\plain", "\\pict",
                               "\\f99999999999", "\\u-99999999999", "{{{{{{{{", "}}}}}}}}", "\x81", "\xff", "\0"};

std::string Mutate(const std::string& seed, std::mt19937_64& rng) {
  std::string doc = seed;
  auto pick = [&](size_t n) { return n ? size_t(rng() % n) : size_t(0); };
  const size_t edits = 1 + pick(8);
  for (size_t e = 0; e < edits; ++e) {
    const size_t at = pick(doc.size() + 1);
    switch (pick(6)) {
      case 0:
        if (!doc.empty()) doc[pick(doc.size())] = char(rng());
        break;
      case 1: doc.insert(at, kTokens[pick(std::size(kTokens))]); break;
      case 2: doc.erase(at, pick(64)); break;
      case 3:
        if (!doc.empty()) {
          const size_t from = pick(doc.size());
          doc.insert(at, doc.substr(from, pick(256)));
        }
        break;
      case 4: doc.resize(at); break;
      case 5: doc.insert(at, std::string(pick(2000), "{}\\"[pick(3)])); break;
    }
  }
  return doc;
}

TEST(RtfMutation, NoCrashOnMutatedDocuments) {
  const std::vector<std::string> seeds = Seeds();
  const size_t iterations = EnvNumber("QM_RTF_MUTATIONS", kDefaultMutations);
  std::mt19937_64 rng(EnvNumber("QM_RTF_SEED", 20261217));
  size_t accepted = 0;
  for (size_t i = 0; i < iterations; ++i) {
    const std::string doc = Mutate(seeds[i % seeds.size()], rng);
    ChunkSink sink;
    const HRESULT hr = ParseRtf(doc, sink, i % 2 ? RtfInput::DocumentOrFragment : RtfInput::Document);
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL || hr == FILTER_E_UNKNOWNFORMAT) << "iteration " << i << " code " << hr;
    if (hr == S_OK) ++accepted;
    // Text never exceeds what the document could spell out, plus notes
    // and the line ends we add.
    EXPECT_LE(sink.TotalChars(), doc.size() * 2 + 16) << "iteration " << i;
  }
  RecordProperty("accepted", int(accepted));
}

}  // namespace
