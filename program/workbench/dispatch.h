// Chooses the converter of one document by its extension and runs it.
#pragma once
#include <string>
#include <string_view>

// What ConvertDocument would run for a path; None for any other extension
// (the comparison is exact and case-sensitive: "DOC" matches nothing).
enum class Converter { None, Loader, Docx, Odt, Pptx, Rtf, Pdf };
Converter ConverterFor(std::u16string_view sourcePath);

// Converts `source` into the text file `target`. True only when this call
// produced the target; false when no converter exists for it or it failed.
bool ConvertDocument(std::u16string_view target, std::u16string_view source, std::u16string& docText);
