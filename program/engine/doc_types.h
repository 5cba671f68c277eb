// The document types Quillmere converts: one table that the collection, the
// dispatch, the dialog's check boxes and the settings file all read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class DocType : uint8_t { Doc, Docx, Htm, Html, Odt, Pdf, Pptx, Rtf };
constexpr size_t kDocTypeCount = 8;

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
};

// In the order of the type flags and of the settings keys.
inline constexpr std::array<DocTypeRow, kDocTypeCount> kDocTypes{{
    {DocType::Doc, u"doc", 1015, ConverterId::Loader, u"", u"IS_DOC"},
    {DocType::Docx, u"docx", 1016, ConverterId::Tco, u"docx", u"IS_DOCX"},
    {DocType::Htm, u"htm", 1017, ConverterId::Loader, u"", u"IS_HTM"},
    {DocType::Html, u"html", 1018, ConverterId::Loader, u"", u"IS_HTML"},
    {DocType::Odt, u"odt", 1023, ConverterId::Tco, u"odt", u"IS_ODT"},
    {DocType::Pdf, u"pdf", 1019, ConverterId::Xto, u"", u"IS_PDF"},
    {DocType::Pptx, u"pptx", 1022, ConverterId::Tco, u"pptx", u"IS_PPTX"},
    {DocType::Rtf, u"rtf", 1020, ConverterId::Tco, u"rtf", u"IS_RTF"},
}};

inline constexpr const DocTypeRow& RowOf(DocType type) { return kDocTypes[static_cast<size_t>(type)]; }

// The type of an extension in any letter case ("DOC", "Pdf"); nullopt for
// others. As text or as the bytes of a file name.
std::optional<DocType> DocTypeOfExtension(std::u16string_view extension);
std::optional<DocType> DocTypeOfExtension(std::string_view extension);
// The type of a native path by the extension of its last component.
std::optional<DocType> DocTypeOfPath(std::string_view path);

// The converter program's file name ("xto", "tco"); "loader" for the library.
std::u16string_view ConverterName(ConverterId converter);
// The same in the bytes of a file name.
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

  static constexpr size_t kCount = kDocTypeCount;
  std::array<bool, kCount> AsArray() const { return {isDoc, isDocx, isHtm, isHtml, isOdt, isPdf, isPptx, isRtf}; }
  static TypeFilter FromArray(const std::array<bool, kCount>& a) {
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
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
