// What the converter programs share: writing our text files (UTF-8, no
// byte-order mark, CR LF line ends) so that a failure never leaves a half
// file, the bounds and the documented exit codes; and, for tco and the
// worker's filters, joining a filter's chunks into that text (xto reads no
// filter: it writes PDF pages as they come).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "filters/core/ifilter.h"
#include "filters/render/render.h"
#include "platform/core/output_format.h"
#include "platform/core/exit_codes.h"
#include "platform/core/output_file.h"

// A hostile document can keep a filter busy for very long; past this the run
// ends with exit code 99 and no output, so a batch never stalls on one file.
constexpr unsigned kMaxConversionSeconds = 600;

// Upper bound on the text one converter writes (bytes of UTF-8).
constexpr uint64_t kMaxOutputBytes = uint64_t(1) << 30;

struct DrainResult {
  HRESULT code = S_OK;  // S_OK, or the failure that ended the chunk sequence
  bool tooLarge = false;  // the text passed kMaxOutputBytes (or the given bound)
};

// Appends the whole text of an initialised filter to `utf8`, as the filters'
// one joiner gives it (see filters/core/chunk_joiner.h), in CR LF UTF-8.
DrainResult DrainFilterText(IFilter* filter, std::string& utf8, uint64_t maxBytes = kMaxOutputBytes);

// Where a converter's text goes: a file through the one writer, or a
// worker's channel to the engine. Open comes before the first bytes (or alone
// for an empty text); Commit keeps what was written, Abandon drops it.
class TextTarget {
 public:
  virtual ~TextTarget() = default;
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Write(std::string_view utf8) = 0;
  virtual bool Commit() = 0;
  virtual void Abandon() = 0;
};

// A text file written through the one writer (platform/core/output_file.h).
class FileTextTarget final : public TextTarget {
 public:
  explicit FileTextTarget(std::string nativePath) : path_(std::move(nativePath)) {}
  bool Open() override;
  bool IsOpen() const override;
  bool Write(std::string_view utf8) override;
  bool Commit() override;
  void Abandon() override;

 private:
  std::string path_;
  OutputFile file_;
};

struct StreamedText {
  HRESULT code = S_OK;     // as DrainResult
  bool tooLarge = false;   // as DrainResult
  bool written = false;    // the target was written (with the text so far)
  bool writeFailed = false;  // the target could not be written; nothing is left
};

// Writes the whole text of an initialised filter to `target` as the joiner
// gives it, piece by piece through the one writer's streaming form, so the
// text is never held whole. The target is opened with the first text: a
// filter that fails before giving any leaves no target and an existing one
// as it was. Text read before a failure or the bound is committed.
StreamedText StreamFilterText(IFilter* filter, std::u16string_view target, uint64_t maxBytes = kMaxOutputBytes);
StreamedText StreamFilterText(IFilter* filter, TextTarget& target, uint64_t maxBytes = kMaxOutputBytes);

// The same for Markdown or JSON (filters/render): the filter's stream
// rendered in `format` as it is read. Past the bound the renderer stops and
// closes what it holds, so a JSON output stays whole.
StreamedText StreamRenderedText(IFilter* filter, OutputFormat format, const render::DocumentInfo& info,
                                TextTarget& target, uint64_t maxBytes = kMaxOutputBytes);

// The exit code for a filter failure (from LoadIFilter, Init or GetChunk).
int ExitCodeForFilterFailure(HRESULT code);

// The exit code once the text has been streamed: any failure after text was
// written (damage, a bound, running out of memory) is partial text (4), as
// the text is there; nothing written gives the failure's own code.
int ExitCodeForStreamedText(const StreamedText& streamed);

// Writes `utf8` to `target` through the one writer (platform/core/output_file.h).
bool WriteTextTarget(std::u16string_view target, std::string_view utf8);
