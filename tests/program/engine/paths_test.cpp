#include <gtest/gtest.h>

#include "platform/core/files.h"
#include "program/engine/paths.h"

TEST(Paths, ExtensionIsTextAfterLastDotOfWholePath) {
  const struct {
    std::string path, extension;
  } cases[] = {
      {"/docs/report.doc", "doc"},
      {"/docs/archive.tar.pdf", "pdf"},
      {"/docs/Report.DOC", "DOC"},
      {"/docs.old/readme", "old/readme"},  // the dot of a directory counts
      {"/docs/readme", "docs/readme"},     // no dot: all but the first character
      {"/docs/name.", ""},
      {"", ""},
      {"x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetExtension(c.path), c.extension) << c.path;
}

TEST(Paths, BaseNameIsTheLastComponentWithoutItsExtension) {
  const std::string invalid = "dir/caf\xE9.doc";  // Latin-1 bytes, not UTF-8
  const struct {
    std::string path, base;
  } cases[] = {
      {"a.doc", "a"},  // no separator: the first character stays
      {"./a.doc", "a"},
      {"dir/a.b.doc", "a.b"},
      {"/docs/archive.tar.pdf", "archive.tar"},
      {"a", "a"},  // no dot: the whole name
      {"/docs.old/readme", "readme"},
      {".a.doc", ".a"},
      {"/docs/.hidden", ".hidden"},  // a leading dot is no extension
      {"-a.doc", "-a"},
      {"french.rtf", "french"},
      {"my docs/a b\"c.rtf", "a b\"c"},
      {"/in/new\nline.doc", "new\nline"},
      {"/docs/name.", "name"},
      {"", ""},
      {"/docs/", ""},
      {invalid, "caf\xE9"},
      {"\xF0\x9F\x98\x80.doc", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseName(c.path), c.base) << c.path;
  // The byte stays the same byte in the target's name.
  EXPECT_EQ(TargetNamer().Next("/out", GetBaseName(invalid)), "/out/caf\xE9.txt");
}

TEST(Paths, JoinKeepsTheDirectoryAsGiven) {
  EXPECT_EQ(JoinPath("/out", "x.txt"), "/out/x.txt");
  EXPECT_EQ(JoinPath("/", "x.txt"), "//x.txt");
  EXPECT_EQ(JoinPath("/out/", ".txt"), "/out//.txt");
}

TEST(Paths, LaterDocumentsWithTheSameBaseNameGetNumberedNames) {
  TargetNamer namer;
  EXPECT_EQ(namer.Next("/out", "x"), "/out/x.txt");
  EXPECT_EQ(namer.Next("/out", "y"), "/out/y.txt");
  EXPECT_EQ(namer.Next("/out", "x"), "/out/x (2).txt");
  EXPECT_EQ(namer.Next("/out", "x"), "/out/x (3).txt");
  // A document whose own base name is "x (2)" must not take the name already given.
  EXPECT_EQ(namer.Next("/out", "x (2)"), "/out/x (2) (2).txt");
  // A new job starts afresh.
  EXPECT_EQ(TargetNamer().Next("/out", "x"), "/out/x.txt");
}
