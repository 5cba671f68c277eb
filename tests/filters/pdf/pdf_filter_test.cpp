#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"

namespace {
const std::string kFixtures = QM_SOURCE_DIR "/tests/fixtures/pdf/";

std::u16string Fixture(const std::string& name) { return PathFromNative(kFixtures + name); }

// A file made for one test, removed afterwards.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, std::string_view bytes)
      : path_("/tmp/qm-pdf-" + std::to_string(::getpid()) + "-" + name) {
    WriteWholeFile(PathFromNative(path_), bytes);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  std::u16string Path() const { return PathFromNative(path_); }

 private:
  std::string path_;
};

// Loads and initialises the filter LoadIFilter picks; `code` gets the first failure.
ComPtr<IFilter> OpenInit(const std::u16string& path, HRESULT& code) {
  ComPtr<IUnknown> unknown;
  code = LoadIFilter(path.c_str(), nullptr, unknown.PutVoid());
  if (FAILED(code)) return {};
  ComPtr<IFilter> filter;
  code = unknown->QueryInterface(IID_IFilter, filter.PutVoid());
  if (FAILED(code)) return {};
  code = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, nullptr);
  if (FAILED(code)) return {};
  return filter;
}

std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> Chunks(IFilter* filter, HRESULT& end) {
  std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> chunks;
  for (;;) {
    STAT_CHUNK stat;
    end = filter->GetChunk(&stat);
    if (FAILED(end)) break;
    std::u16string text;
    for (;;) {
      char16_t buffer[64];
      uint32_t count = 64;
      const HRESULT hr = filter->GetText(&count, buffer);
      if (FAILED(hr)) break;
      text.append(buffer, count);
      if (hr == FILTER_S_LAST_TEXT) break;
    }
    chunks.emplace_back(stat.breakType, text);
  }
  return chunks;
}

TEST(PdfFilter, IsRegisteredForPdfAndGivesAChunkPerPage) {
  HRESULT code;
  auto filter = OpenInit(Fixture("two_pages.pdf"), code);
  ASSERT_TRUE(filter) << std::hex << code;
  HRESULT end;
  const auto chunks = Chunks(filter.get(), end);
  EXPECT_EQ(end, FILTER_E_END_OF_CHUNKS);
  using Chunk = std::pair<CHUNK_BREAKTYPE, std::u16string>;
  EXPECT_EQ(chunks, (std::vector<Chunk>{{CHUNK_EOP, u"This is the first page."},
                                        {CHUNK_EOP, u"And this is the second page."}}));
}

TEST(PdfFilter, PassesOverPagesWithoutText) {
  HRESULT code;
  auto filter = OpenInit(Fixture("blank_middle.pdf"), code);
  ASSERT_TRUE(filter) << std::hex << code;
  HRESULT end;
  const auto chunks = Chunks(filter.get(), end);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].second, u"After the blank page.");
}

TEST(PdfFilter, UnicodeThroughToUnicodeMapsIncludingBeyondTheBmp) {
  HRESULT code;
  auto filter = OpenInit(Fixture("unicode.pdf"), code);
  ASSERT_TRUE(filter) << std::hex << code;
  HRESULT end;
  const auto chunks = Chunks(filter.get(), end);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].second, u"Grüße aus Köln, café à la crème\n中文测试 日本語のテキスト\nClef \U0001D11E end");
}

TEST(PdfFilter, JoinedTextForTheLoaderAndConverters) {
  HRESULT code;
  auto filter = OpenInit(Fixture("open_encrypted.pdf"), code);
  ASSERT_TRUE(filter) << std::hex << code;
  std::string utf8;
  const DrainResult drained = DrainFilterText(filter.get(), utf8);
  EXPECT_EQ(drained.code, S_OK);
  EXPECT_EQ(utf8, "This is the first page.\r\nAnd this is the second page.");
}

TEST(PdfFilter, DocumentsThatCannotBeReadFailInit) {
  ScratchFile notPdf("not-pdf.pdf", "PK\x03\x04 this is a zip archive, honestly");
  ScratchFile empty("empty.pdf", "");
  ScratchFile headerOnly("header-only.pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type");
  const struct {
    std::u16string path;
    HRESULT code;
  } cases[] = {
      {Fixture("password.pdf"), FILTER_E_PASSWORD},
      {Fixture("no_copy.pdf"), FILTER_E_PASSWORD},
      {notPdf.Path(), FILTER_E_UNKNOWNFORMAT},
      {empty.Path(), FILTER_E_UNKNOWNFORMAT},
      {headerOnly.Path(), E_FAIL},
      {Fixture("missing.pdf"), E_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    HRESULT code;
    EXPECT_FALSE(OpenInit(c.path, code));
    EXPECT_EQ(code, c.code) << PathToNative(c.path) << " gave " << std::hex << code;
  }
}
}  // namespace
