// OpenDocument text (ODT): content.xml's body in order. Note bodies (foot-
// and endnotes) follow the body, in the order of their anchors; the note's
// citation mark stays at its anchor, as it is shown there. List items carry
// the labels of their list styles. Headers, then footers, of the master pages
// in use (styles.xml) follow the notes. Tracked deletions and annotations are
// dropped.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of an ODT package held in memory. On damage the text read
// so far stays in the sink and the failure is returned.
HRESULT ExtractOdt(std::string_view bytes, ChunkSink& sink);

// A new ODT filter (one reference), not yet loaded.
FilterBase* CreateOdtFilter();
