#include <gtest/gtest.h>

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

TEST(Paths, BaseNameIsTextBetweenLastSeparatorAndLastDot) {
  const struct {
    std::string path, base;
  } cases[] = {
      {"/docs/report.doc", "report"},
      {"/docs/report.final.doc", "report.final"},
      {"/docs.old/readme", ""},  // last dot before the last separator
      {"/docs/readme", ""},      // no dot
      {"/docs/.hidden", ""},
      {"/docs/a b\"c.rtf", "a b\"c"},
      {"/report.doc", "report"},
      {"report.doc", "eport"},  // no separator: position 0 is taken as one
      {"\xC3\xA9port.doc", "port"},  // ... the whole first character
      {"\xE9port.doc", "port"},      // ... or the byte that is not one
      {"", ""},
      {"/docs/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseName(c.path), c.base) << c.path;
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
