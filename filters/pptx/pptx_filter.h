// Presentations (PPTX): slides in presentation order (p:sldIdLst through the
// relationships), each slide's shapes in their tree order with SmartArt text
// where the shape stands, paragraphs as lines, tables as tab-separated rows;
// charts give their title, categories and series names; the slide's speaker
// notes follow its text, then its comments; the text a layout or master puts
// outside its placeholders comes once, after the first slide that uses it; a
// blank line separates slides.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of a PPTX package held in memory. On damage the text read
// so far stays in the sink and the failure is returned.
HRESULT ExtractPptx(std::string_view bytes, ChunkSink& sink);

// A new PPTX filter (one reference), not yet loaded.
FilterBase* CreatePptxFilter();
