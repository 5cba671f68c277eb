// The document types Quillmere converts: one table that the collection, the
// dispatch, the dialog's check boxes and the settings file all read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The dialog's original eight, then the office archive's further types.
enum class DocType : uint8_t { Doc, Docx, Htm, Html, Odt, Pdf, Pptx, Rtf, Xls, Xlsx, Ods, Ppt, Odp, Epub, Eml, Msg };
constexpr size_t kDocTypeCount = 16;
// The first eight keep their boxes in the first row and their app.dat cells.
constexpr size_t kOriginalDocTypeCount = 8;

// Who turns a document into text: the library in process, or one of the two
// converter programs beside the executable.
enum class ConverterId : uint8_t { Loader, Xto, Tco };

struct DocTypeRow {
  DocType type;
  std::u16string_view extension;  // lower case, without the dot
  int checkBoxId;                 // the main dialog's box for the type
  ConverterId converter;
  std::u16string_view modeWord;     // tco's first argument; empty for the others
  std::u16string_view settingsKey;  // its flag in app.dat
  std::u16string_view description;  // the box's tooltip
};

// In the order of the type flags and of the settings keys.
inline constexpr std::array<DocTypeRow, kDocTypeCount> kDocTypes{{
    {DocType::Doc, u"doc", 1015, ConverterId::Loader, u"", u"IS_DOC", u"Word 97-2003 documents (.doc)"},
    {DocType::Docx, u"docx", 1016, ConverterId::Tco, u"docx", u"IS_DOCX", u"Word documents (.docx)"},
    {DocType::Htm, u"htm", 1017, ConverterId::Loader, u"", u"IS_HTM", u"Web pages (.htm)"},
    {DocType::Html, u"html", 1018, ConverterId::Loader, u"", u"IS_HTML", u"Web pages (.html)"},
    {DocType::Odt, u"odt", 1023, ConverterId::Tco, u"odt", u"IS_ODT", u"OpenDocument texts (.odt)"},
    {DocType::Pdf, u"pdf", 1019, ConverterId::Xto, u"", u"IS_PDF", u"PDF documents (.pdf)"},
    {DocType::Pptx, u"pptx", 1022, ConverterId::Tco, u"pptx", u"IS_PPTX", u"PowerPoint presentations (.pptx)"},
    {DocType::Rtf, u"rtf", 1020, ConverterId::Tco, u"rtf", u"IS_RTF", u"Rich Text documents (.rtf)"},
    {DocType::Xls, u"xls", 1040, ConverterId::Loader, u"", u"IS_XLS", u"Excel 97-2003 workbooks (.xls)"},
    {DocType::Xlsx, u"xlsx", 1041, ConverterId::Loader, u"", u"IS_XLSX", u"Excel workbooks (.xlsx)"},
    {DocType::Ods, u"ods", 1042, ConverterId::Loader, u"", u"IS_ODS", u"OpenDocument spreadsheets (.ods)"},
    {DocType::Ppt, u"ppt", 1043, ConverterId::Loader, u"", u"IS_PPT", u"PowerPoint 97-2003 presentations (.ppt)"},
    {DocType::Odp, u"odp", 1044, ConverterId::Loader, u"", u"IS_ODP", u"OpenDocument presentations (.odp)"},
    {DocType::Epub, u"epub", 1045, ConverterId::Loader, u"", u"IS_EPUB", u"E-books (.epub)"},
    {DocType::Eml, u"eml", 1046, ConverterId::Loader, u"", u"IS_EML", u"Mail messages (.eml)"},
    {DocType::Msg, u"msg", 1047, ConverterId::Loader, u"", u"IS_MSG", u"Outlook messages (.msg)"},
}};

inline constexpr const DocTypeRow& RowOf(DocType type) { return kDocTypes[static_cast<size_t>(type)]; }

// The type of an extension (the bytes of a file name) in any letter case
// ("DOC", "Pdf"); nullopt for others.
std::optional<DocType> DocTypeOfExtension(std::string_view extension);
// The type of a native path by the extension of its last component.
std::optional<DocType> DocTypeOfPath(std::string_view path);

// The converter program's file name ("xto", "tco"); "loader" for the library.
std::u16string_view ConverterName(ConverterId converter);
// The same as the bytes of a file name.
std::string ConverterFileName(ConverterId converter);

// One flag per document type, in the table's order.
struct TypeFilter {
  bool isDoc = true;
  bool isDocx = true;
  bool isHtm = true;
  bool isHtml = true;
  bool isOdt = true;
  bool isPdf = true;
  bool isPptx = true;
  bool isRtf = true;
  bool isXls = true;
  bool isXlsx = true;
  bool isOds = true;
  bool isPpt = true;
  bool isOdp = true;
  bool isEpub = true;
  bool isEml = true;
  bool isMsg = true;

  static constexpr size_t kCount = kDocTypeCount;
  std::array<bool, kCount> AsArray() const {
    return {isDoc, isDocx, isHtm, isHtml, isOdt, isPdf, isPptx, isRtf,
            isXls, isXlsx, isOds, isPpt,  isOdp, isEpub, isEml, isMsg};
  }
  static TypeFilter FromArray(const std::array<bool, kCount>& a) {
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]};
  }
  static TypeFilter None() { return FromArray({}); }
  bool Allows(DocType type) const { return AsArray()[static_cast<size_t>(type)]; }
  void Set(DocType type, bool on) {
    auto a = AsArray();
    a[static_cast<size_t>(type)] = on;
    *this = FromArray(a);
  }
  bool operator==(const TypeFilter&) const = default;
};
