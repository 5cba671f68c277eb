/*
 * Turns SavedSettings into one row of text cells and back, and stores that row in a workbook whose
 * first row holds a bold key for each column. SaveSettingsTo fills a SettingsValues array column
 * by column and WriteSettingsWorkbook writes it. ReadSettingsWorkbook reads the same columns back,
 * and LoadSettingsFrom parses them, falling back to defaults for empty or unknown cells.
 * SettingsPath chooses the file, with a per-process override first; LoadSettings and SaveSettings
 * also make the file's folder when the program is installed.
 */
#include <mutex>

#include "platform/core/files.h"
#include "program/engine/paths.h"
#include "program/workbook/header_format.h"
#include "program/workbook/settings_location.h"
#include "program/workbook/workbook.h"

namespace {
// The three paths, the subdirectory flag, then one flag per document type.
static_assert(kSettingsCount == 4 + kDocTypeCount + kLayoutCellCount + kFormatCellCount);
// Column indices: after the three paths and the subdirectory flag come the type flags, then
// kLayoutCellCount layout cells, then the format cell.
constexpr size_t kFirstLayoutCell = 4 + kDocTypeCount;
constexpr size_t kFormatCell = kFirstLayoutCell + kLayoutCellCount;
constexpr std::array<std::u16string_view, kLayoutCellCount> kLayoutKeys{
    u"WINDOW_X", u"WINDOW_Y", u"WINDOW_WIDTH", u"WINDOW_HEIGHT", u"COLUMN_WIDTHS", u"LAST_SOURCE"};
// Built at compile time in column order. A key's position must match the column where
// SaveSettingsTo puts its value, since reading goes by column alone.
constexpr std::array<std::u16string_view, kSettingsCount> kKeys = [] {
  std::array<std::u16string_view, kSettingsCount> keys{u"SRC_FILE", u"SRC_DIR", u"DEST_DIR", u"IS_SUBDIR"};
  for (size_t i = 0; i < kDocTypes.size(); ++i) keys[4 + i] = kDocTypes[i].settingsKey;
  for (size_t i = 0; i < kLayoutKeys.size(); ++i) keys[kFirstLayoutCell + i] = kLayoutKeys[i];
  keys[kFormatCell] = u"OUTPUT_FORMAT";
  return keys;
}();
constexpr std::u16string_view kLastSourceFile = u"FILE";
constexpr std::u16string_view kLastSourceDirectory = u"DIR";
constexpr int kKeyRow = 0;
constexpr int kValueRow = 1;
// Column of IS_SUBDIR; type flag i sits in column kFirstFlag + 1 + i.
constexpr size_t kFirstFlag = 3;

std::u16string FlagText(bool flag) { return flag ? u"1" : u"0"; }
// Exactly "1" is true; "true", "01", " 1" and an empty cell are not.
bool FlagOf(const std::u16string& text) { return text == u"1"; }
// A type added after the original eight: a file written before it has no
// cell for it, and the type is then ticked, as at a first start.
bool AddedTypeFlagOf(const std::u16string& text) { return text.empty() || text == u"1"; }

// A decimal integer within [low, high], with an optional minus; anything
// else (blanks, a fraction, too many digits) is no value.
std::optional<int> IntegerOf(std::u16string_view text, int low, int high) {
  // At most nine digits keep value * 10 inside the int range: 999999999 fits, while ten digits
  // could overflow.
  constexpr size_t kMaxDigits = 9;
  // A lone "-" leaves nothing and is no value; "+5" is not taken; "-120" gives -120.
  const bool negative = !text.empty() && text.front() == u'-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::u16string IntegerText(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}
}  // namespace

WindowLayout LayoutOfCells(const SettingsValues& values) {
  // cell points at the six layout cells: x, y, width, height, column widths, last source.
  const std::u16string* cell = &values[kFirstLayoutCell];
  WindowLayout layout;
  layout.x = IntegerOf(cell[0], -kMaxWindowCoordinate, kMaxWindowCoordinate);
  layout.y = IntegerOf(cell[1], -kMaxWindowCoordinate, kMaxWindowCoordinate);
  layout.width = IntegerOf(cell[2], 1, kMaxWindowSize);
  layout.height = IntegerOf(cell[3], 1, kMaxWindowSize);
  // "80,272,272,240": all of them good, or none taken.
  const std::u16string_view widths = cell[4];
  // Each pass takes the text up to the next comma or the end. A trailing comma gives an empty last
  // piece, so "80," keeps no widths; an empty cell skips the loop.
  for (size_t start = 0; !widths.empty() && start <= widths.size();) {
    const size_t comma = std::min(widths.find(u',', start), widths.size());
    const std::optional<int> width = IntegerOf(widths.substr(start, comma - start), 1, kMaxColumnWidth);
    // A seventeenth good width drops them all, as any bad piece does.
    if (!width || layout.columnWidths.size() == kMaxColumns) {
      layout.columnWidths.clear();
      break;
    }
    layout.columnWidths.push_back(*width);
    start = comma + 1;
  }
  // Any other text in the cell leaves lastSourceIsFile as nullopt.
  if (cell[5] == kLastSourceFile) layout.lastSourceIsFile = true;
  if (cell[5] == kLastSourceDirectory) layout.lastSourceIsFile = false;
  return layout;
}

void PutLayoutCells(SettingsValues& values, const WindowLayout& layout) {
  std::u16string* cell = &values[kFirstLayoutCell];
  const std::optional<int> numbers[] = {layout.x, layout.y, layout.width, layout.height};
  // A missing number is written as an empty cell, which LayoutOfCells reads back as nullopt.
  for (size_t i = 0; i < std::size(numbers); ++i) cell[i] = numbers[i] ? IntegerText(*numbers[i]) : u"";
  cell[4].clear();
  // Widths past the sixteenth are not written, matching what LayoutOfCells accepts.
  for (size_t i = 0; i < layout.columnWidths.size() && i < kMaxColumns; ++i)
    cell[4] += (i ? u"," : u"") + IntegerText(layout.columnWidths[i]);
  cell[5] = layout.lastSourceIsFile ? std::u16string(*layout.lastSourceIsFile ? kLastSourceFile : kLastSourceDirectory)
                                    : u"";
}

namespace {
std::mutex gOverrideMutex;
std::u16string gOverridePath;
}  // namespace

void SetSettingsPathOverride(std::u16string path) {
  std::lock_guard lock(gOverrideMutex);
  gOverridePath = std::move(path);
}

std::u16string SettingsPath() {
  {
    std::lock_guard lock(gOverrideMutex);
    if (!gOverridePath.empty()) return gOverridePath;
  }
  return SettingsPathFor(PathFromNative(GetProgramDirectory()), CurrentSettingsEnvironment());
}

namespace {
// The settings path with its folder made, for an installed program whose
// config folder may not exist yet.
std::u16string PreparedSettingsPath() {
  const std::u16string path = SettingsPath();
  // CreateSettingsFolder's result is not checked; a folder that cannot be made shows up only as a
  // failed read or write.
  if (LayoutOf(PathFromNative(GetProgramDirectory())) == ProgramLayout::Installed) CreateSettingsFolder(path);
  return path;
}
}  // namespace

std::optional<SavedSettings> LoadSettings(const SavedSettings& current) {
  return LoadSettingsFrom(PreparedSettingsPath(), current);
}
void SaveSettings(const SavedSettings& settings) { SaveSettingsTo(PreparedSettingsPath(), settings); }

std::optional<SavedSettings> LoadSettingsFrom(std::u16string_view path, const SavedSettings& current) {
  // A missing file is first written from current, so a first start reads current back; if that
  // write fails, the read fails too and nullopt is returned.
  if (!PathExists(path)) SaveSettingsTo(path, current);
  const std::optional<SettingsValues> values = ReadSettingsWorkbook(path);
  if (!values) return std::nullopt;
  SavedSettings read;
  read.srcFile = (*values)[0];
  read.srcDir = (*values)[1];
  read.destDir = (*values)[2];
  read.isSubDir = FlagOf((*values)[kFirstFlag]);
  std::array<bool, TypeFilter::kCount> types{};
  for (size_t i = 0; i < TypeFilter::kCount; ++i) {
    const std::u16string& text = (*values)[kFirstFlag + 1 + i];
    // Types from kOriginalDocTypeCount on count an empty cell as ticked, while the original ones
    // need exactly "1".
    types[i] = i < kOriginalDocTypeCount ? FlagOf(text) : AddedTypeFlagOf(text);
  }
  read.typeFilter = TypeFilter::FromArray(types);
  read.layout = LayoutOfCells(*values);
  const std::u16string& format = (*values)[kFormatCell];
  // Each UTF-16 unit is narrowed to one char for the parser; an empty or unknown word gives plain
  // text.
  read.format = ParseOutputFormatWord(std::string(format.begin(), format.end())).value_or(OutputFormat::Text);
  return read;
}

void SaveSettingsTo(std::u16string_view path, const SavedSettings& settings) {
  SettingsValues values;
  PutLayoutCells(values, settings.layout);
  values[0] = settings.srcFile;
  values[1] = settings.srcDir;
  values[2] = settings.destDir;
  values[kFirstFlag] = FlagText(settings.isSubDir);
  const auto types = settings.typeFilter.AsArray();
  for (size_t i = 0; i < TypeFilter::kCount; ++i) values[kFirstFlag + 1 + i] = FlagText(types[i]);
  const std::string_view format = OutputFormatWord(settings.format);
  values[kFormatCell].assign(format.begin(), format.end());
  // The write's result is not passed on, so a file that cannot be written leaves no trace here.
  WriteSettingsWorkbook(path, values);
}

bool WriteSettingsWorkbook(std::u16string_view path, std::span<const std::u16string> values) {
  spreadsheet::Workbook book;
  spreadsheet::Worksheet& sheet = *book.FirstWorksheet();
  const uint16_t keyFormat = AddHeaderFormat(book);
  // All keys are written, however many values there are; a column without a value gets only its
  // key.
  for (size_t column = 0; column < kSettingsCount; ++column) {
    spreadsheet::Cell* key = sheet.CellAt(kKeyRow, int(column));
    key->SetText16(kKeys[column]);
    key->SetFormat(keyFormat);
  }
  for (size_t column = 0; column < values.size() && column < kSettingsCount; ++column) {
    sheet.CellAt(kValueRow, int(column))->SetText16(values[column]);
  }
  return book.SaveToPath(path) == spreadsheet::SaveStatus::Ok;
}

std::optional<SettingsValues> ReadSettingsWorkbook(std::u16string_view path) {
  spreadsheet::Workbook book;
  if (!book.LoadFromPath(path)) return std::nullopt;
  spreadsheet::Worksheet* sheet = book.FirstWorksheet();
  if (!sheet) return std::nullopt;
  // Values are taken by column; the keys in row 1 are never looked at.
  SettingsValues values;
  for (size_t column = 0; column < kSettingsCount; ++column) {
    // A cell without text reads as an empty string, so a file written before a column existed
    // gives that column its empty default.
    values[column] = sheet->CellAt(kValueRow, int(column))->GetText().value_or(u"");
  }
  return values;
}
