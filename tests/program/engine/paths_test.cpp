#include <gtest/gtest.h>

#include "platform/core/files.h"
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

TEST(Paths, BaseNameIsTheLastComponentWithoutItsExtension) {
  const std::u16string invalid = PathFromNative("dir/caf\xE9.doc");  // Latin-1 bytes, not UTF-8
  const struct {
    std::u16string path, base;
  } cases[] = {
      {u"a.doc", u"a"},  // no separator: the first character stays
      {u"./a.doc", u"a"},
      {u"dir/a.b.doc", u"a.b"},
      {u"/docs/archive.tar.pdf", u"archive.tar"},
      {u"a", u"a"},  // no dot: the whole name
      {u"/docs.old/readme", u"readme"},
      {u".a.doc", u".a"},
      {u"/docs/.hidden", u".hidden"},  // a leading dot is no extension
      {u"-a.doc", u"-a"},
      {u"french.rtf", u"french"},
      {u"my docs/a b\"c.rtf", u"a b\"c"},
      {u"/in/new\nline.doc", u"new\nline"},
      {u"/docs/name.", u"name"},
      {u"", u""},
      {u"/docs/", u""},
      {invalid, PathFromNative("caf\xE9")},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseName(c.path), c.base) << PathToNative(c.path);
  // The escaped byte goes back to the same byte in the target's name.
  EXPECT_EQ(PathToNative(TargetNamer().Next(u"/out", GetBaseName(invalid))), "/out/caf\xE9.txt");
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
