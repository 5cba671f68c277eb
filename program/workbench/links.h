// The two links of the information dialogs: each hands one of the maker's
// addresses to the system's handler and leaves the dialog open.
#pragma once

class Window;

constexpr int kWebLinkControl = 1034;    // About and Support
constexpr int kEmailLinkControl = 1036;  // Support

// Opens the maker's web address.
void OnWebLink(Window& dialog);
// Opens "mailto:" and the support address.
void OnEmailLink(Window& dialog);
