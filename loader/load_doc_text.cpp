/*
 * Wraps the exported LoadDoc for native paths: converts the path to UTF-16, makes and frees both
 * BSTRs, and returns the code with the text cut at its first NUL.
 */
#include "loader/load_doc_text.h"

#include "loader/brindlecap.h"
#include "platform/core/files.h"

LoadedText LoadDocText(std::string_view nativePath) {
  const std::u16string path16 = PathFromNative(nativePath.substr(0, nativePath.find('\0')));
  BSTR path = SysAllocString(path16.c_str());
  BSTR text = SysAllocString(u"");
  LoadedText loaded;
  loaded.code = LoadDoc(&path, &text);
  const std::u16string_view got = BstrView(text);
  loaded.text.assign(got.substr(0, got.find(u'\0')));
  SysFreeString(path);
  SysFreeString(text);
  return loaded;
}
