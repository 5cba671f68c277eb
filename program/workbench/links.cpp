/*
 * Hands the maker's web address, or a mailto link to its support address, to the system's opener.
 */
#include "program/workbench/links.h"

#include <string>

#include "platform/window/window.h"
#include "program/workbench/maker.h"

void OnWebLink(Window& dialog) { dialog.ShellOpen(u"open", kMakerWebAddress); }

void OnEmailLink(Window& dialog) {
  std::u16string address = u"mailto:";
  address += kMakerSupportEmail;
  dialog.ShellOpen(u"open", address);
}
