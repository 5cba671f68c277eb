// The callers' side of LoadDoc: what the engine gets back.
#include "loader/load_doc_text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

TEST(LoadDocText, GivesTheTextAndTheCode) {
  TempDir dir("load-doc");
  dir.Make("page.html", "<title>Title</title><p>one</p><p>two\nlines</p>");
  dir.Make("empty.html", "");
  // A name that is not UTF-8 reaches the library with its bytes.
  dir.Make("caf\xE9.html", "<p>caf\xC3\xA9</p>");
  const struct {
    const char* name;
    HRESULT code;
    std::u16string text;
  } cases[] = {
      {"page.html", S_OK, u"Title\r\none\r\ntwo lines"},
      {"empty.html", S_OK, u""},
      {"caf\xE9.html", S_OK, u"caf\u00E9"},
  };
  for (const auto& c : cases) {
    const LoadedText loaded = LoadDocText(dir.Native(c.name));
    EXPECT_EQ(loaded.code, c.code) << c.name;
    EXPECT_EQ(loaded.text, c.text) << c.name;
  }
}

TEST(LoadDocText, FailuresComeWithoutText) {
  TempDir dir("load-doc");
  dir.Make("data.xyz", "no filter for this type");
  dir.Make("broken.doc", "not a document");
  for (const std::string& path : {dir.Native("missing.html"), dir.Native("data.xyz"), dir.Native("broken.doc")}) {
    const LoadedText loaded = LoadDocText(path);
    EXPECT_TRUE(FAILED(loaded.code)) << path;
    EXPECT_EQ(loaded.text, u"") << path;
  }
  EXPECT_EQ(LoadDocText("").code, E_INVALIDARG);
  // The path ends at a NUL, as a C string would.
  EXPECT_EQ(LoadDocText(std::string_view("\0/x.html", 8)).code, E_INVALIDARG);
}

// A program using this binds the library when it starts and imports LoadDoc by name.
TEST(LoadDocText, LoadDocIsImportedFromTheLibrary) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* pipe = popen(("readelf -d --dyn-syms -W '" + self + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "readelf is not available";
  EXPECT_NE(listing.find("(NEEDED)             Shared library: [libBrindlecap.so]"), std::string::npos);
  EXPECT_NE(listing.find(" UND LoadDoc"), std::string::npos);
}

}  // namespace
