#include "program/engine/doc_types.h"

#include <type_traits>

namespace {
// The table's extensions are ASCII, so text and bytes compare alike.
template <typename Char>
std::optional<DocType> TypeOfExtension(std::basic_string_view<Char> extension) {
  for (const DocTypeRow& row : kDocTypes) {
    if (row.extension.size() != extension.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < extension.size(); ++i) {
      char32_t c = static_cast<std::make_unsigned_t<Char>>(extension[i]);
      if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
      same = c == row.extension[i];
    }
    if (same) return row.type;
  }
  return std::nullopt;
}
}  // namespace

std::optional<DocType> DocTypeOfExtension(std::u16string_view extension) { return TypeOfExtension(extension); }
std::optional<DocType> DocTypeOfExtension(std::string_view extension) { return TypeOfExtension(extension); }

std::optional<DocType> DocTypeOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return DocTypeOfExtension(name.substr(dot + 1));
}

std::u16string_view ConverterName(ConverterId converter) {
  switch (converter) {
    case ConverterId::Loader: return u"loader";
    case ConverterId::Xto: return u"xto";
    case ConverterId::Tco: return u"tco";
  }
  return u"";
}

std::string ConverterFileName(ConverterId converter) {
  const std::u16string_view name = ConverterName(converter);
  return std::string(name.begin(), name.end());  // ASCII
}
