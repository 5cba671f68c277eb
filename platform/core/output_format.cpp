/*
 * One table, kFormats, pairs each OutputFormat with its option word and extension; each lookup
 * scans it linearly in one direction or the other.
 */
#include "platform/core/output_format.h"

namespace {
struct FormatRow {
  OutputFormat format;
  std::string_view word;
  std::string_view extension;
};
constexpr FormatRow kFormats[] = {
    {OutputFormat::Text, "text", "txt"},
    {OutputFormat::Markdown, "markdown", "md"},
    {OutputFormat::Json, "json", "json"},
};

// A value with no row, such as one cast from a stray number, falls back to the first row: Text,
// "text", "txt".
const FormatRow& RowOf(OutputFormat format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row;
  return kFormats[0];
}
}  // namespace

std::string_view OutputFormatWord(OutputFormat format) { return RowOf(format).word; }

// Exact, case-sensitive match, so "Json" gives nullopt.
std::optional<OutputFormat> ParseOutputFormatWord(std::string_view word) {
  for (const FormatRow& row : kFormats)
    if (row.word == word) return row.format;
  return std::nullopt;
}

std::string_view OutputFormatExtension(OutputFormat format) { return RowOf(format).extension; }
