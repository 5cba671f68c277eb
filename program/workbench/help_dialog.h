// The Help dialog (template 130): a fixed question-and-answer text in an
// edit box. The user may scroll and even type in it; nothing is read back.
#pragma once
#include <string>

#include "platform/window/window.h"

constexpr int kHelpTextEdit = 1031;

// The whole text, with CR LF line ends, ending with the support line.
std::u16string HelpText();

class CHelpDlg : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override;
  void OnCommand(Window& window, int id, int notifyCode) override;
};
