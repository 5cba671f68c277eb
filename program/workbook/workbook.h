// The program's two workbook files: the settings file and
// the export of the results list.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/output_format.h"
#include "program/engine/doc_types.h"

// How the main window was left: its place, its list's column widths and the
// source last converted. Plain values, kept in cells after the flags; a value
// missing or out of bounds (an older file, a hand edit) is nullopt or empty,
// and the window keeps its own default for it.
struct WindowLayout {
  std::optional<int> x, y, width, height;
  std::vector<int> columnWidths;
  std::optional<bool> lastSourceIsFile;
  bool operator==(const WindowLayout&) const = default;
};
// Saved places and widths beyond these are not taken (pixels).
constexpr int kMaxWindowCoordinate = 100000;
constexpr int kMaxWindowSize = 30000;
constexpr int kMaxColumnWidth = 10000;
constexpr size_t kMaxColumns = 16;

// What the settings file keeps: the dialog's paths and flags.
struct SavedSettings {
  std::u16string srcFile;
  std::u16string srcDir;
  std::u16string destDir;
  bool isSubDir = true;
  TypeFilter typeFilter;
  WindowLayout layout;
  OutputFormat format = OutputFormat::Text;  // what a job writes
  bool operator==(const SavedSettings&) const = default;
};

// Reads the settings file, writing `current` to it first when it is missing:
// the values read, or nullopt when the file cannot be read as a settings
// workbook (the caller keeps its own). Reports nothing.
std::optional<SavedSettings> LoadSettings(const SavedSettings& current);
// Writes the paths and flags to the settings file. Reports nothing.
void SaveSettings(const SavedSettings& settings);

// The settings file: "app.dat" in the program's directory, or in the user's
// config folder for an installed program (settings_location.h).
std::u16string SettingsPath();
// Puts the settings file elsewhere for this process (an empty path restores
// the default). Tests use it so that parallel runs never share one file.
void SetSettingsPathOverride(std::u16string path);
// LoadSettings and SaveSettings on a file of the caller's choice.
std::optional<SavedSettings> LoadSettingsFrom(std::u16string_view path, const SavedSettings& current);
void SaveSettingsTo(std::u16string_view path, const SavedSettings& settings);

// Columns of the settings sheet: source file, source directory, target
// directory, the subdirectory flag, then one flag per document type (A to L
// hold the original eight; the further types follow from M on), then the
// window layout's cells, then the output format ("text", "markdown", "json";
// a file without that cell, or with another word in it, gives plain text).
constexpr size_t kLayoutCellCount = 6;
constexpr size_t kFormatCellCount = 1;
constexpr size_t kSettingsCount = 4 + kDocTypeCount + kLayoutCellCount + kFormatCellCount;
using SettingsValues = std::array<std::u16string, kSettingsCount>;
// Keys in row 1 (bold), values in row 2 as 16-bit texts; values past
// kSettingsCount are not written. False when the file could not be written.
bool WriteSettingsWorkbook(std::u16string_view path, std::span<const std::u16string> values);
// The texts of row 2 (empty for a cell without text), or nullopt when
// the file cannot be read as a workbook with a worksheet.
std::optional<SettingsValues> ReadSettingsWorkbook(std::u16string_view path);
// The window layout's cells of row 2, both ways.
WindowLayout LayoutOfCells(const SettingsValues& values);
void PutLayoutCells(SettingsValues& values, const WindowLayout& layout);

// What the results export needs of the main dialog.
class ResultListPort {
 public:
  virtual ~ResultListPort() = default;
  // The save-file dialog (owned by the main dialog); nullopt when cancelled.
  virtual std::optional<std::u16string> ChooseSavePath(std::u16string_view title, std::u16string_view filter) = 0;
  virtual int ResultRowCount() = 0;
  virtual std::u16string ResultItemText(int row, int column) = 0;
  // A message box owned by the main dialog, OK only.
  virtual void ShowMessage(std::u16string_view text) = 0;
};

// The "Save List" command: true when the list was written.
bool SaveResultList(ResultListPort& port);

// One row of the results list, as shown and as exported: the source path,
// the written text file's path or "Failure"/"Skipped", and why.
struct ResultRow {
  std::u16string source;
  std::u16string outcome;
  std::u16string reason;  // why it failed or was skipped; "Converted"
};

// A sheet's rows end at index 65535 and row 0 is the header.
constexpr size_t kMaxExportRows = 65535;
// The header row, then one row per result: its number, source and outcome.
// Rows past kMaxExportRows are left out. False when the file could not be written.
bool WriteResultWorkbook(std::u16string_view path, std::span<const ResultRow> rows);
// The same, taking the rows' texts over instead of copying them.
bool WriteResultWorkbook(std::u16string_view path, std::vector<ResultRow>&& rows);
// The chosen name with ".xls" appended unless it already ends so, or in
// ".csv" (any case).
std::u16string ExportPathFor(std::u16string_view chosen);
bool IsCsvPath(std::u16string_view path);
// The list as CSV (UTF-8, CR LF): ID, Source File, Target File, Reason.
bool WriteResultCsv(std::u16string_view path, std::span<const ResultRow> rows);
