// The main dialog's controls as the product defines them, in tab order, kept
// apart from the template file so the two are checked against each other.
#pragma once
#include <string>

#include "platform/window/dialog_template.h"

struct ExpectedControl {
  int id;
  ControlKind kind;
  std::u16string text;
  int x, y, width, height;
  bool disabled;
};

inline const ExpectedControl kMainDialogControls[] = {
    {-1, ControlKind::Static, u"Target Directory", 10, 72, 53, 16, false},
    {1001, ControlKind::Edit, u"", 66, 14, 311, 14, true},
    {1002, ControlKind::Edit, u"", 66, 35, 311, 14, true},
    {1003, ControlKind::Edit, u"", 66, 71, 311, 14, true},
    {1004, ControlKind::Button, u"Browse ..", 381, 11, 56, 18, false},
    {1006, ControlKind::Button, u"Browse Dir..", 381, 33, 56, 17, false},
    {1007, ControlKind::Button, u"Browse Dir..", 381, 68, 56, 17, false},
    {1015, ControlKind::CheckBox, u"DOC", 126, 53, 28, 14, false},
    {1016, ControlKind::CheckBox, u"DOCX", 156, 53, 34, 14, false},
    {1017, ControlKind::CheckBox, u"HTM", 191, 53, 27, 14, false},
    {1018, ControlKind::CheckBox, u"HTML", 223, 53, 31, 14, false},
    {1019, ControlKind::CheckBox, u"PDF", 285, 53, 27, 14, false},
    {1020, ControlKind::CheckBox, u"RTF", 346, 53, 25, 14, false},
    {1021, ControlKind::Progress, u"", 7, 382, 493, 6, false},
    {-1, ControlKind::Static, u"Source File", 10, 16, 46, 15, false},
    {-1, ControlKind::Static, u"Source Directory", 10, 36, 53, 15, false},
    {1027, ControlKind::ListView, u"", 7, 109, 493, 274, false},
    {1029, ControlKind::CheckBox, u"Sub Directory", 66, 53, 55, 14, false},
    {1030, ControlKind::CheckBox, u"Convert to TXT(UTF-8)", 65, 93, 90, 8, true},
    {1008, ControlKind::Button, u"Save List", 382, 89, 36, 17, false},
    {1010, ControlKind::Button, u"Help", 422, 89, 36, 17, false},
    {1032, ControlKind::Static, u"", 156, 93, 219, 11, false},
    {1009, ControlKind::Button, u"Convert", 441, 11, 56, 17, false},
    {1012, ControlKind::Button, u"Convert", 441, 33, 56, 17, false},
    {1013, ControlKind::Button, u"Support", 461, 89, 36, 17, false},
    {1022, ControlKind::CheckBox, u"PPTX", 314, 53, 29, 14, false},
    {1023, ControlKind::CheckBox, u"ODT", 256, 53, 27, 14, false},
};
