// OCR of image files and scanned PDF pages, on small scans made from known
// text (tests/fixtures/scan/make-scans), and its bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "converters/xto/xto_convert.h"
#include "filters/core/module_loader.h"
#include "filters/image/image_filter.h"
#include "filters/ocr/ocr.h"
#include "platform/core/text.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ScanPath(const std::string& name) { return std::string(QM_SCAN_DIR) + "/" + name; }
bool HaveScans() { return std::ifstream(ScanPath("scan.pdf")).good(); }
bool HaveOcr() {
  // The module lies beside the programs, not beside the tests.
  SetFilterModuleDirectory(QM_BIN_DIR);
  return OpenOcrModule() && OcrLanguageInstalled("eng");
}

#define REQUIRE_OCR()                                                        \
  do {                                                                       \
    if (!HaveScans()) GTEST_SKIP() << "no scan fixtures (needs ImageMagick)"; \
    if (!HaveOcr()) GTEST_SKIP() << "OCR or its English data not installed"; \
  } while (0)

std::set<std::string> Words(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += char(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  if (!word.empty()) words.insert(word);
  return words;
}

// Share of the known text's words that came out.
double Recall(std::string_view text) {
  const std::set<std::string> truth = Words(Read(std::string(QM_SOURCE_DIR) + "/tests/fixtures/scan/scan.txt"));
  const std::set<std::string> got = Words(text);
  size_t found = 0;
  for (const std::string& w : truth) found += got.count(w);
  return double(found) / double(truth.size());
}

struct Sections {
  std::string text;
  int pages = 0;
};

Sections ExtractFile(const std::string& path, HRESULT& hr) {
  ChunkSink sink;
  hr = ExtractImage(Read(path), sink);
  Sections out;
  for (const ChunkSink::Entry& entry : sink.Entries()) {
    out.text += Utf16ToUtf8(entry.text) + "\n";
    for (const ChunkSink::Marker& marker : entry.markers)
      if (marker.event.kind == stream::EventKind::BeginSection && marker.event.section == stream::SectionKind::Page)
        ++out.pages;
  }
  return out;
}

class OcrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOcrOptions({OcrMode::Auto, "eng"});
    TakeOcrTally();
  }
};

// Every kind of file a scanner or image tool writes, read back to the text
// it was made from; the fax TIFF has two pages, each its own section.
TEST_F(OcrTest, ReadsEveryImageKind) {
  REQUIRE_OCR();
  const struct {
    const char* file;
    int pages;
  } kCases[] = {{"page.png", 1},     {"scan.jpg", 1},  {"fax.tif", 2},  {"scan.bmp", 1},
                {"scan.gif", 1},     {"scan.webp", 1}, {"scan.pgm", 1}, {"upside-down.png", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    HRESULT hr = E_FAIL;
    const Sections read = ExtractFile(ScanPath(c.file), hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_GE(Recall(read.text), 0.9) << read.text;
    EXPECT_EQ(read.pages, c.pages);
    const OcrTally tally = TakeOcrTally();
    EXPECT_EQ(tally.pages, uint32_t(c.pages));
    EXPECT_GE(tally.MeanConfidence(), kOcrConfidenceFloor);
  }
}

TEST_F(OcrTest, OffLeavesAnImageUnreadAndCountsIt) {
  if (!HaveScans()) GTEST_SKIP() << "no scan fixtures (needs ImageMagick)";
  SetOcrOptions({OcrMode::Off, "eng"});
  HRESULT hr = E_FAIL;
  const Sections read = ExtractFile(ScanPath("page.png"), hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(read.text.empty());
  EXPECT_EQ(TakeOcrTally().unreadPages, 1u);
}

// A scanned PDF: read by OCR, or, with OCR off, refused as a scan rather
// than converted to an empty text.
TEST_F(OcrTest, ScannedPdfIsReadOrRefusedAsNoTextLayer) {
  REQUIRE_OCR();
  const std::string target = ::testing::TempDir() + "/ocr_test_scan.txt";
  XtoOptions options;
  options.action = XtoOptions::Action::Convert;
  options.source = ScanPath("scan.pdf");
  options.target = target;
  options.ocr = {OcrMode::Auto, "eng"};
  XtoOutcome outcome = ConvertPdfToText(options);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome.message;
  EXPECT_GE(Recall(Read(target)), 0.9);
  EXPECT_EQ(TakeOcrTally().pages, 1u);

  std::remove(target.c_str());
  options.ocr.mode = OcrMode::Off;
  outcome = ConvertPdfToText(options);
  EXPECT_EQ(outcome.exitCode, kExitCannotOpenSource);
  EXPECT_TRUE(outcome.noTextLayer);
  EXPECT_NE(outcome.message.find(kNoTextLayerSentence), std::string::npos);
  EXPECT_FALSE(std::ifstream(target).good()) << "nothing is written for an unread scan";
}

std::string PngHeader(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(char((v >> shift) & 0xff));
  };
  be32(13);
  png += "IHDR";
  be32(width);
  be32(height);
  png += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  be32(0);                                        // CRC, not checked by a header read
  be32(0);
  png += "IEND";
  be32(0xae426082);
  return png;
}

std::string RleBmpHeader(uint32_t width, uint32_t height) {
  std::string bmp = "BM";
  const auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(char((v >> (8 * i)) & 0xff));
  };
  le(14 + 40 + 1024 + 4, 4);
  le(0, 4);
  le(14 + 40 + 1024, 4);
  le(40, 4);
  le(width, 4);
  le(height, 4);
  le(1, 2);
  le(8, 2);
  le(1, 4);  // RLE8
  for (int i = 0; i < 5; ++i) le(0, 4);
  bmp += std::string(1024, '\0');
  bmp += std::string("\x00\x01", 2);  // end of bitmap
  return bmp;
}

// A header that claims a huge page is refused before any pixel is decoded
// (a 100,000 x 100,000 grey page would take 10 GB); bytes that are no image
// are refused as such.
TEST_F(OcrTest, RefusesHugeAndFalseImagesBeforeDecoding) {
  if (!HaveOcr()) GTEST_SKIP() << "OCR or its English data not installed";
  const struct {
    const char* what;
    std::string bytes;
    OcrStatus status;
  } kCases[] = {
      {"PNG 100000 x 100000", PngHeader(100000, 100000), OcrStatus::TooLarge},
      {"RLE BMP 100000 x 100000", RleBmpHeader(100000, 100000), OcrStatus::TooLarge},
      {"text", "Quillmere is not a picture", OcrStatus::NotImage},
      {"empty", "", OcrStatus::NotImage},
      {"PNG header only", PngHeader(100, 100), OcrStatus::Damaged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int pages = 0;
    EXPECT_EQ(ReadImageFile(c.bytes, [&](const OcrPageText&) { return ++pages, true; }), c.status);
    EXPECT_EQ(pages, 0);
  }
}

TEST(CleanOcrTextTest, JoinsLineEndHyphensAndDropsEmptyLines) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"an ex-\npected word\n", "an expected word\n"},
      {"first\n\n\nsecond  \n", "first\nsecond\n"},
      {"page 2-\n3 of 5\n", "page 2-\n3 of 5\n"},           // a range, not a word cut
      {"Hamburg-\nAltona\n", "Hamburg-\nAltona\n"},         // a name goes on with a capital
      {"Stra-\n\xc3\x9f" "e\n", "Stra\xc3\x9f" "e\n"},      // a letter beyond ASCII goes on
      {"end-\n\nnew paragraph\n", "end-\nnew paragraph\n"},  // a paragraph break is no word cut
      {"\f", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(CleanOcrText(c.in), c.out) << c.in;
}

}  // namespace
