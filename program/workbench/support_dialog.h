// The Support dialog (template 141): the maker's e-mail and web links.
#pragma once
#include "platform/window/window.h"

class CSupportDlg : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override;
  void OnCommand(Window& window, int id, int notifyCode) override;
};
