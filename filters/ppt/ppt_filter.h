// Presentations in the PowerPoint 97-2003 binary format (.ppt), laid out as
// our PPTX text: slides in the order of the slide list, each slide's shapes
// in drawing order (titles, bodies, text boxes, grouped shapes; tables as
// rows of TAB-separated cells; numbered paragraphs with their numbers),
// then the footer, typed date and number the slide shows, its speaker notes
// and its comments; the text a master puts outside its placeholders comes
// once, after the first slide that uses it; a blank line separates slides.
// The documents embedded in the presentation follow the slides.
// PowerPoint 95 files are read through the plain text they keep beside the
// slides.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "platform/winapi/hresult.h"

// Largest presentation file we read.
constexpr size_t kMaxPptFileBytes = size_t(512) * 1024 * 1024;
// Most characters we take from one presentation.
constexpr size_t kMaxPptChars = size_t(64) * 1024 * 1024;
// Records read from one presentation, over every walk.
constexpr size_t kMaxPptRecords = size_t(1) << 22;
// Nesting of containers we follow (real files nest about ten deep).
constexpr size_t kMaxPptRecordDepth = 32;
// Saves in the chain of edits we follow back from the current one.
constexpr size_t kMaxPptEdits = 4096;
// Slides, notes and masters read from one slide list.
constexpr size_t kMaxPptSlides = 100000;

// Codes: S_OK; FILTER_E_UNKNOWNFORMAT (not a PowerPoint 97-2003 or 95
// presentation); FILTER_E_PASSWORD (encrypted); E_FILE_CORRUPT (damaged, the
// text before the damage emitted); E_OUTOFMEMORY (kMaxPptChars reached, the
// text up to it emitted).
HRESULT ExtractPpt(std::string_view fileBytes, ChunkSink& sink);

// The record walk alone, on the bytes of a PowerPoint Document stream and
// the offset of its current edit as the Current User stream gives it (none:
// the last edit in the stream is taken). The same codes but for the
// PowerPoint 95 path; for the fuzzer and tests.
HRESULT ExtractPptDocumentStream(std::string_view stream, std::optional<uint32_t> currentEdit, ChunkSink& sink);

// A new PPT filter (one reference), not yet loaded.
FilterBase* CreatePptFilter();
