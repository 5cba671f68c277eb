// What became of one document: converted, partly converted, failed or
// skipped, with the reason, and how every library code and converter exit
// maps onto them.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/exit_codes.h"
#include "platform/winapi/hresult.h"
#include "program/engine/doc_types.h"

enum class Status : uint8_t { Converted, Partial, Failed, Skipped };

enum class Reason : uint8_t {
  None,               // converted
  UnsupportedType,    // no converter for the extension
  SourceUnreadable,   // missing, not a file, or no permission
  PasswordProtected,  // encrypted or copy-protected
  Damaged,            // not readable as its type, or cut short
  TooLarge,           // over a size bound of the reader
  NoText,             // the document holds no text
  TimedOut,           // the converter ran past the time limit
  ConverterMissing,   // the converter program could not be started
  ConverterCrashed,   // the converter ended by a signal
  TargetNotWritable,  // the text file could not be written
  Other,              // any other failure the converter or library reported
  TargetNewer,        // skipped: the text file is newer than the document
  OutOfMemory,        // the conversion needed more than the memory limit
  SourceMissing,      // no file of that name (a stale list entry)
  ConvertedBefore,    // skipped: an earlier run into this target converted it
  FailedBefore,       // skipped: an earlier run into this target failed on it
  TargetExists,       // skipped: a text file of that name, not ours, was kept
  NoTextLayer,        // a scan (pictures of pages) that OCR did not read
};
// The last reason: tables of every reason run from None to this.
constexpr Reason kLastReason = Reason::NoTextLayer;

struct Outcome {
  Status status = Status::Failed;
  Reason reason = Reason::Other;
  bool operator==(const Outcome&) const = default;
};

// The library's result code, and whether it gave any text.
Outcome OutcomeOfLibraryCode(HRESULT code, bool hasText);

// How a converter program ended.
struct ConverterEnd {
  bool started = true;
  bool timedOut = false;
  int signal = 0;    // the signal that ended it, or 0
  int exitCode = 0;  // when it exited by itself
  bool targetWritten = false;  // the target is a file this run wrote
};
Outcome OutcomeOfConverterEnd(const ConverterEnd& end);

// "converted", "partial", "failed", "skipped".
std::string_view StatusWord(Status status);
// A stable word for reports ("password-protected", "timed-out", ...); empty for None.
std::string_view ReasonWord(Reason reason);
// The sentence shown to a person, e.g. "Password-protected: the document is
// encrypted" or "Timed out after 10 minutes". `timeLimit` names the limit of
// a time-out; `converter` and `signal` name a crash.
std::u16string OutcomeText(const Outcome& outcome, std::chrono::milliseconds timeLimit = {},
                           ConverterId converter = ConverterId::Loader, int signal = 0);

// Counts of a job's outcomes.
struct Tally {
  size_t converted = 0;
  size_t partial = 0;
  size_t failed = 0;
  size_t skipped = 0;
  void Add(Status status);
  size_t Total() const { return converted + partial + failed + skipped; }
};
// "1,000 documents: 988 converted, 2 partly, 10 failed" (", 4 skipped" when any were).
std::u16string TallyText(const Tally& tally);
// 1234567 as "1,234,567".
std::u16string WithThousands(size_t n);
