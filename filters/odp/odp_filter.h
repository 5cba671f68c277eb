// OpenDocument presentations (ODP), laid out as our PPTX text: slides
// (draw:page) in document order, each slide's shapes in their order with
// paragraphs as lines and tables as tab-separated rows; the slide's footer
// text, its speaker notes and its comments follow; the text a master page
// puts outside its placeholders comes once, after the first slide that uses
// it; a blank line separates slides.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of an ODP package held in memory. On damage the text read
// so far stays in the sink and the failure is returned. FILTER_E_PASSWORD
// for an encrypted package; FILTER_E_UNKNOWNFORMAT when it holds no
// presentation.
HRESULT ExtractOdp(std::string_view bytes, ChunkSink& sink);

// A new ODP filter (one reference), not yet loaded.
FilterBase* CreateOdpFilter();
