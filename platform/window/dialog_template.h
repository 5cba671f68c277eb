// Dialog templates: the controls of a dialog as data, read by both window
// realisations. A template is a small text file in program/resources/
// ("dialog_<id>.dlg"), compiled into the program; its format:
//
//   # comment
//   dialog 102 "Quillmere" 510 390          id, caption, width, height (dialog units)
//   font 8 "MS Shell Dlg"                    point size, face
//   style popup visible caption sysmenu modalframe
//   exstyle appwindow
//   control checkbox 1015 "DOC" 126 53 28 14 [flags...]
//
// One `control` line per control, in tab order: kind, id (-1 for none),
// text, x, y, width, height in dialog units, then flags. Texts are in double
// quotes, UTF-8, with the escapes \" \\ \r \n \t. For an icon control the
// text is the icon resource number.
//
// Kinds: static, edit, checkbox (automatic), button, defbutton, progress,
// listview (report view), icon.
// Flags: disabled, hidden, border, autohscroll, multiline, vscroll,
// readonly, notify (a static text that reports clicks), noprefix ('&' shown
// as is), tabstop.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ControlKind { Static, Edit, CheckBox, Button, DefButton, Progress, ListView, Icon };

namespace control_flag {
constexpr uint32_t kDisabled = 1u << 0;
constexpr uint32_t kHidden = 1u << 1;
constexpr uint32_t kBorder = 1u << 2;
constexpr uint32_t kAutoHScroll = 1u << 3;
constexpr uint32_t kMultiLine = 1u << 4;
constexpr uint32_t kVScroll = 1u << 5;
constexpr uint32_t kReadOnly = 1u << 6;
constexpr uint32_t kNotify = 1u << 7;
constexpr uint32_t kNoPrefix = 1u << 8;
constexpr uint32_t kTabStop = 1u << 9;
}  // namespace control_flag

namespace dialog_style {
constexpr uint32_t kPopup = 1u << 0;
constexpr uint32_t kVisible = 1u << 1;
constexpr uint32_t kCaption = 1u << 2;
constexpr uint32_t kSysMenu = 1u << 3;
constexpr uint32_t kModalFrame = 1u << 4;
constexpr uint32_t kMinimizeBox = 1u << 5;
constexpr uint32_t kMaximizeBox = 1u << 6;
constexpr uint32_t kAppWindow = 1u << 16;  // extended style: own taskbar button
}  // namespace dialog_style

constexpr int kNoControlId = -1;

struct ControlTemplate {
  ControlKind kind = ControlKind::Static;
  int id = kNoControlId;
  std::u16string text;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  uint32_t flags = 0;
  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};

struct DialogTemplate {
  int id = 0;
  std::u16string caption;
  int width = 0, height = 0;  // dialog units
  int fontPoints = 8;
  std::u16string fontFace;
  uint32_t style = 0;  // dialog_style bits
  std::vector<ControlTemplate> controls;  // tab order

  const ControlTemplate* Find(int controlId) const;
};

struct TemplateParseResult {
  std::optional<DialogTemplate> dialog;
  int errorLine = 0;  // 1-based line of the first error
  std::string error;  // what was wrong there
  explicit operator bool() const { return dialog.has_value(); }
};

// Bounds on a template's text, so a damaged file cannot run away.
constexpr size_t kMaxTemplateBytes = 256 * 1024;
constexpr size_t kMaxTemplateControls = 512;

TemplateParseResult ParseDialogTemplate(std::string_view text);

// Resources compiled into the program (program/resources/ registers its own
// with RegisterProgramResources()): dialog templates, a string table, icons.
enum class ResourceKind { DialogTemplate, StringTable, IconPng };
struct EmbeddedResource {
  ResourceKind kind;
  int id;  // template or icon number; 0 for a string table
  std::string_view bytes;
};
// The bytes must outlive the program (they are static data). A later
// registration of the same number replaces the earlier one. Thread-safe.
void RegisterResources(const EmbeddedResource* resources, size_t count);

// Unknown numbers give nullptr / empty. A template that does not parse is
// reported on standard error once and then treated as unknown.
const DialogTemplate* FindDialogTemplate(int id);
std::u16string LoadResourceString(int id);
std::string_view LoadIconBytes(int id);
