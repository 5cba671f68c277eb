/*
 * Maps file names to document types through the kDocTypes table and names the converters;
 * DocTypeOfPath takes the extension after the last dot of the last path component and hands it to
 * DocTypeOfExtension, which compares it letter by letter against each row.
 */
#include "program/engine/doc_types.h"

std::optional<DocType> DocTypeOfExtension(std::string_view extension) {
  // The table's extensions are ASCII: a byte of a longer character matches none.
  for (const DocTypeRow& row : kDocTypes) {
    if (row.extension.size() != extension.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < extension.size(); ++i) {
      // ASCII capitals fold to lower case, so "PDF" and "Pdf" both match the row "pdf"; every
      // other byte compares as it stands.
      char16_t c = static_cast<unsigned char>(extension[i]);
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      same = c == row.extension[i];
    }
    if (same) return row.type;
  }
  return std::nullopt;
}

std::optional<DocType> DocTypeOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot decides: "a.b.docx" gives "docx", and a name without a dot has no type.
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
