// The Help dialog (template 130): a fixed question-and-answer text in a
// read-only edit box, and a button for About.
#pragma once
#include <string>

#include "platform/window/window.h"

constexpr int kHelpTextEdit = 1031;
constexpr int kHelpAboutButton = 1035;

// The whole text, with CR LF line ends, ending with the support line.
std::u16string HelpText();

class CHelpDlg : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override;
  void OnCommand(Window& window, int id, int notifyCode) override;
};
