// The package filters as a loader finds them: by extension through
// LoadIFilter, served through the IFilter operations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "tests/filters/zipxml/package_builder.h"

namespace fs = std::filesystem;

namespace {

// Reads every chunk through 3-unit GetText calls. Before each chunk after the first it adds "|",
// but only if some text has been read, so an empty chunk after text shows as a trailing "|", as in
// "Hello docx|". On return, `end` holds the GetChunk code that stopped the loop.
std::string ReadAll(IFilter* filter, HRESULT& end) {
  std::string text;
  STAT_CHUNK stat;
  while (SUCCEEDED(end = filter->GetChunk(&stat))) {
    if (!text.empty()) text += "|";
    char16_t buffer[3];
    for (;;) {
      uint32_t count = 3;  // small pieces: the text comes in several
      const HRESULT hr = filter->GetText(&count, buffer);
      if (FAILED(hr)) break;
      text += Utf16ToUtf8(std::u16string_view(buffer, count));
      if (hr == FILTER_S_LAST_TEXT) break;
    }
  }
  return text;
}

// Each case goes in a file whose extension picks the filter. "b.ODT" expects an uppercase
// extension to load. "d.docx" ends inside an element: the text before the break is still served,
// and GetChunk then ends with E_FAIL instead of FILTER_E_END_OF_CHUNKS.
TEST(PackageFiltersRegistryTest, LoadIFilterReadsEachFormat) {
  char pattern[] = "/tmp/package_registry_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    HRESULT end;
  } cases[] = {
      {"a.docx", BuildDocx("<w:p><w:r><w:t>Hello docx</w:t></w:r></w:p><w:p/>"), "Hello docx|", FILTER_E_END_OF_CHUNKS},
      {"b.ODT", BuildOdt("<text:p>odt text</text:p>"), "odt text", FILTER_E_END_OF_CHUNKS},
      {"c.pptx", BuildPptx(OneSlide(PptxShape({"one", "two"}))), "one|two", FILTER_E_END_OF_CHUNKS},
      {"d.docx", BuildDocx("<w:p><w:r><w:t>kept</w:t></w:r></w:p><w:p><w:r><w:t>lost"), "kept|lost", E_FAIL},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / c.name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // LoadIFilter opens it.
    std::ofstream(path, std::ios::binary) << c.bytes;
    const std::u16string path16 = PathFromNative(path.string());
    ComPtr<IUnknown> unknown;
    // The file name is passed as UTF-16, as LoadIFilter takes it.
    ASSERT_EQ(LoadIFilter(path16.c_str(), nullptr, unknown.PutVoid()), S_OK) << c.name;
    ComPtr<IFilter> filter;
    ASSERT_EQ(unknown->QueryInterface(IID_IFilter, filter.PutVoid()), S_OK);
    uint32_t flags = 0;
    ASSERT_EQ(filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags), S_OK) << c.name;
    HRESULT end = S_OK;
    EXPECT_EQ(ReadAll(filter.get(), end), c.text) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
  // Encrypted and unknown content fail at Init with their codes.
  const fs::path locked = dir / "e.docx", junk = dir / "f.pptx";
  std::ofstream(locked, std::ios::binary) << BuildEncryptedOoxmlStandIn();
  std::ofstream(junk, std::ios::binary) << "no package";
  // LoadIFilter and QueryInterface succeed for both files; the content is refused only at Init,
  // with the listed code.
  for (const auto& [path, code] : {std::pair{locked, FILTER_E_PASSWORD}, std::pair{junk, FILTER_E_UNKNOWNFORMAT}}) {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(LoadIFilter(PathFromNative(path.string()).c_str(), nullptr, unknown.PutVoid()), S_OK);
    ComPtr<IFilter> filter;
    ASSERT_EQ(unknown->QueryInterface(IID_IFilter, filter.PutVoid()), S_OK);
    uint32_t flags = 0;
    EXPECT_EQ(filter->Init(0, 0, nullptr, &flags), code) << path;
  }
  // Removes the temporary folder and every file written into it.
  fs::remove_all(dir);
}

}  // namespace
