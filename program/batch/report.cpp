/*
 * Writes the batch report as JSON Lines. Open picks standard output for "-" or creates the file.
 * Document adds one object per finished document and Summary a last one, both through Write, which
 * flushes each line at once. A Report that was never opened writes nothing and reports success.
 */
#include "program/batch/report.h"

#include "program/engine/json_line.h"

#include <cinttypes>

#include "platform/core/text.h"

bool Report::Open(const std::string& path) {
  if (path == "-") {
    file_ = stdout;
    return true;
  }
  // The e flag is the glibc close-on-exec mode, so converter processes started later do not
  // inherit the file. ownsFile_ is set only for a file opened here, so the destructor never closes
  // stdout.
  file_ = std::fopen(path.c_str(), "we");
  ownsFile_ = file_ != nullptr;
  return file_ != nullptr;
}

Report::~Report() {
  if (ownsFile_) std::fclose(file_);
}

bool Report::Write(const std::string& line) {
  if (!file_) return true;
  // A short write or a failed flush returns false, and flushing each line makes it visible as soon
  // as its document finishes.
  return std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
}

bool Report::Document(const JobItem& item, const DocumentResult& result) {
  std::string line = "{\"source\":" + JsonBytes(item.source) + ",\"target\":" + JsonBytes(item.target) +
                     ",\"status\":\"" + std::string(StatusWord(result.outcome.status)) + "\",\"reason\":";
  const std::string_view reason = ReasonWord(result.outcome.reason);
  line += reason.empty() ? "null" : "\"" + std::string(reason) + "\"";
  line += ",\"message\":" + JsonString(result.Text());
  line += ",\"converter\":";
  line += result.hasConverter ? "\"" + Utf16ToUtf8(ConverterName(result.converter)) + "\"" : "null";
  line += ",\"exit\":";
  // exit and signal belong only to converters run as programs; exitCode below 0 is written as
  // null.
  const bool program = result.hasConverter && result.converter != ConverterId::Loader;
  line += program && result.exitCode >= 0 ? std::to_string(result.exitCode) : "null";
  if (program && result.signal != 0) line += ",\"signal\":" + std::to_string(result.signal);
  if (result.hasConverter && result.converter == ConverterId::Loader) {
    char code[16];
    // Prints the library code's 32 bits as eight uppercase hex digits, e.g. 255 gives
    // "0x000000FF".
    std::snprintf(code, sizeof code, "0x%08" PRIX32, static_cast<uint32_t>(result.libraryCode));
    line += ",\"hresult\":\"" + std::string(code) + "\"";
  }
  // The OCR fields appear only when OCR read or gave up on some page, and a negative confidence is
  // written as null.
  if (result.ocrPages > 0 || result.ocrUnreadPages > 0) {
    line += ",\"ocr_pages\":" + std::to_string(result.ocrPages);
    line += ",\"ocr_confidence\":" + (result.ocrConfidence >= 0 ? std::to_string(result.ocrConfidence) : "null");
    line += ",\"ocr_poor_pages\":" + std::to_string(result.ocrPoorPages);
    line += ",\"ocr_unread_pages\":" + std::to_string(result.ocrUnreadPages);
  }
  line += ",\"ms\":" + std::to_string(result.elapsed.count());
  line += ",\"bytes\":" + std::to_string(result.bytesWritten) + "}\n";
  return Write(line);
}

bool Report::Summary(size_t planned, const Tally& tally, long long ms, bool interrupted, const std::u16string& stopped) {
  std::string line = "{\"documents\":" + std::to_string(planned) +
                     ",\"converted\":" + std::to_string(tally.converted) +
                     ",\"partial\":" + std::to_string(tally.partial) + ",\"failed\":" + std::to_string(tally.failed) +
                     ",\"skipped\":" + std::to_string(tally.skipped) + ",\"ms\":" + std::to_string(ms) +
                     ",\"interrupted\":" + (interrupted ? "true" : "false") +
                     ",\"stopped\":" + (stopped.empty() ? "null" : JsonString(stopped)) + "}\n";
  return Write(line);
}
