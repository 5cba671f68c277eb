/*
 * Checks the text format for dialog templates and the resource registry built on it.
 * ParseDialogTemplate turns lines of directives into a DialogTemplate or reports the first bad
 * line with a message; RegisterResources feeds parsed templates, string tables and icons into
 * lookups by id. The last test holds the program's own main dialog to the separate table in
 * main_dialog_table.h, so an edit to either file that the other does not match fails here.
 */
#include "platform/window/dialog_template.h"

#include <gtest/gtest.h>

#include "program/resources/resources.h"
#include "tests/platform/window/main_dialog_table.h"

TEST(DialogTemplate, ParsesHeaderControlsFlagsAndEscapes) {
  // One directive per line: dialog with id, quoted caption, width and height; font with points and
  // face; style and exstyle with flag words; control with kind, id, quoted text, four numbers and
  // optional flag words. A '#' starts a comment anywhere on a line, blank lines are skipped and a
  // CRLF ending is accepted.
  const auto result = ParseDialogTemplate(
      "# comment\n"
      "dialog 7 \"T\\\"q\\\\\" 100 50\r\n"
      "font 9 \"Face\"\n"
      "style popup caption sysmenu\n"
      "exstyle appwindow\n"
      "\n"
      "control edit 5 \"a\\r\\nb\" 1 2 3 4 multiline vscroll border  # trailing comment\n"
      "control icon -1 \"128\" 0 0 20 20\n"
      "control static 9 \"\xe5\xbe\xae\" 0 0 1 1 notify noprefix\n");
  ASSERT_TRUE(result) << result.errorLine << ": " << result.error;
  const DialogTemplate& t = *result.dialog;
  EXPECT_EQ(t.id, 7);
  EXPECT_EQ(t.caption, u"T\"q\\");
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.height, 50);
  EXPECT_EQ(t.fontPoints, 9);
  EXPECT_EQ(t.fontFace, u"Face");
  // The exstyle word lands in the same style bit set as the style words.
  EXPECT_EQ(t.style, dialog_style::kPopup | dialog_style::kCaption | dialog_style::kSysMenu | dialog_style::kAppWindow);
  ASSERT_EQ(t.controls.size(), 3u);
  const ControlTemplate& edit = t.controls[0];
  EXPECT_EQ(edit.kind, ControlKind::Edit);
  EXPECT_EQ(edit.text, u"a\r\nb");
  EXPECT_EQ(edit.flags, control_flag::kMultiLine | control_flag::kVScroll | control_flag::kBorder);
  // A control written with id -1 carries kNoControlId.
  EXPECT_EQ(t.controls[1].id, kNoControlId);
  // The UTF-8 bytes in the template come out as the single UTF-16 unit the test names.
  EXPECT_EQ(t.controls[2].text, u"\u5fae");
  EXPECT_EQ(t.Find(9), &t.controls[2]);
  // Find(-1) gives the first control without an id, here the icon.
  EXPECT_EQ(t.Find(-1), &t.controls[1]);
}

TEST(DialogTemplate, ReportsTheFirstBadLine) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"", 0},
      {"control static 1 \"x\" 0 0 1 1\n", 1},
      {"dialog 1 \"x\" 10\n", 1},
      {"dialog 1 x 10 10\n", 1},
      {"dialog 1 \"x\" 10 10\ncontrol wheel 1 \"x\" 0 0 1 1\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1 \"x\" 0 0 1 1 shiny\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1 \"x\" 0 0 1\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1x \"x\" 0 0 1 1\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1 \"x 0 0 1 1\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1 \"\\q\" 0 0 1 1\n", 2},
      {"dialog 1 \"x\" 10 10\ncontrol static 1 \"\" 0 0 1 1\ncontrol edit 1 \"\" 0 0 1 1\n", 3},
      {"dialog 1 \"x\" 10 10\nstyle popup wobbly\n", 2},
      {"dialog 1 \"x\" 10 10\nfont 0 \"x\"\n", 2},
      {"dialog 1 \"x\" 10 10\nmenu 5\n", 2},
  };
  for (const auto& c : cases) {
    const auto result = ParseDialogTemplate(c.text);
    EXPECT_FALSE(result) << c.text;
    EXPECT_EQ(result.errorLine, c.line) << c.text;
    EXPECT_FALSE(result.error.empty()) << c.text;
  }
  // One byte over kMaxTemplateBytes is refused even though every line is a comment.
  EXPECT_FALSE(ParseDialogTemplate(std::string(kMaxTemplateBytes + 1, '#')));
  std::string many = "dialog 1 \"x\" 10 10\n";
  // The loop runs kMaxTemplateControls + 1 times, so the template holds exactly one control over
  // the cap.
  for (size_t i = 0; i <= kMaxTemplateControls; ++i) many += "control static -1 \"\" 0 0 1 1\n";
  EXPECT_FALSE(ParseDialogTemplate(many));
}

TEST(DialogTemplate, RegistryKeepsReplacedTemplatesAlive) {
  static const char kFirst[] = "dialog 9001 \"first\" 10 10\n";
  static const char kSecond[] = "dialog 9001 \"second\" 10 10\n";
  // The unterminated caption makes this template fail to parse, so id 9002 never becomes findable.
  static const char kBroken[] = "dialog 9002 \"broken\n";
  // A string table lists id and quoted text per line; its own resource id is 0 here.
  static const char kStrings[] = "9003 \"three\"\n9004 \"\"\n";
  const EmbeddedResource first[] = {{ResourceKind::DialogTemplate, 9001, kFirst},
                                    {ResourceKind::DialogTemplate, 9002, kBroken},
                                    {ResourceKind::StringTable, 0, kStrings}};
  RegisterResources(first, 3);
  const DialogTemplate* old = FindDialogTemplate(9001);
  ASSERT_NE(old, nullptr);
  const EmbeddedResource second[] = {{ResourceKind::DialogTemplate, 9001, kSecond}};
  // Registering id 9001 again replaces what the lookup returns, yet the earlier template object
  // stays alive, so the pointer taken before still reads "first".
  RegisterResources(second, 1);
  EXPECT_EQ(old->caption, u"first");  // still valid
  ASSERT_NE(FindDialogTemplate(9001), nullptr);
  EXPECT_EQ(FindDialogTemplate(9001)->caption, u"second");
  EXPECT_EQ(FindDialogTemplate(9002), nullptr);
  EXPECT_EQ(FindDialogTemplate(9999), nullptr);
  EXPECT_EQ(LoadResourceString(9003), u"three");
  EXPECT_EQ(LoadResourceString(9004), u"");
  // A missing string and one defined as empty both read as empty text.
  EXPECT_EQ(LoadResourceString(9999), u"");
  EXPECT_TRUE(LoadIconBytes(9999).empty());
}

// Every field of each control in template 102 must match the table entry at the same position, so
// order matters as much as content.
TEST(ProgramResources, MainDialogTemplateMatchesTheProductTable) {
  RegisterProgramResources();
  const DialogTemplate* t = FindDialogTemplate(102);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->caption, u"Quillmere");
  EXPECT_EQ(t->width, 510);
  EXPECT_EQ(t->height, 390);
  EXPECT_EQ(t->fontPoints, 8);
  EXPECT_EQ(t->fontFace, u"MS Shell Dlg");
  EXPECT_EQ(t->style, dialog_style::kPopup | dialog_style::kVisible | dialog_style::kCaption |
                          dialog_style::kSysMenu | dialog_style::kModalFrame | dialog_style::kAppWindow);
  ASSERT_EQ(t->controls.size(), std::size(kMainDialogControls));
  for (size_t i = 0; i < t->controls.size(); ++i) {
    const ControlTemplate& c = t->controls[i];
    const ExpectedControl& e = kMainDialogControls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ((std::array{c.x, c.y, c.width, c.height}), (std::array{e.x, e.y, e.width, e.height}));
    // The table's disabled column is checked against the template's kDisabled flag; no control may
    // be hidden.
    EXPECT_EQ(c.Has(control_flag::kDisabled), e.disabled);
    EXPECT_FALSE(c.Has(control_flag::kHidden));
  }
  EXPECT_EQ(LoadResourceString(101), u"&About Quillmere...");
  const std::string_view icon = LoadIconBytes(128);
  ASSERT_GE(icon.size(), 8u);
  // Only the first eight bytes of icon 128 are compared, against the literal signature given.
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}
