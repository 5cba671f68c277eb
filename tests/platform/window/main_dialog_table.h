// The main dialog's controls as the product defines them, in tab order (the
// layout's, top to bottom and left to right), kept apart from the template
// file so the two are checked against each other.
#pragma once
#include <string>

#include "platform/window/dialog_template.h"

// One row of the main dialog as expected, compared field by field with both the parsed template
// and the Qt widgets built from it.
struct ExpectedControl {
  // -1 marks a control without an id, such as a label; those are found by position, not by id.
  int id;
  ControlKind kind;
  std::u16string text;
  // Dialog units, not pixels; the Qt tests convert them with DluToPixelsX and DluToPixelsY.
  int x, y, width, height;
  // Compared with the template's disabled flag and with the widget being disabled.
  bool disabled;
};

// Position in this array is the control's index in the template and in the dialog's child widgets,
// so inserting or moving a row must match the template file. 1012 is the only DefButton, and 1030
// the only disabled control.
inline const ExpectedControl kMainDialogControls[] = {
    {-1, ControlKind::Static, u"Source &File", 10, 16, 46, 15, false},
    {1001, ControlKind::Edit, u"", 66, 14, 311, 14, false},
    {1004, ControlKind::Button, u"&Browse ..", 381, 11, 56, 18, false},
    {1009, ControlKind::Button, u"&Convert", 441, 11, 56, 17, false},
    {-1, ControlKind::Static, u"Source &Directory", 10, 36, 53, 15, false},
    {1002, ControlKind::Edit, u"", 66, 35, 311, 14, false},
    {1006, ControlKind::Button, u"B&rowse Dir..", 381, 33, 56, 17, false},
    {1012, ControlKind::DefButton, u"Co&nvert", 441, 33, 56, 17, false},
    {1029, ControlKind::CheckBox, u"S&ub Directory", 66, 53, 55, 14, false},
    {1015, ControlKind::CheckBox, u"DOC", 126, 53, 28, 14, false},
    {1016, ControlKind::CheckBox, u"DOCX", 156, 53, 34, 14, false},
    {1017, ControlKind::CheckBox, u"HT&M", 191, 53, 27, 14, false},
    {1018, ControlKind::CheckBox, u"HTM&L", 223, 53, 31, 14, false},
    {1023, ControlKind::CheckBox, u"ODT", 256, 53, 27, 14, false},
    {1019, ControlKind::CheckBox, u"PDF", 285, 53, 27, 14, false},
    {1022, ControlKind::CheckBox, u"PPTX", 314, 53, 29, 14, false},
    {1020, ControlKind::CheckBox, u"RTF", 346, 53, 25, 14, false},
    {1040, ControlKind::CheckBox, u"XL&S", 126, 66, 28, 14, false},
    {1041, ControlKind::CheckBox, u"XLS&X", 156, 66, 34, 14, false},
    {1042, ControlKind::CheckBox, u"ODS", 191, 66, 27, 14, false},
    {1043, ControlKind::CheckBox, u"PPT", 223, 66, 31, 14, false},
    {1044, ControlKind::CheckBox, u"ODP", 256, 66, 27, 14, false},
    {1045, ControlKind::CheckBox, u"&EPUB", 285, 66, 31, 14, false},
    {1046, ControlKind::CheckBox, u"EML", 318, 66, 29, 14, false},
    {1047, ControlKind::CheckBox, u"MS&G", 350, 66, 27, 14, false},
    {-1, ControlKind::Static, u"Output", 381, 55, 26, 10, false},
    {1051, ControlKind::CheckBox, u"Pla&in text", 409, 53, 52, 14, false},
    {1052, ControlKind::CheckBox, u"Mar&kdown", 381, 66, 46, 14, false},
    {1053, ControlKind::CheckBox, u"&JSON", 431, 66, 30, 14, false},
    {-1, ControlKind::Static, u"&Target Directory", 10, 86, 53, 16, false},
    {1003, ControlKind::Edit, u"", 66, 85, 311, 14, false},
    {1007, ControlKind::Button, u"Bro&wse Dir..", 381, 82, 56, 17, false},
    {1050, ControlKind::Button, u"&Open Folder", 441, 82, 56, 17, false},
    {1030, ControlKind::CheckBox, u"Convert to TXT(UTF-&8)", 65, 107, 90, 8, true},
    {1008, ControlKind::Button, u"S&ave List", 382, 103, 36, 17, false},
    {1010, ControlKind::Button, u"&Help", 422, 103, 36, 17, false},
    {1013, ControlKind::Button, u"Su&pport", 461, 103, 36, 17, false},
    {1027, ControlKind::ListView, u"", 7, 123, 493, 244, false},
    {1032, ControlKind::Static, u"", 7, 370, 493, 9, false},
    {1021, ControlKind::Progress, u"", 7, 381, 493, 6, false},
};
