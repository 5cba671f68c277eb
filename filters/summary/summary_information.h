// The summary information of a compound document (its "\005Summary
// Information" property set: title, subject, author, keywords, when it was
// made and last saved) as metadata events (stream_events.h). Word, Excel and
// PowerPoint files keep it alike.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filters/core/chunk_filter.h"

class CompoundFile;

// Properties read from one set, and bytes kept of one value.
constexpr size_t kMaxSummaryProperties = 256;
constexpr size_t kMaxSummaryValueBytes = 4096;

// The metadata of a property set stream's bytes, as (key, UTF-8 value) in
// the order of stream::kMetadataKeys; dates in ISO 8601 (UTC). A damaged set
// gives what was read before the damage.
std::vector<std::pair<std::string, std::string>> ReadSummaryInformation(std::string_view stream);

// Emits the file's summary information, when it has any.
void EmitSummaryInformation(const CompoundFile& file, ChunkSink& sink);
