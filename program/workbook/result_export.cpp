/*
 * Saves the results list as an Excel 97-2003 workbook or as CSV, chosen by the ending of the name
 * the user picks. SaveResultList reads each row's source, outcome and reason texts through the
 * ResultListPort, then hands them to WriteResultCsv or WriteResultWorkbook. Both workbook forms
 * share WriteRows, which writes the bold header row and one numbered row per result, capped at
 * kMaxExportRows. After a workbook that had to leave rows out, a message says how many were left
 * out.
 */
#include <algorithm>
#include <string>

#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "program/workbook/header_format.h"
#include "program/workbook/workbook.h"

namespace {
constexpr std::u16string_view kSaveTitle = u"Save Excel File";
constexpr std::u16string_view kSaveFilter = u"Excel Files (*.xls)|*.xls|CSV Files (*.csv)|*.csv|";
constexpr std::u16string_view kExtension = u".xls";
constexpr std::u16string_view kCsvExtension = u".csv";
// Columns of the results list view.
constexpr int kSourceColumn = 1;
constexpr int kOutcomeColumn = 2;
constexpr int kReasonColumn = 3;

// True when text ends in end, folding only text's capitals, so end must be given in lower case:
// "List.XLS" ends in ".xls".
bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - end.size(), [](char16_t a, char16_t b) {
           return a == (b >= u'A' && b <= u'Z' ? char16_t(b - u'A' + u'a') : b);
         });
}

// One CSV field: quoted when it holds a comma, quote or line end.
std::string CsvField(std::u16string_view text) {
  // Quoting is decided on the converted bytes, and an inner quote is doubled, so a"b becomes
  // "a""b".
  const std::string bytes = PathToNative(text);
  if (bytes.find_first_of(",\"\r\n") == std::string::npos) return bytes;
  std::string quoted = "\"";
  for (char c : bytes) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// std::to_string gives ASCII digits, each widened to one char16_t.
std::u16string Decimal(size_t n) {
  std::u16string out;
  for (char c : std::to_string(n)) out.push_back(char16_t(c));
  return out;
}

// With 70000 rows, leftOut is 70000 - 65535 = 4465, and the message ends "4465 rows were left
// out."
std::u16string LeftOutMessage(size_t leftOut) {
  return u"An Excel 97-2003 sheet holds " + Decimal(kMaxExportRows) + u" rows after its header, so only the first " +
         Decimal(kMaxExportRows) + u" rows were saved; " + Decimal(leftOut) +
         (leftOut == 1 ? u" row was left out." : u" rows were left out.");
}
}  // namespace

std::u16string ExportPathFor(std::u16string_view chosen) {
  std::u16string path(chosen);
  // E.g. "results" becomes "results.xls", while "Out.CSV" and "a.xls" stay as they are.
  if (!EndsWithNoCase(path, kExtension) && !EndsWithNoCase(path, kCsvExtension)) path += kExtension;
  return path;
}

bool IsCsvPath(std::u16string_view path) { return EndsWithNoCase(path, kCsvExtension); }

bool WriteResultCsv(std::u16string_view path, std::span<const ResultRow> rows) {
  // UTF-8 with CR LF line ends, as spreadsheet programs read CSV.
  std::string text = "ID,Source File,Target File,Reason\r\n";
  // The ID is the 1-based row number; the CSV form writes every row it is given, with no cap.
  for (size_t k = 0; k < rows.size(); ++k)
    text += std::to_string(k + 1) + "," + CsvField(rows[k].source) + "," + CsvField(rows[k].outcome) + "," +
            CsvField(rows[k].reason) + "\r\n";
  return WriteOutputFile(path, text);
}

namespace {
// Builds and saves the export; `fill` puts the k-th row's texts (1-based)
// into its source and outcome cells.
template <typename Fill>
bool WriteRows(std::u16string_view path, size_t rowCount, Fill fill) {
  spreadsheet::Workbook book;
  spreadsheet::Worksheet& sheet = *book.FirstWorksheet();
  const uint16_t headerFormat = AddHeaderFormat(book);
  const std::u16string_view headers[] = {u"ID", u"Source File", u"Target File", u"Reason"};
  for (int column = 0; column < 4; ++column) {
    spreadsheet::Cell* cell = sheet.CellAt(0, column);
    cell->SetText8(headers[column]);
    cell->SetFormat(headerFormat);
  }
  // Data rows go in sheet rows 1 to count, each ID cell holding k as an integer; k never passes
  // 65535, so the int casts hold.
  const size_t count = std::min(rowCount, kMaxExportRows);
  for (size_t k = 1; k <= count; ++k) {
    sheet.CellAt(int(k), 0)->SetInteger(int32_t(k));
    fill(k, *sheet.CellAt(int(k), 1), *sheet.CellAt(int(k), 2), *sheet.CellAt(int(k), 3));
  }
  return book.SaveToPath(path) == spreadsheet::SaveStatus::Ok;
}
}  // namespace

bool WriteResultWorkbook(std::u16string_view path, std::span<const ResultRow> rows) {
  return WriteRows(path, rows.size(),
                   [&](size_t k, spreadsheet::Cell& source, spreadsheet::Cell& outcome, spreadsheet::Cell& reason) {
                     source.SetText16(rows[k - 1].source);
                     outcome.SetText16(rows[k - 1].outcome);
                     reason.SetText16(rows[k - 1].reason);
                   });
}

bool WriteResultWorkbook(std::u16string_view path, std::vector<ResultRow>&& rows) {
  // The rows are moved into a local vector so that each cell can take its strings over without a
  // copy.
  std::vector<ResultRow> taken = std::move(rows);
  return WriteRows(path, taken.size(),
                   [&](size_t k, spreadsheet::Cell& source, spreadsheet::Cell& outcome, spreadsheet::Cell& reason) {
                     source.TakeText16(std::move(taken[k - 1].source));
                     outcome.TakeText16(std::move(taken[k - 1].outcome));
                     reason.TakeText16(std::move(taken[k - 1].reason));
                   });
}

bool SaveResultList(ResultListPort& port) {
  const std::optional<std::u16string> chosen = port.ChooseSavePath(kSaveTitle, kSaveFilter);
  // A cancelled dialog or an empty name saves nothing.
  if (!chosen || chosen->empty()) return false;
  const std::u16string path = ExportPathFor(*chosen);

  // A negative row count from the port is taken as no rows.
  const size_t total = size_t(std::max(port.ResultRowCount(), 0));
  const bool csv = IsCsvPath(path);
  // A CSV file has no row limit.
  const size_t limit = csv ? total : std::min(total, kMaxExportRows);
  std::vector<ResultRow> rows;
  rows.reserve(limit);
  for (size_t r = 0; r < limit; ++r) {
    rows.push_back({port.ResultItemText(int(r), kSourceColumn), port.ResultItemText(int(r), kOutcomeColumn),
                    port.ResultItemText(int(r), kReasonColumn)});
  }
  if (csv) return WriteResultCsv(path, rows);
  const bool written = WriteResultWorkbook(path, std::move(rows));
  // The message comes only after a successful write; with 70000 rows, 65535 are saved and 4465 are
  // reported as left out.
  if (written && total > kMaxExportRows) port.ShowMessage(LeftOutMessage(total - kMaxExportRows));
  return written;
}
