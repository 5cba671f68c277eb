#include "program/workbench/loader_path/loader_path.h"

#include "loader/brindlecap.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
std::u16string_view UpToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }
}  // namespace

bool ConvertWithLoader(std::u16string_view source, std::u16string& docText, std::u16string_view target) {
  const std::u16string sourceCopy(UpToNul(source));
  BSTR path = SysAllocString(sourceCopy.c_str());
  BSTR text = SysAllocString(u"");
  const HRESULT hr = LoadDoc(&path, &text);
  docText.assign(UpToNul(BstrView(text)));
  SysFreeString(path);
  SysFreeString(text);
  // A failure that left no text writes nothing: an existing target stays as
  // it was and the document counts as not converted.
  if (FAILED(hr) && docText.empty()) return false;
  return WriteTextFile(docText, target);
}

bool WriteTextFile(std::u16string_view text, std::u16string_view target) {
  return WriteOutputFile(target, WithCrLf(Utf16ToUtf8(UpToNul(text))));
}
