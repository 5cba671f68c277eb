/*
 * Maps a source path's extension to one converter and runs it. DOC, HTM and HTML go through the
 * loader, which alone receives docText; the other known types go to their external converter.
 */
#include "program/workbench/dispatch.h"

#include "program/workbench/converters.h"
#include "program/workbench/loader_path/loader_path.h"
#include "program/engine/paths.h"

Converter ConverterFor(std::u16string_view sourcePath) {
  // Each extension appears once, so the order of the table does not change which converter is
  // chosen.
  static const std::pair<std::u16string_view, Converter> kTable[] = {
      {u"doc", Converter::Loader}, {u"htm", Converter::Loader}, {u"html", Converter::Loader},
      {u"docx", Converter::Docx},  {u"odt", Converter::Odt},    {u"pptx", Converter::Pptx},
      {u"rtf", Converter::Rtf},    {u"pdf", Converter::Pdf}};
  const std::u16string extension = GetExtension(sourcePath);
  for (const auto& [word, converter] : kTable)
    if (extension == word) return converter;
  return Converter::None;
}

// The target comes first here, while every converter called below takes the source first.
bool ConvertDocument(std::u16string_view target, std::u16string_view source, std::u16string& docText) {
  switch (ConverterFor(source)) {
    case Converter::Loader: return ConvertWithLoader(source, docText, target);
    case Converter::Docx: return ConvertDocx(source, target);
    case Converter::Odt: return ConvertOdt(source, target);
    case Converter::Pptx: return ConvertPptx(source, target);
    case Converter::Rtf: return ConvertRtf(source, target);
    case Converter::Pdf: return ConvertPdf(source, target);
    case Converter::None: break;
  }
  return false;
}
