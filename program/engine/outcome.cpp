/*
 * Maps how a conversion ended onto a Status and Reason pair, and turns those pairs into fixed
 * report words and into sentences for people. The ending can be a library result code together
 * with whether any text came, or a converter program's start, time-out, signal and exit code.
 * Per-job counts of statuses are rendered as one summary line with thousands separators. No state
 * is shared: every function reads only its arguments.
 */
#include "program/engine/outcome.h"

#include <string.h>

#include "platform/core/text.h"

namespace {
// Widens each byte to one char16_t, so it is only right for ASCII input such as digits, unit words
// and signal abbreviations.
std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Picks the largest whole unit. 600000 ms gives "10 minutes", 90000 ms is not whole minutes and
// gives "90 seconds", and 1500 gives "1500 ms". Zero fails the ms > 0 test and reads as "0
// seconds".
std::u16string Duration(std::chrono::milliseconds limit) {
  using namespace std::chrono;
  const auto ms = limit.count();
  // The "s" goes on any count but one: "1 minute", but "0 seconds" and "2 minutes".
  auto unit = [](long long n, const char* one) {
    std::string text = std::to_string(n) + " " + one;
    if (n != 1) text += "s";
    return text;
  };
  if (ms > 0 && ms % 60000 == 0) return U16(unit(ms / 60000, "minute"));
  if (ms % 1000 == 0) return U16(unit(ms / 1000, "second"));
  return U16(std::to_string(ms) + " ms");
}
}  // namespace

Outcome OutcomeOfLibraryCode(HRESULT code, bool hasText) {
  // A failure after some text keeps that text: the document is partly converted.
  const Status broken = hasText ? Status::Partial : Status::Failed;
  switch (code) {
    case S_OK: return {Status::Converted, Reason::None};
    case S_FALSE: return {Status::Partial, Reason::TooLarge};  // cut at the library's text bound
    // Bad arguments, a missing file and denied access all fail as unreadable, even when some text
    // came.
    case E_INVALIDARG:
    case E_POINTER:
    case E_FILE_NOT_FOUND:
    case E_ACCESSDENIED:
    case FILTER_E_ACCESS: return {Status::Failed, Reason::SourceUnreadable};
    case FILTER_E_PASSWORD: return {Status::Failed, Reason::PasswordProtected};
    // No-text after some text reads as damage partway through; with no text at all the document
    // simply holds none.
    case FILTER_E_NO_TEXT: return {broken, hasText ? Reason::Damaged : Reason::NoText};
    case FILTER_E_UNKNOWNFORMAT:
    case E_FILE_CORRUPT: return {broken, Reason::Damaged};
    // Memory exhaustion reported by the library is filed as too large.
    case E_OUTOFMEMORY: return {broken, Reason::TooLarge};
    default: break;
  }
  // Any other success code counts as converted. Any other failure keeps partial text as damaged,
  // or fails as Other when there was none.
  if (SUCCEEDED(code)) return {Status::Converted, Reason::None};
  return {broken, hasText ? Reason::Damaged : Reason::Other};
}

// The checks run in order of precedence: never started, then timed out, then a signal. Only a
// process that exited by itself reaches its exit code, so a timed-out converter that was also
// killed reads as timed out.
Outcome OutcomeOfConverterEnd(const ConverterEnd& end) {
  if (!end.started) return {Status::Failed, Reason::ConverterMissing};
  if (end.timedOut) return {Status::Failed, Reason::TimedOut};
  if (end.signal != 0) return {Status::Failed, Reason::ConverterCrashed};
  switch (end.exitCode) {
    case kExitOk:
      // Exit 0 with no fresh file: an old target left in place is not this run's text.
      return end.targetWritten ? Outcome{Status::Converted, Reason::None}
                               : Outcome{Status::Failed, Reason::TargetNotWritable};
    // A partial exit is damage either way. Without a freshly written target it is a failure,
    // because no file holds the partial text.
    case kExitPartial:
      return end.targetWritten ? Outcome{Status::Partial, Reason::Damaged}
                               : Outcome{Status::Failed, Reason::Damaged};
    case kExitCannotOpenSource: return {Status::Failed, Reason::Damaged};
    case kExitCannotWriteTarget: return {Status::Failed, Reason::TargetNotWritable};
    case kExitNotPermitted: return {Status::Failed, Reason::PasswordProtected};
    // Unknown exit codes fall to Other.
    default: return {Status::Failed, Reason::Other};
  }
}

// The return after the switch covers a value outside the enumerators, which reads as failed.
std::string_view StatusWord(Status status) {
  switch (status) {
    case Status::Converted: return "converted";
    case Status::Partial: return "partial";
    case Status::Failed: return "failed";
    case Status::Skipped: return "skipped";
  }
  return "failed";
}

// Words are stable identifiers for reports. None gives the empty string, and a value outside the
// enumeration gives "other".
std::string_view ReasonWord(Reason reason) {
  switch (reason) {
    case Reason::None: return "";
    case Reason::UnsupportedType: return "unsupported-type";
    case Reason::SourceUnreadable: return "source-unreadable";
    case Reason::PasswordProtected: return "password-protected";
    case Reason::Damaged: return "damaged";
    case Reason::TooLarge: return "too-large";
    case Reason::NoText: return "no-text";
    case Reason::TimedOut: return "timed-out";
    case Reason::ConverterMissing: return "converter-missing";
    case Reason::ConverterCrashed: return "converter-crashed";
    case Reason::TargetNotWritable: return "target-not-writable";
    case Reason::Other: return "other";
    case Reason::TargetNewer: return "target-newer";
    case Reason::OutOfMemory: return "out-of-memory";
    case Reason::SourceMissing: return "source-missing";
    case Reason::ConvertedBefore: return "converted-before";
    case Reason::FailedBefore: return "failed-before";
    case Reason::TargetExists: return "target-exists";
    case Reason::NoTextLayer: return "no-text-layer";
  }
  return "other";
}

// Converted and Partial are decided by status, Partial split only by TooLarge against everything
// else. Failed and Skipped outcomes take their sentence from the reason alone.
std::u16string OutcomeText(const Outcome& outcome, std::chrono::milliseconds timeLimit, ConverterId converter,
                           int signal) {
  if (outcome.status == Status::Converted) return u"Converted";
  if (outcome.status == Status::Partial) {
    if (outcome.reason == Reason::TooLarge)
      return u"Partly converted: the text passes the size bound; its beginning was written";
    return u"Partly converted: the document is damaged; the text before the damage was written";
  }
  switch (outcome.reason) {
    case Reason::None: return u"Converted";
    case Reason::UnsupportedType: return u"Unsupported type: no converter reads this kind of document";
    case Reason::SourceUnreadable: return u"Source unreadable: the document cannot be read";
    case Reason::PasswordProtected: return u"Password-protected: the document is encrypted";
    case Reason::Damaged: return u"Damaged: no text could be read from the document";
    case Reason::TooLarge: return u"Too large: the document passes a size bound";
    case Reason::NoText: return u"No text: the document holds no text";
    // The limit is spelled by Duration, e.g. a 600000 ms limit gives "Timed out after 10 minutes".
    case Reason::TimedOut: return u"Timed out after " + Duration(timeLimit);
    case Reason::ConverterMissing:
      return u"Converter missing: " + std::u16string(ConverterName(converter)) + u" could not be started";
    case Reason::ConverterCrashed: {
      std::u16string text = u"Converter crashed: " + std::u16string(ConverterName(converter)) + u" ended by signal " +
                            U16(std::to_string(signal));
      // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number. A
      // signal of zero or below is not looked up, so that sentence ends at the number; a
      // segmentation fault adds " (SIGSEGV)".
      if (const char* name = signal > 0 ? ::sigabbrev_np(signal) : nullptr) text += u" (SIG" + U16(name) + u")";
      return text;
    }
    case Reason::TargetNotWritable: return u"Target not writable: the text file could not be written";
    case Reason::Other: return u"Failed: the converter reported an error";
    case Reason::TargetNewer: return u"Skipped: the text file is newer than the document";
    case Reason::OutOfMemory: return u"Out of memory: the conversion needed more than the memory limit";
    case Reason::SourceMissing: return u"Source missing: no such file";
    case Reason::ConvertedBefore: return u"Skipped: converted by an earlier run";
    case Reason::FailedBefore: return u"Skipped: an earlier run failed on it";
    case Reason::TargetExists: return u"Skipped: a text file of this name, not written by Quillmere, was kept";
    case Reason::NoTextLayer: return u"Scanned document: no text layer; turn on OCR to read it";
  }
  return u"Failed";
}

// Skipped is counted too, so Total covers all four statuses.
void Tally::Add(Status status) {
  switch (status) {
    case Status::Converted: ++converted; break;
    case Status::Partial: ++partial; break;
    case Status::Failed: ++failed; break;
    case Status::Skipped: ++skipped; break;
  }
}

// A comma goes before each digit whose count of remaining digits, itself included, is a multiple
// of three. For the seven digits of 1234567 that falls before the 2 and the 5, giving 1,234,567;
// 999 gets none.
std::u16string WithThousands(size_t n) {
  const std::string digits = std::to_string(n);
  std::u16string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += u',';
    text += char16_t(digits[i]);
  }
  return text;
}

std::u16string TallyText(const Tally& tally) {
  // The singular is used only for a total of one; zero gives "0 documents".
  std::u16string text = WithThousands(tally.Total()) + (tally.Total() == 1 ? u" document: " : u" documents: ");
  text += WithThousands(tally.converted) + u" converted, " + WithThousands(tally.partial) + u" partly, " +
          WithThousands(tally.failed) + u" failed";
  // The skipped count appears only when nonzero, while the other three appear even at zero.
  if (tally.skipped > 0) text += u", " + WithThousands(tally.skipped) + u" skipped";
  return text;
}
