// A document's text through the library's exported LoadDoc, for the programs
// that call it: the BSTRs are made and released here only, and a native path
// crosses into UTF-16 here only.
#pragma once
#include <string>
#include <string_view>

#include "platform/winapi/hresult.h"

struct LoadedText {
  HRESULT code = E_FAIL;  // LoadDoc's result
  std::u16string text;    // up to its first NUL; may come with a failure code
};

// `nativePath` is the file system's bytes, up to its first NUL; a name that is
// not UTF-8 reaches the library with its bytes as U+DC80..U+DCFF.
LoadedText LoadDocText(std::string_view nativePath);
