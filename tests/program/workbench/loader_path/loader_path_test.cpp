/*
 * Checks text writing and conversion through the loader. WriteTextFile encodes UTF-16 text as
 * UTF-8 with CR LF line ends and replaces the target whole. ConvertWithLoader reads a source
 * through the library into docText, then writes that text to the target. A fixture gives each test
 * its own temporary folder, removed afterwards, with helpers that read and write raw bytes. A last
 * test reads the test binary's dynamic section to see that the library is linked and LoadDoc is
 * imported.
 */
#include "program/workbench/loader_path/loader_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/core/files.h"

namespace {

namespace fs = std::filesystem;

class LoaderPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates the folder and replaces the six X in place, so the pattern must be a
    // writable array.
    char pattern[] = "/tmp/qm_loader_path_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Gives the UTF-16 path form that the functions under test take.
  std::u16string Path(const char* name) const { return PathFromNative((dir_ / name).string()); }
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(LoaderPathTest, WriteTextFileBytes) {
  // Each row pairs a text with the exact bytes expected. A lone LF becomes CR LF, and é takes two
  // bytes. An embedded NUL ends the text, so of the five code units only "ab" is written. A
  // surrogate pair becomes one four-byte character.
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
  // Every row writes the same file, so each later row also checks that the earlier content is
  // replaced.
  for (const auto& row : rows) {
    EXPECT_TRUE(WriteTextFile(row.text, Path("out.txt")));
    EXPECT_EQ(Read("out.txt"), row.bytes);
  }
  // A longer old content leaves no trace.
  Write("old.txt", std::string(1000, 'z'));
  EXPECT_TRUE(WriteTextFile(u"new", Path("old.txt")));
  EXPECT_EQ(Read("old.txt"), "new");
  // No temporary file is left beside the target.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_TRUE(entry.path().filename() == "out.txt" || entry.path().filename() == "old.txt") << entry.path();
  // A missing parent folder is not created, and the write returns false.
  EXPECT_FALSE(WriteTextFile(u"x", Path("no/such/dir/out.txt")));
}

TEST_F(LoaderPathTest, ConvertWritesWhateverTextTheLibraryGives) {
  Write("page.html", "<title>Title</title><p>one</p><p>two\nlines</p>");
  std::u16string docText = u"previous";
  EXPECT_TRUE(ConvertWithLoader(Path("page.html"), docText, Path("page.txt")));
  // Paragraphs come out one per line with CR LF between them, and the line break inside the second
  // paragraph becomes a space. docText, which held "previous", gets the same text as the file.
  EXPECT_EQ(docText, u"Title\r\none\r\ntwo lines");
  EXPECT_EQ(Read("page.txt"), "Title\r\none\r\ntwo lines");

  // Read to the end with no text at all: an empty file is written.
  Write("empty.html", "");
  EXPECT_TRUE(ConvertWithLoader(Path("empty.html"), docText, Path("empty.txt")));
  EXPECT_EQ(docText, u"");
  EXPECT_TRUE(fs::exists(dir_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "empty.txt"), 0u);
}

TEST_F(LoaderPathTest, FailureWithoutTextWritesNothing) {
  Write("target.txt", "earlier result");
  Write("data.xyz", "no filter for this type");
  Write("broken.doc", "not a document");
  // A missing file, a type with no filter, and content that is no document all return false. Each
  // also clears docText and keeps the target's earlier bytes.
  for (const char* source : {"missing.html", "data.xyz", "broken.doc"}) {
    SCOPED_TRACE(source);
    std::u16string docText = u"previous";
    EXPECT_FALSE(ConvertWithLoader(Path(source), docText, Path("target.txt")));
    EXPECT_EQ(docText, u"");
    EXPECT_EQ(Read("target.txt"), "earlier result");
  }
  std::u16string docText;
  // An empty source path fails too.
  EXPECT_FALSE(ConvertWithLoader(u"", docText, Path("target.txt")));
}

TEST_F(LoaderPathTest, UnwritableTargetIsNotConverted) {
  Write("page.html", "<p>text</p>");
  std::u16string docText;
  EXPECT_FALSE(ConvertWithLoader(Path("page.html"), docText, Path("missing-dir/page.txt")));
  // The result is false, yet docText holds the text, so the source is read before the target is
  // written.
  EXPECT_EQ(docText, u"text");
}

// The program binds the library when it starts and imports LoadDoc by name.
TEST(LoaderPathLinkTest, LoadDocIsImportedFromTheLibrary) {
  // /proc/self/exe names the running test binary. readelf -d lists the shared libraries it needs,
  // and --dyn-syms lists its dynamic symbols, where UND marks one taken from a library.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  FILE* pipe = popen(("readelf -d --dyn-syms -W '" + self + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
  const int status = pclose(pipe);
  // If readelf cannot run, the exit status is not zero and the test is skipped rather than failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "readelf is not available";
  EXPECT_NE(listing.find("(NEEDED)             Shared library: [libBrindlecap.so]"), std::string::npos);
  EXPECT_NE(listing.find(" UND LoadDoc"), std::string::npos);
}

}  // namespace
