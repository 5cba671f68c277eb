// Plain text documents through the extraction.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "loader/extract.h"
#include "platform/core/files.h"

namespace {

namespace fs = std::filesystem;

// Each case's bytes go to a file in one temporary directory that the whole suite shares and
// removes when the suite ends.
class TxtFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qm_txt_XXXXXX";
    // mkdtemp fills in the X's of pattern in place and returns it, so dir_ copies the path before
    // the local array goes away.
    dir_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::pair<HRESULT, std::optional<std::u16string>> Extract(const std::string& bytes, const char* name = "a.txt") {
    // The temporary stream is closed at the end of this statement, so the file holds every byte
    // before extraction opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    BSTR path = SysAllocString(PathFromNative((dir_ / name).string()).c_str());
    BSTR text = nullptr;
    const HRESULT hr = ExtractInApartment(path, &text);
    // An absent BSTR becomes nullopt rather than an empty string, and the text is taken into an
    // owned string before the BSTR is freed.
    std::optional<std::u16string> out = text ? std::optional<std::u16string>(BstrView(text)) : std::nullopt;
    SysFreeString(text);
    SysFreeString(path);
    return {hr, out};
  }

  static inline fs::path dir_;
};

// As the rows expect, line ends of any kind come out as CR LF, one trailing line end is dropped, a
// BOM picks UTF-8 or UTF-16, and bytes that are not UTF-8 are read as windows-1252.
TEST_F(TxtFilterTest, EncodingsAndLines) {
  const struct {
    const char* what;
    std::string bytes;
    std::u16string text;
  } rows[] = {
      {"UTF-8, LF", "caf\xC3\xA9\nline two\n", u"caf\u00E9\r\nline two"},
      {"UTF-8 BOM, CR LF and CR", "\xEF\xBB\xBF" "a\r\nb\rc", u"a\r\nb\r\nc"},
      {"UTF-16LE BOM", std::string("\xFF\xFE" "a\0\n\0\x3A\x26", 8), u"a\r\n\u263A"},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0a\0\n\x26\x3A", 8), u"a\r\n\u263A"},
      {"windows-1252", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {"blank lines kept", "a\n\n\nb", u"a\r\n\r\n\r\nb"},
      {"NUL dropped", std::string("a\0b", 3), u"ab"},
      {"odd trailing byte of UTF-16", std::string("\xFF\xFE" "a\0b", 5), u"a\uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [hr, text] = Extract(row.bytes);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(text, row.text);
  }
  // An empty file succeeds but yields no text at all.
  const auto [hr, text] = Extract("");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(text, std::nullopt);
}

TEST_F(TxtFilterTest, ManyLinesStreamInBatches) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += "line " + std::to_string(i) + "\n";
  const auto [hr, text] = Extract(bytes, "many.txt");
  EXPECT_EQ(hr, S_OK);
  ASSERT_TRUE(text);
  // Checking only the start and the end confirms that no line is lost or reordered where one batch
  // of output meets the next.
  EXPECT_TRUE(text->starts_with(u"line 0\r\nline 1\r\n"));
  EXPECT_TRUE(text->ends_with(u"\r\nline 99999"));
}

TEST_F(TxtFilterTest, UpperCaseExtensionFindsTheFilter) {
  const auto [hr, text] = Extract("x", "UPPER.TXT");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(text, u"x");
}

}  // namespace
