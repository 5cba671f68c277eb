// Placeholder until the library lands: converts nothing.
#include "program/workbench/loader_path/loader_path.h"

bool ConvertWithLoader(std::u16string_view, std::u16string& docText, std::u16string_view) {
  docText.clear();
  return false;
}

bool WriteTextFile(std::u16string_view, std::u16string_view) { return false; }
