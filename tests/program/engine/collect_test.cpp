/*
 * Tests the directory walk that gathers source documents: CollectSources fills a list from a
 * folder, keeping only files whose extension is ticked in a TypeFilter and descending into
 * subdirectories only when asked. The Collect helper seeds the list with a stale entry, so every
 * expectation also checks that a walk replaces the list instead of appending to it. The cases
 * cover letter case of extensions, hidden entries, directories named like documents, the order of
 * the result, symbolic-link cycles, missing paths and unreadable folders. When the test runs as
 * root, the unreadable-folder case runs in a forked child that has dropped its privileges and
 * reports its paths back through a pipe.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "program/engine/collect.h"
#include "tests/program/engine/engine_test_support.h"

namespace {

// The seeded entry must not survive: no expectation below contains it, so a walk that appended
// instead of replacing would fail every test that uses this helper.
std::vector<std::string> Collect(const fs::path& dir, const TypeFilter& filter, bool subdirectories) {
  SourceList list = {"left over from before"};
  CollectSources(Native(dir), list, filter, subdirectories);
  return list;
}

// Sorting makes a comparison independent of the walk's order wherever the test is not checking
// that order itself.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Starts from a filter with every type off and turns on only the member the pointer names, so each
// case tests one extension alone.
TypeFilter Only(bool TypeFilter::*flag) {
  TypeFilter filter = TypeFilter::None();
  filter.*flag = true;
  return filter;
}

}  // namespace

TEST(Collect, TakesTheTickedExtensionsInAnyCaseAndLeavesHiddenEntriesOut) {
  TempDir dir;
  // The names mix letter cases, a hidden file, a name with no extension, a double extension whose
  // last part is not a type, spreadsheet and mail names, and an epub-looking name that really ends
  // in .txt.
  for (const char* name : {"a.doc", "b.docx", "c.DOC", "d.htm", "e.html", "f.odt", "g.pdf", "h.pptx", "i.rtf",
                           "j.txt", "k.Pdf", ".hidden.doc", "nodot", "l.doc.bak", "m.xls", "n.XLSX", "o.eml",
                           "p.epub.txt"})
    dir.Make(name);
  const std::string d = dir.path().string() + "/";
  const struct {
    bool TypeFilter::*flag;
    std::vector<std::string> expected;
  } cases[] = {
      {&TypeFilter::isDoc, {d + "a.doc", d + "c.DOC"}},
      {&TypeFilter::isDocx, {d + "b.docx"}},
      {&TypeFilter::isHtm, {d + "d.htm"}},
      {&TypeFilter::isHtml, {d + "e.html"}},
      {&TypeFilter::isOdt, {d + "f.odt"}},
      {&TypeFilter::isPdf, {d + "g.pdf", d + "k.Pdf"}},
      {&TypeFilter::isPptx, {d + "h.pptx"}},
      {&TypeFilter::isRtf, {d + "i.rtf"}},
      {&TypeFilter::isXls, {d + "m.xls"}},
      {&TypeFilter::isXlsx, {d + "n.XLSX"}},
      {&TypeFilter::isEml, {d + "o.eml"}},
      {&TypeFilter::isEpub, {}},
  };
  // p.epub.txt ends in .txt, so the isEpub case finds nothing: only the final extension decides.
  for (const auto& c : cases) EXPECT_EQ(Sorted(Collect(dir.path(), Only(c.flag), false)), c.expected);
  EXPECT_EQ(Collect(dir.path(), Only(&TypeFilter::isDoc), false).size(), 2u);
  // Taken from Only and then cleared, so no type is ticked at all; even with subdirectories on,
  // nothing is collected.
  TypeFilter none = Only(&TypeFilter::isDoc);
  none.isDoc = false;
  EXPECT_TRUE(Collect(dir.path(), none, true).empty());
  // A default TypeFilter takes every listed type: 13 of the 18 files, leaving out j.txt,
  // .hidden.doc, nodot, l.doc.bak and p.epub.txt.
  EXPECT_EQ(Collect(dir.path(), TypeFilter(), false).size(), 13u);
}

// archive.doc is a directory whose name matches a type; it is never listed itself, and its inner
// document appears only when subdirectories are walked.
TEST(Collect, SubdirectoriesOnlyWhenAskedAndNeverTakenAsDocuments) {
  TempDir dir;
  dir.Make("top.doc");
  dir.Make("archive.doc/inner.doc");
  dir.Make("s/t/deep.rtf");
  const std::string d = dir.path().string();
  EXPECT_EQ(Collect(dir.path(), TypeFilter(), false), (std::vector<std::string>{d + "/top.doc"}));
  EXPECT_EQ(Sorted(Collect(dir.path(), TypeFilter(), true)),
            (std::vector<std::string>{d + "/archive.doc/inner.doc", d + "/s/t/deep.rtf", d + "/top.doc"}));
  // A trailing separator on the directory gives the same paths.
  EXPECT_EQ(Sorted(Collect(dir.path().string() + "/", TypeFilter(), true)),
            Sorted(Collect(dir.path(), TypeFilter(), true)));
}

TEST(Collect, FolderIsListedSortedByPathWhateverTheSystemsOrder) {
  TempDir dir;
  // Byte order puts '-' before '.' before '/', and capitals first: the
  // directory "a" sorts between "a.doc" and "z.doc", not before "a-b.doc".
  for (const char* name : {"z.doc", "a/b.doc", "a.doc", "B.doc", "a-b.doc", "a/c/d.doc", "a/b.rtf"}) dir.Make(name);
  const std::string d = dir.path().string() + "/";
  const std::vector<std::string> expected{d + "B.doc",   d + "a-b.doc",   d + "a.doc", d + "a/b.doc",
                                          d + "a/b.rtf", d + "a/c/d.doc", d + "z.doc"};
  // The expected order is a plain byte comparison of full paths, so the walk has to sort its
  // result rather than keep the order the file system returns.
  EXPECT_EQ(Collect(dir.path(), TypeFilter(), true), expected);
  // The same again: a second scan does not append to the first.
  EXPECT_EQ(Collect(dir.path(), TypeFilter(), true), expected);
}

// Two links lead back into the tree, s/up to the top and s/self to s, while linked points outside
// it. The walk must end, list each document once under its unlinked path, and follow linked like
// an ordinary folder.
TEST(Collect, LinkCycleEndsAndLinkedDirectoriesAreFollowed) {
  TempDir dir;
  TempDir elsewhere;
  dir.Make("a.doc");
  dir.Make("s/b.doc");
  elsewhere.Make("c.doc");
  fs::create_directory_symlink(dir.path(), dir.path() / "s" / "up");  // back to the top
  fs::create_directory_symlink(dir.path() / "s", dir.path() / "s" / "self");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "linked");
  const auto found = Sorted(Collect(dir.path(), TypeFilter(), true));
  const std::string d = dir.path().string();
  EXPECT_EQ(found, (std::vector<std::string>{d + "/a.doc", d + "/linked/c.doc", d + "/s/b.doc"}));
}

TEST(Collect, MissingOrUnreadableDirectoriesGiveNothing) {
  TempDir dir;
  // A path that does not exist and a path that names a file both give an empty list rather than an
  // error.
  EXPECT_TRUE(Collect(dir.path() / "missing", TypeFilter(), true).empty());
  EXPECT_TRUE(Collect(dir.Make("file.doc"), TypeFilter(), true).empty());

  dir.Make("tree/a.doc");
  dir.Make("tree/locked/secret.doc");
  dir.Make("tree/z/b.doc");
  // The permissions are set explicitly so that only locked is unreadable, whatever the umask left
  // on the others.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "tree", fs::perms::all);
  fs::permissions(dir.path() / "tree" / "z", fs::perms::all);
  fs::permissions(dir.path() / "tree" / "locked", fs::perms::none);
  const std::string d = dir.path().string();
  const std::vector<std::string> expected{d + "/tree/a.doc", d + "/tree/z/b.doc"};
  // A user other than root cannot open locked, so its document is skipped while the rest of the
  // tree still comes back.
  if (::geteuid() != 0) {
    EXPECT_EQ(Sorted(Collect(dir.path() / "tree", TypeFilter(), true)), expected);
    return;
  }
  // Root reads every directory: walk as an unprivileged user in a child.
  int fds[2];
  // The child writes its sorted paths into the pipe one per line; its exit code tells the parent
  // whether dropping privileges or writing failed.
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The group is changed before the user, because after setuid the process could no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string joined;
    for (const auto& p : Sorted(Collect(dir.path() / "tree", TypeFilter(), true))) joined += p + "\n";
    if (::write(fds[1], joined.data(), joined.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string joined;
  char buffer[4096];
  // Reads until end of file, which arrives once the child has exited, since the parent already
  // closed its own write end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) joined.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A nonzero exit means the walk never ran unprivileged, so the path comparison would prove
  // nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged walk could not run";
  EXPECT_EQ(joined, expected[0] + "\n" + expected[1] + "\n");
}
