// The About dialog (template 100): the version and the web address, shown as
// an underlined link.
#pragma once
#include "platform/window/window.h"

// The link's font: 15 pixels high, underlined, in a face with Chinese names
// that a system without it replaces by the nearest face it has.
FontDescription AboutLinkFont();

class CAboutDlg : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override;
  void OnCommand(Window& window, int id, int notifyCode) override;
};
