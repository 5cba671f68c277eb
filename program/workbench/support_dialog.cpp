/*
 * Shows the maker's e-mail and web address in the Support dialog's two link controls, and hands a
 * click on either to OnEmailLink or OnWebLink.
 */
#include "program/workbench/support_dialog.h"

#include <string>

#include "program/workbench/links.h"
#include "program/workbench/maker.h"

void CSupportDlg::OnInitDialog(Window& window) {
  window.SetControlText(kEmailLinkControl, std::u16string(u"Email ") + std::u16string(kMakerSupportEmail));
  window.SetControlText(kWebLinkControl, std::u16string(u"Web  ") + std::u16string(kMakerWebAddress));
}

void CSupportDlg::OnCommand(Window& window, int id, int notifyCode) {
  if (notifyCode == kNotifyClicked && id == kEmailLinkControl) {
    OnEmailLink(window);
    return;
  }
  if (notifyCode == kNotifyClicked && id == kWebLinkControl) {
    OnWebLink(window);
    return;
  }
  // Any other command, or another notification from a link control, goes to the base handler.
  DialogHandler::OnCommand(window, id, notifyCode);
}
