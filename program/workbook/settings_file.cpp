#include <mutex>

#include "platform/core/files.h"
#include "program/workbench/state/job_state.h"
#include "program/workbook/header_format.h"
#include "program/workbook/settings_location.h"
#include "program/workbook/workbook.h"

namespace {
// The three paths, the subdirectory flag, then one flag per document type.
static_assert(kSettingsCount == 4 + kDocTypeCount);
constexpr std::array<std::u16string_view, kSettingsCount> kKeys = [] {
  std::array<std::u16string_view, kSettingsCount> keys{u"SRC_FILE", u"SRC_DIR", u"DEST_DIR", u"IS_SUBDIR"};
  for (size_t i = 0; i < kDocTypes.size(); ++i) keys[4 + i] = kDocTypes[i].settingsKey;
  return keys;
}();
constexpr int kKeyRow = 0;
constexpr int kValueRow = 1;
constexpr size_t kFirstFlag = 3;

std::u16string FlagText(bool flag) { return flag ? u"1" : u"0"; }
// Exactly "1" is true; "true", "01", " 1" and an empty cell are not.
bool FlagOf(const std::u16string& text) { return text == u"1"; }
// A type added after the original eight: a file written before it has no
// cell for it, and the type is then ticked, as at a first start.
bool AddedTypeFlagOf(const std::u16string& text) { return text.empty() || text == u"1"; }
}  // namespace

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
  return SettingsPathFor(GetProgramDirectory(), CurrentSettingsEnvironment());
}

namespace {
// The settings path with its folder made, for an installed program whose
// config folder may not exist yet.
std::u16string PreparedSettingsPath() {
  const std::u16string path = SettingsPath();
  if (LayoutOf(GetProgramDirectory()) == ProgramLayout::Installed) CreateSettingsFolder(path);
  return path;
}
}  // namespace

void LoadSettings() { LoadSettingsFrom(PreparedSettingsPath()); }
void SaveSettings() { SaveSettingsTo(PreparedSettingsPath()); }

void LoadSettingsFrom(std::u16string_view path) {
  if (!PathExists(path)) SaveSettingsTo(path);
  const std::optional<SettingsValues> values = ReadSettingsWorkbook(path);
  if (!values) return;
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  state.srcFile = (*values)[0];
  state.srcDir = (*values)[1];
  state.destDir = (*values)[2];
  state.isSubDir = FlagOf((*values)[kFirstFlag]);
  std::array<bool, TypeFilter::kCount> types{};
  for (size_t i = 0; i < TypeFilter::kCount; ++i) {
    const std::u16string& text = (*values)[kFirstFlag + 1 + i];
    types[i] = i < kOriginalDocTypeCount ? FlagOf(text) : AddedTypeFlagOf(text);
  }
  state.typeFilter = TypeFilter::FromArray(types);
}

void SaveSettingsTo(std::u16string_view path) {
  SettingsValues values;
  {
    const JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    values[0] = state.srcFile;
    values[1] = state.srcDir;
    values[2] = state.destDir;
    values[kFirstFlag] = FlagText(state.isSubDir);
    const auto types = state.typeFilter.AsArray();
    for (size_t i = 0; i < TypeFilter::kCount; ++i) values[kFirstFlag + 1 + i] = FlagText(types[i]);
  }
  WriteSettingsWorkbook(path, values);
}

bool WriteSettingsWorkbook(std::u16string_view path, std::span<const std::u16string> values) {
  spreadsheet::Workbook book;
  spreadsheet::Worksheet& sheet = *book.FirstWorksheet();
  const uint16_t keyFormat = AddHeaderFormat(book);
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
    values[column] = sheet->CellAt(kValueRow, int(column))->GetText().value_or(u"");
  }
  return values;
}
