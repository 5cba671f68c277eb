/*
 * Tests where the settings file lives and how its folder is made. SettingsPathFor is checked as a
 * pure function of the program directory and a SettingsEnvironment of config home and home. A
 * build tree or a directory not ending in a lib folder plus the program's folder keeps app.dat
 * beside the program. An installed layout uses an absolute config home, then an absolute home's
 * .config, and otherwise the program directory. CreateSettingsFolder makes the folders above the
 * file but not the file itself, and fails when a plain file blocks the way.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "program/workbook/settings_location.h"
#include "tests/platform/spreadsheet/test_files.h"

namespace {

struct LocationCase {
  const char* what;
  std::u16string programDirectory;
  SettingsEnvironment environment;
  std::u16string expected;
};

TEST(SettingsLocation, FollowsTheLayoutAndTheEnvironment) {
  // Relative config home and home values count as unset. Only a path ending in "/lib/" plus the
  // program's folder counts as installed, so "mylib" does not.
  const LocationCase cases[] = {
      {"build tree, whatever the environment", u"/src/quillmere/build/bin", {u"/cfg", u"/home/ann"},
       u"/src/quillmere/build/bin/app.dat"},
      {"installed, config home set", u"/usr/lib/quillmere", {u"/cfg", u"/home/ann"}, u"/cfg/quillmere/app.dat"},
      {"installed, config home unset", u"/usr/lib/quillmere", {u"", u"/home/ann"},
       u"/home/ann/.config/quillmere/app.dat"},
      {"installed, relative config home is ignored", u"/usr/lib/quillmere", {u"cfg", u"/home/ann"},
       u"/home/ann/.config/quillmere/app.dat"},
      {"installed under another root (an unpacked package)", u"/tmp/root/usr/lib/quillmere", {u"", u"/h"},
       u"/h/.config/quillmere/app.dat"},
      {"installed under /usr/local", u"/usr/local/lib/quillmere", {u"", u"/h"}, u"/h/.config/quillmere/app.dat"},
      {"installed, no home known: beside the program", u"/usr/lib/quillmere", {u"", u""},
       u"/usr/lib/quillmere/app.dat"},
      {"installed, relative home is no home", u"/usr/lib/quillmere", {u"", u"home"}, u"/usr/lib/quillmere/app.dat"},
      {"a directory merely named quillmere", u"/opt/quillmere", {u"/cfg", u"/h"}, u"/opt/quillmere/app.dat"},
      {"a directory ending in ...lib/quillmere without the separator", u"/opt/mylib/quillmere", {u"/cfg", u"/h"},
       u"/opt/mylib/quillmere/app.dat"},
  };
  for (const LocationCase& c : cases) {
    EXPECT_EQ(SettingsPathFor(c.programDirectory, c.environment), c.expected) << c.what;
  }
}

TEST(SettingsLocation, CreatesTheMissingFoldersPrivately) {
  TempDir dir{"sheet"};
  const std::u16string path = dir.Path("home/.config/quillmere/app.dat");
  ASSERT_TRUE(CreateSettingsFolder(path));
  EXPECT_TRUE(IsDirectory(dir.Path("home/.config/quillmere")));
  EXPECT_FALSE(PathExists(path));  // the folder only; the save writes the file
  struct stat info {};
  ASSERT_EQ(::stat(dir.Native("home/.config/quillmere").c_str(), &info), 0);
  // The folder created last is private to the owner (0700).
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Existing folders are left as they are.
  ASSERT_EQ(::chmod(dir.Native("home/.config").c_str(), 0755), 0);
  EXPECT_TRUE(CreateSettingsFolder(path));
  ASSERT_EQ(::stat(dir.Native("home/.config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(SettingsLocation, AFileWhereAFolderShouldBeIsAFailure) {
  TempDir dir{"sheet"};
  // A plain file named "home" stands where a folder must be created, so the call returns false.
  Spit(dir.Native("home"), "not a folder");
  EXPECT_FALSE(CreateSettingsFolder(dir.Path("home/.config/quillmere/app.dat")));
}

}  // namespace
