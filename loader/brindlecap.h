// libBrindlecap.so: a document's text through the content filters.
// Strings are BSTRs (platform/winapi/bstr.h). A string passed in stays the
// caller's; a string handed out is the caller's to release with SysFreeString.
#pragma once
#include "platform/winapi/bstr.h"
#include "platform/winapi/hresult.h"

#if defined(__GNUC__)
#define BRINDLECAP_API __attribute__((visibility("default")))
#else
#define BRINDLECAP_API
#endif

extern "C" {
// Reads the document whose full path `*path` holds and stores its text in
// `*text` (a new string, or null), releasing the string `*text` held once the
// path has been accepted. S_OK: the whole document; S_FALSE: cut at
// 10,485,760 code units; otherwise a failure code, possibly with the text
// read before the failure. E_POINTER for a null path and E_INVALIDARG for an
// empty one leave `*text` untouched.
BRINDLECAP_API HRESULT LoadDoc(BSTR* path, BSTR* text);

// Demonstration entries: message boxes and constants.
BRINDLECAP_API int getNum();
// Shows "Hello" captioned with `*caption`; stores a new "Hello 55" in `*out`
// without releasing what it held.
BRINDLECAP_API int getStr(BSTR* caption, BSTR* out);
BRINDLECAP_API int dspStr(BSTR caption);
// Shows "Hello str_a" captioned with `caption`, then "Hello str_b" captioned
// with `*text`; stores a new "Hello 66" in `*text` without releasing it.
BRINDLECAP_API int dspStr2(BSTR caption, BSTR* text);
}

class BRINDLECAP_API CBrindlecap {
 public:
  CBrindlecap();
  CBrindlecap& operator=(const CBrindlecap&);

  // As the plain LoadDoc, with the variables passed by reference.
  long LoadDoc(BSTR& path, BSTR& text);
  // The text, or null; a new empty string when the path is null or empty.
  BSTR LoadDoc(BSTR& path);

  int Hello();
  int DisplayBSTR(BSTR* text);
};

BRINDLECAP_API extern int nBrindlecap;
BRINDLECAP_API int fnBrindlecap();
