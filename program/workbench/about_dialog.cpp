/*
 * Puts the maker's web address into the About dialog's link control in an underlined font and
 * routes clicks on that control to OnWebLink.
 */
#include "program/workbench/about_dialog.h"

#include "program/workbench/links.h"
#include "program/workbench/maker.h"

FontDescription AboutLinkFont() {
  FontDescription font;
  font.height = -15;
  font.width = -7;
  font.weight = 400;
  font.underline = true;
  font.faceName = u"微软雅黑";
  return font;
}

void CAboutDlg::OnInitDialog(Window& window) {
  window.SetControlText(kWebLinkControl, kMakerWebAddress);
  // The window keeps the font for as long as the control lives.
  window.SetControlFont(kWebLinkControl, AboutLinkFont());
}

void CAboutDlg::OnCommand(Window& window, int id, int notifyCode) {
  // Only a click opens the link; any other notification from the control, and every other command,
  // goes to DialogHandler.
  if (id == kWebLinkControl && notifyCode == kNotifyClicked) {
    OnWebLink(window);
    return;
  }
  DialogHandler::OnCommand(window, id, notifyCode);
}
