// The conversion tco runs, as a library: tco's command line and the workers
// both call it, so they write the same bytes and end with the same codes.
#pragma once
#include <string>
#include <string_view>

#include "converters/common/text_output.h"
#include "converters/tco/tco_options.h"

struct TcoOutcome {
  int exitCode = kExitOk;  // a ConverterExit
  std::string message;     // for standard error when not kExitOk
  HRESULT code = S_OK;     // the filter's code
  bool tooLarge = false;   // the text passed the bound; the start was kept
};

// Writes the text of `source` to `target`. `mode` names the type the caller
// expects; a document whose content clearly is another of the four types is
// read as what it is. `sourceName` and `targetName` only word the messages.
TcoOutcome ConvertWithTco(std::string_view mode, std::shared_ptr<const ByteSource> source, TextTarget& target,
                          const std::string& sourceName, const std::string& targetName,
                          uint64_t maxBytes = kMaxOutputBytes);

// tco's own run (Action::Convert): the source into the target file, which
// must not be the source itself.
TcoOutcome ConvertTcoDocument(const TcoOptions& options);
