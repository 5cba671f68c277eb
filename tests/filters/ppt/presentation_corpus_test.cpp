// The PPT and ODP filters on the development corpus, through the registry as
// the library reads them: every file gives its truthful outcome, and each
// format's text scores against the references beside the files (slides from
// a rendering, so words may be split there; speaker notes in their own
// .notes.ref.txt, added to the reference since our text carries them).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filters/filters.h"
#include "filters/ppt/ppt_filter.h"
#include "platform/core/files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = QM_CORPUS_DIR;
const fs::path kTextscore = kCorpus / ".." / "tools" / "textscore";

struct FilterRun {
  HRESULT code = S_OK;
  std::string text;  // UTF-8, CR LF, as our text files hold it
};

class StringSink final : public Utf8Sink {
 public:
  SinkAnswer Put(std::string_view utf8) override {
    text += utf8;
    return SinkAnswer::Continue;
  }
  std::string text;
};

FilterRun ReadThroughRegistry(const fs::path& file) {
  FilterRun run;
  const std::u16string path = PathFromNative(file.string());
  ComPtr<IUnknown> unknown;
  run.code = LoadIFilter(path.c_str(), nullptr, unknown.PutVoid());
  if (FAILED(run.code)) return run;
  ComPtr<IFilter> filter;
  run.code = unknown->QueryInterface(IID_IFilter, filter.PutVoid());
  if (FAILED(run.code)) return run;
  uint32_t flags = 0;
  run.code = filter->Init(kLibraryInitFlags, 0, nullptr, &flags);
  if (FAILED(run.code)) return run;
  StringSink bytes;
  Utf8TextSink sink(bytes);
  run.code = JoinChunks(*filter.get(), sink).code;
  sink.Finish();
  run.text = bytes.text;
  return run;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Score {
  double recall = 0, precision = 0;
};

std::optional<Score> TextScore(const fs::path& out, const fs::path& reference) {
  const std::string command = "/usr/bin/python3 '" + kTextscore.string() + "' '" + out.string() + "' '" +
                              reference.string() + "' --json";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char buffer[512] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  const std::string json(buffer, n);
  const size_t recall = json.find("\"recall\": ");
  const size_t precision = json.find("\"precision\": ");
  if (recall == std::string::npos || precision == std::string::npos) return std::nullopt;
  return Score{std::atof(json.c_str() + recall + 10), std::atof(json.c_str() + precision + 13)};
}

// Files whose outcome is not plain success.
const std::map<std::string, HRESULT> kOutcomes = {
    {"poi_Password_Protected-hello.ppt", FILTER_E_PASSWORD},
    {"poi_clusterfuzz-HSLF-6614960949821440.ppt", E_FILE_CORRUPT},
};

// Words a reference holds that its document does not: a slide whose date
// field has no typed date shows the day it is shown, so the rendering that
// made the reference wrote the day it was made (and wrote it on the slide
// whose typed date it dropped, too). Our text leaves the day out, so the
// same file gives the same text on any day; the reference is scored without
// those words.
const std::map<std::string, std::string> kRenderDates = {
    {"poi_headers_footers.ppt", "12/17/26"},
};

std::string WithoutAll(std::string text, const std::string& words) {
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at)) text.erase(at, words.size());
  return text;
}

class PresentationCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(PresentationCorpus, OutcomesAndRecall) {
  const std::string format = GetParam();
  const fs::path dir = kCorpus / format;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "development corpus not found at " << dir;
  if (!fs::exists(kTextscore) || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "textscore or /usr/bin/python3 not found";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == "." + format) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  const fs::path scratch = fs::temp_directory_path() / ("qm-presentation-corpus-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  double recall = 0, precision = 0;
  size_t scored = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const FilterRun run = ReadThroughRegistry(file);
    const auto expected = kOutcomes.find(name);
    EXPECT_EQ(run.code, expected == kOutcomes.end() ? S_OK : expected->second);
    const fs::path reference = file.string() + ".ref.txt";
    if (!fs::exists(reference)) continue;
    const fs::path out = scratch / (name + ".txt");
    const fs::path combined = scratch / (name + ".ref.txt");
    std::ofstream(out, std::ios::binary) << run.text;
    const fs::path notes = file.string() + ".notes.ref.txt";
    std::string referenceText = ReadAll(reference);
    if (const auto date = kRenderDates.find(name); date != kRenderDates.end())
      referenceText = WithoutAll(referenceText, date->second);
    std::ofstream(combined, std::ios::binary) << referenceText << "\n" << (fs::exists(notes) ? ReadAll(notes) : "");
    const std::optional<Score> score = TextScore(out, combined);
    ASSERT_TRUE(score);
    std::printf("%-46s recall %.4f precision %.4f\n", name.c_str(), score->recall, score->precision);
    recall += score->recall;
    precision += score->precision;
    ++scored;
  }
  fs::remove_all(scratch);
  ASSERT_GT(scored, 0u);
  std::printf("%s: mean recall %.4f, mean precision %.4f over %zu files\n", format.c_str(), recall / double(scored),
              precision / double(scored), scored);
  // The references are renderings that split words; our text keeps what
  // they leave out (comments, text a rendering clipped), so precision is
  // reported, recall is held.
  EXPECT_GE(recall / double(scored), 0.95);
}

// Features seen on real documents: what must be in their text, and how
// often (masters once, notes after their slide, comments, footers, fields).
TEST(PresentationCorpusFacts, RealDocumentsShowEachFeature) {
  if (!fs::is_directory(kCorpus / "ppt")) GTEST_SKIP() << "development corpus not found at " << kCorpus;
  struct Case {
    const char* file;
    const char* text;
    size_t count;
  } cases[] = {
      {"ppt/poi_master_text.ppt", "Text that I added to the master slide", 1},
      {"ppt/poi_master_text.ppt", "Click to edit", 0},
      {"ppt/poi_SampleShow.ppt", "Subtitle of the first slide\r\n\r\nThis bit is in italic green\r\n"
                                 "I am the notes of the first slide\r\n\r\nThis is the second slide", 1},
      {"ppt/poi_WithComments.ppt", "With a comment on it\r\nThis is a test comment", 1},
      {"ppt/poi_headers_footers.ppt", "Global Slide Footer\r\n1\r\n", 1},
      {"ppt/poi_headers_footers.ppt", "custom date format\r\nper-slide footer\r\n2", 1},
      {"ppt/poi_with_textbox.ppt", "Hello, World!!!", 1},
      // Numbered from 2, as its PowerPoint 2000 extension says.
      {"ppt/poi_with_textbox.ppt", "Hello, World!!!\r\n2. I am just a poor boy", 1},
      // No typed date on the first slide: no date, whatever the day.
      {"ppt/poi_headers_footers.ppt", "/", 0},
      // A table: rows of TAB-separated cells.
      {"ppt/tika_testPPT_various.ppt", "Row 1 Col 1\tRow 1 Col 2\tRow 1 Col 3\r\nRow 2 Col 1\tRow 2 Col 2\tRow 2 Col 3\r\n", 1},
      {"ppt/tika_testPPT_various.ppt", "This is the footer text.", 0},
      {"ppt/poi_54880_chinese.ppt", "\u8868Mix\u30d1\uff8b\uff9f\U00020B9F", 1},
      {"ppt/poi_PPT95.ppt", "XML, HTML and All That", 1},
      {"odp/tika_testMasterFooter.odp", "Master footer is here", 1},
      {"odp/odfpy_ol.odp", "1. Draytsn\r\n2. fertsn", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const FilterRun run = ReadThroughRegistry(kCorpus / c.file);
    size_t found = 0;
    for (size_t at = run.text.find(c.text); at != std::string::npos; at = run.text.find(c.text, at + 1)) ++found;
    EXPECT_EQ(found, c.count) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PresentationCorpus, ::testing::Values("ppt", "odp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
