#include <algorithm>
#include <string>

#include "program/workbook/header_format.h"
#include "program/workbook/workbook.h"

namespace {
constexpr std::u16string_view kSaveTitle = u"Save Excel File";
constexpr std::u16string_view kSaveFilter = u"Excel Files (*.xls)|*.xls|";
constexpr std::u16string_view kExtension = u".xls";
// Columns of the results list view.
constexpr int kSourceColumn = 1;
constexpr int kOutcomeColumn = 2;

std::u16string Decimal(size_t n) {
  std::u16string out;
  for (char c : std::to_string(n)) out.push_back(char16_t(c));
  return out;
}

std::u16string LeftOutMessage(size_t leftOut) {
  return u"An Excel 97-2003 sheet holds " + Decimal(kMaxExportRows) + u" rows after its header, so only the first " +
         Decimal(kMaxExportRows) + u" rows were saved; " + Decimal(leftOut) +
         (leftOut == 1 ? u" row was left out." : u" rows were left out.");
}
}  // namespace

std::u16string ExportPathFor(std::u16string_view chosen) {
  std::u16string path(chosen);
  const bool hasExtension =
      path.size() >= kExtension.size() &&
      std::equal(kExtension.begin(), kExtension.end(), path.end() - kExtension.size(), [](char16_t a, char16_t b) {
        return a == (b >= u'A' && b <= u'Z' ? char16_t(b - u'A' + u'a') : b);
      });
  if (!hasExtension) path += kExtension;
  return path;
}

namespace {
// Builds and saves the export; `fill` puts the k-th row's texts (1-based)
// into its source and outcome cells.
template <typename Fill>
bool WriteRows(std::u16string_view path, size_t rowCount, Fill fill) {
  spreadsheet::Workbook book;
  spreadsheet::Worksheet& sheet = *book.FirstWorksheet();
  const uint16_t headerFormat = AddHeaderFormat(book);
  const std::u16string_view headers[] = {u"ID", u"Source File", u"Target File"};
  for (int column = 0; column < 3; ++column) {
    spreadsheet::Cell* cell = sheet.CellAt(0, column);
    cell->SetText8(headers[column]);
    cell->SetFormat(headerFormat);
  }
  const size_t count = std::min(rowCount, kMaxExportRows);
  for (size_t k = 1; k <= count; ++k) {
    sheet.CellAt(int(k), 0)->SetInteger(int32_t(k));
    fill(k, *sheet.CellAt(int(k), 1), *sheet.CellAt(int(k), 2));
  }
  return book.SaveToPath(path) == spreadsheet::SaveStatus::Ok;
}
}  // namespace

bool WriteResultWorkbook(std::u16string_view path, std::span<const ResultRow> rows) {
  return WriteRows(path, rows.size(), [&](size_t k, spreadsheet::Cell& source, spreadsheet::Cell& outcome) {
    source.SetText16(rows[k - 1].source);
    outcome.SetText16(rows[k - 1].outcome);
  });
}

bool WriteResultWorkbook(std::u16string_view path, std::vector<ResultRow>&& rows) {
  std::vector<ResultRow> taken = std::move(rows);
  return WriteRows(path, taken.size(), [&](size_t k, spreadsheet::Cell& source, spreadsheet::Cell& outcome) {
    source.TakeText16(std::move(taken[k - 1].source));
    outcome.TakeText16(std::move(taken[k - 1].outcome));
  });
}

void SaveResultList(ResultListPort& port) {
  const std::optional<std::u16string> chosen = port.ChooseSavePath(kSaveTitle, kSaveFilter);
  if (!chosen || chosen->empty()) return;
  const std::u16string path = ExportPathFor(*chosen);

  const size_t total = size_t(std::max(port.ResultRowCount(), 0));
  std::vector<ResultRow> rows;
  rows.reserve(std::min(total, kMaxExportRows));
  for (size_t r = 0; r < total && r < kMaxExportRows; ++r) {
    rows.push_back({port.ResultItemText(int(r), kSourceColumn), port.ResultItemText(int(r), kOutcomeColumn)});
  }
  const bool written = WriteResultWorkbook(path, std::move(rows));
  if (written && total > kMaxExportRows) port.ShowMessage(LeftOutMessage(total - kMaxExportRows));
}
