#include <gtest/gtest.h>

#include "program/engine/paths.h"

TEST(Paths, ExtensionIsTextAfterLastDotOfWholePath) {
  const struct {
    std::u16string path, extension;
  } cases[] = {
      {u"/docs/report.doc", u"doc"},
      {u"/docs/archive.tar.pdf", u"pdf"},
      {u"/docs/Report.DOC", u"DOC"},
      {u"/docs.old/readme", u"old/readme"},  // the dot of a directory counts
      {u"/docs/readme", u"docs/readme"},     // no dot: all but the first character
      {u"/docs/name.", u""},
      {u"", u""},
      {u"x", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetExtension(c.path), c.extension) << std::string(c.path.begin(), c.path.end());
}

TEST(Paths, BaseNameIsTextBetweenLastSeparatorAndLastDot) {
  const struct {
    std::u16string path, base;
  } cases[] = {
      {u"/docs/report.doc", u"report"},
      {u"/docs/report.final.doc", u"report.final"},
      {u"/docs.old/readme", u""},  // last dot before the last separator
      {u"/docs/readme", u""},      // no dot
      {u"/docs/.hidden", u""},
      {u"/docs/a b\"c.rtf", u"a b\"c"},
      {u"/report.doc", u"report"},
      {u"report.doc", u"eport"},  // no separator: position 0 is taken as one
      {u"", u""},
      {u"/docs/", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseName(c.path), c.base) << std::string(c.path.begin(), c.path.end());
}

TEST(Paths, JoinKeepsTheDirectoryAsGiven) {
  EXPECT_EQ(JoinPath(u"/out", u"x.txt"), u"/out/x.txt");
  EXPECT_EQ(JoinPath(u"/", u"x.txt"), u"//x.txt");
  EXPECT_EQ(JoinPath(u"/out/", u".txt"), u"/out//.txt");
}

TEST(Paths, LaterDocumentsWithTheSameBaseNameGetNumberedNames) {
  TargetNamer namer;
  EXPECT_EQ(namer.Next(u"/out", u"x"), u"/out/x.txt");
  EXPECT_EQ(namer.Next(u"/out", u"y"), u"/out/y.txt");
  EXPECT_EQ(namer.Next(u"/out", u"x"), u"/out/x (2).txt");
  EXPECT_EQ(namer.Next(u"/out", u"x"), u"/out/x (3).txt");
  // A document whose own base name is "x (2)" must not take the name already given.
  EXPECT_EQ(namer.Next(u"/out", u"x (2)"), u"/out/x (2) (2).txt");
  // A new job starts afresh.
  EXPECT_EQ(TargetNamer().Next(u"/out", u"x"), u"/out/x.txt");
}
