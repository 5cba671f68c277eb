// Mail messages (RFC 5322 / MIME, .eml): From, To, Cc, Date, Subject, the
// body (text/plain preferred, else the HTML part), then the attachments,
// each with its text when it is a type we read (mail_layout.h). MIME is
// parsed by GMime in a module opened on first use (mime_module.h).
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of a message held in memory; E_MODULE_NOT_FOUND when the
// MIME module is not beside the filters or cannot be loaded.
HRESULT ExtractEml(std::string_view bytes, ChunkSink& sink);

// A new EML filter (one reference), not yet loaded.
FilterBase* CreateEmlFilter();
