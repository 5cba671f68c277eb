// The loader path: DOC, HTM and HTML documents are read through the
// Brindlecap library and their text is written by the program itself.
#pragma once
#include <string>
#include <string_view>

// Extracts the document's text into `docText` and writes it to `target`.
// True when this call produced the target file.
bool ConvertWithLoader(std::u16string_view source, std::u16string& docText, std::u16string_view target);

// Writes `text` (up to its first NUL) as UTF-8 without a byte-order mark, with
// CR LF line ends. True when the file was written.
bool WriteTextFile(std::u16string_view text, std::u16string_view target);
