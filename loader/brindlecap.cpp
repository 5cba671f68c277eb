/*
 * Exposes document extraction through a C entry point and CBrindlecap methods, each passing the
 * caller's path to ExtractInApartment. It also holds demonstration entries that show message boxes
 * through ShowMessage and return fixed numbers; the local helper shows a null BSTR as an empty
 * string.
 */
#include "loader/brindlecap.h"

#include "loader/extract.h"
#include "platform/winapi/message_sink.h"

namespace {
std::u16string_view Shown(BSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }
}  // namespace

extern "C" HRESULT LoadDoc(BSTR* path, BSTR* text) {
  if (!path) return E_POINTER;  // and `*text` stays as it was
  return ExtractInApartment(*path, text);
}

long CBrindlecap::LoadDoc(BSTR& path, BSTR& text) { return ExtractInApartment(path, &text); }

BSTR CBrindlecap::LoadDoc(BSTR& path) {
  // Starts from an empty string so that a refused path, which returns before the variable is
  // touched, still hands back a string. The result code is dropped.
  BSTR text = SysAllocString(u"");
  ExtractInApartment(path, &text);
  return text;
}

CBrindlecap::CBrindlecap() = default;

// The class holds no fields, so assignment has nothing to copy.
CBrindlecap& CBrindlecap::operator=(const CBrindlecap&) { return *this; }

int CBrindlecap::Hello() {
  ShowMessage(u"", u"Hello");
  return 1;
}

int CBrindlecap::DisplayBSTR(BSTR* text) {
  ShowMessage(u"", text ? Shown(*text) : std::u16string_view());
  return 1;
}

int nBrindlecap = 0;

int fnBrindlecap() { return 42; }

extern "C" int getNum() { return 5; }

extern "C" int getStr(BSTR* caption, BSTR* out) {
  ShowMessage(caption ? Shown(*caption) : std::u16string_view(), u"Hello");
  if (out) *out = SysAllocString(u"Hello 55");
  return 5;
}

extern "C" int dspStr(BSTR caption) {
  ShowMessage(Shown(caption), u"Hello");
  return 6;
}

extern "C" int dspStr2(BSTR caption, BSTR* text) {
  ShowMessage(Shown(caption), u"Hello str_a");
  ShowMessage(text ? Shown(*text) : std::u16string_view(), u"Hello str_b");
  if (text) *text = SysAllocString(u"Hello 66");
  return 6;
}
