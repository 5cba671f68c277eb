// Excel 97-2003 workbooks: BIFF8 records in the "Workbook" stream of a
// compound file. Builds, saves and loads a workbook of text and number cells
// with fonts and cell formats; nothing more (no formulas, no sheet layout).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet {

// The grid of a BIFF8 sheet.
constexpr int kMaxRow = 65535;
constexpr int kMaxColumn = 255;
// Longest cell text kept; longer texts are cut there (never inside a
// surrogate pair), as Excel refuses longer cells.
constexpr size_t kMaxCellTextChars = 32767;
// Excel's own limits on a workbook's fonts and cell formats.
constexpr size_t kMaxFonts = 510;
constexpr size_t kMaxFormats = 4000;
constexpr size_t kMaxFontNameChars = 31;
constexpr size_t kMaxSheetNameChars = 31;
// What a load accepts, so a hostile file cannot exhaust memory.
constexpr uint64_t kMaxWorkbookFileBytes = 512ull << 20;
constexpr size_t kMaxWorksheets = 1024;

struct Font {
  std::u16string name = u"Arial";
  uint16_t height = 200;  // twentieths of a point
  uint16_t weight = 400;  // 400 normal, 700 bold
  uint16_t attributes = 0;  // kItalic | kStrikeOut | kOutline | kShadow
  uint16_t colourIndex = 0x7FFF;  // automatic window text
  uint16_t escapement = 0;  // 0 none, 1 superscript, 2 subscript
  uint8_t underline = 0;
  uint8_t family = 0;
  uint8_t charset = 0;

  static constexpr uint16_t kItalic = 0x0002;
  static constexpr uint16_t kStrikeOut = 0x0008;
  static constexpr uint16_t kOutline = 0x0010;
  static constexpr uint16_t kShadow = 0x0020;
  bool operator==(const Font&) const = default;
};

enum class HorizontalAlignment : uint8_t { General = 0, Left, Centre, Right, Fill, Justify, CentreAcross, Distributed };
enum class VerticalAlignment : uint8_t { Top = 0, Centre, Bottom, Justify, Distributed };

struct CellFormat {
  uint16_t fontIndex = 0;
  uint16_t numberFormat = 0;  // 0 is "General"
  HorizontalAlignment horizontal = HorizontalAlignment::General;
  VerticalAlignment vertical = VerticalAlignment::Bottom;
  bool wrap = false;
  uint8_t rotation = 0;
  uint8_t indent = 0;  // 0..15
  // Line styles (0 none .. 13) and colour indexes (0..127) of the four borders.
  uint8_t borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
  uint8_t colourLeft = 0, colourRight = 0, colourTop = 0, colourBottom = 0;
  uint8_t pattern = 0;  // 0 no fill, 1 solid, ...
  uint8_t patternForeground = 64;  // 64 and 65: the system's window colours
  uint8_t patternBackground = 65;
  bool operator==(const CellFormat&) const = default;
};

enum class CellKind : uint8_t { Empty, Text, Number, Boolean, Error };

class Cell {
 public:
  // Text as a 16-bit string; an empty text empties the cell.
  void SetText16(std::u16string_view text);
  // SetText16 that takes the caller's string over instead of copying it.
  void TakeText16(std::u16string&& text);
  // Text as an 8-bit (compressed) string. A text with a character above
  // U+00FF cannot be compressed and is kept as a 16-bit string.
  void SetText8(std::u16string_view text);
  void SetInteger(int32_t value);
  // The text of a text cell (8-bit or 16-bit); nothing for any other cell.
  std::optional<std::u16string> GetText() const;
  void SetFormat(uint16_t formatIndex) { format_ = formatIndex; }

  CellKind Kind() const { return kind_; }
  uint16_t Format() const { return format_; }
  bool IsCompressed() const { return compressed_; }
  double Number() const { return number_; }  // Number and Boolean (0/1) and Error (its code) cells
  const std::u16string& Text() const { return text_; }  // empty unless a text cell

 private:
  friend class BiffReader;
  CellKind kind_ = CellKind::Empty;
  bool compressed_ = false;
  uint16_t format_ = kDefaultFormat;
  double number_ = 0;
  std::u16string text_;

 public:
  // The workbook's default cell format.
  static constexpr uint16_t kDefaultFormat = 15;
};

class Worksheet {
 public:
  explicit Worksheet(std::u16string name) : name_(std::move(name)) {}
  const std::u16string& Name() const { return name_; }
  // The cell at that place, created empty if new; nullptr outside the grid.
  Cell* CellAt(int row, int column);
  // The cell if it exists, without creating it.
  const Cell* Find(int row, int column) const;
  // Cells by key (row << 8 | column), so in row and then column order.
  const std::map<uint32_t, Cell>& Cells() const { return cells_; }

 private:
  std::u16string name_;
  std::map<uint32_t, Cell> cells_;
};

enum class SaveStatus { Ok, Locked, CannotWrite, TooLarge };

enum class LoadStatus {
  Ok,
  CannotOpen,  // missing, no permission to read and write, or a directory
  Locked,  // held open exclusively by another program
  TooLarge,
  NotCompoundFile,
  NoWorkbookStream,
  NotBiff8,  // an older BIFF version or not a workbook globals stream
  Encrypted,
  Damaged,  // a record or an offset that does not fit
  OutOfMemory,  // an allocation failed while reading: the caller keeps its defaults
};

struct LoadResult {
  LoadStatus status = LoadStatus::CannotOpen;
  uint64_t offset = 0;  // in the Workbook stream, where the damage was found
  const char* Description() const;
  explicit operator bool() const { return status == LoadStatus::Ok; }
};

class Workbook {
 public:
  // An empty workbook with one worksheet "Sheet1", the default font and the
  // default cell format, and no cells.
  Workbook();
  ~Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;

  // The first worksheet in sheet order; nullptr when the workbook has none.
  Worksheet* FirstWorksheet();
  std::vector<std::unique_ptr<Worksheet>>& Worksheets() { return sheets_; }

  // The index of an equal font in the workbook, or of the font appended
  // (the default font 0 once the workbook holds kMaxFonts).
  uint16_t RegisterFont(const Font& font);
  // The index of an equal cell format in the workbook, or of the format
  // appended (the default cell format once the workbook holds kMaxFormats).
  uint16_t CellFormatIndex(const CellFormat& format);
  const Font* FontAt(uint16_t index) const;
  const CellFormat* FormatAt(uint16_t index) const;

  // Writes the compound file to a temporary file beside `path` and renames
  // it over `path`. A file held locked by another program is left alone.
  SaveStatus SaveToPath(std::u16string_view path) const;
  // Replaces this workbook's content with the file's. Opens the file for
  // read and write and takes an exclusive lock, as the file is ours.
  LoadResult LoadFromPath(std::u16string_view path);

  // The BIFF8 records of the "Workbook" stream, and their reading.
  std::string WorkbookStream() const;
  LoadResult ParseWorkbookStream(std::string_view stream);

 private:
  friend class BiffReader;
  struct FormatEntry {
    CellFormat format;
    bool isStyle = false;  // a cell style's format, never a cell's own
  };
  std::vector<Font> fonts_;  // in record order; font index 4 does not exist
  std::vector<FormatEntry> formats_;  // by index: the 15 style formats, then the default cell format
  std::vector<std::unique_ptr<Worksheet>> sheets_;
};

}  // namespace spreadsheet
