// Mail messages (RFC 5322 / MIME, .eml): From, To, Cc, Date, Subject, the
// body (text/plain preferred, else the HTML part), then the attachments,
// each with its text when it is a type we read (mail_layout.h). MIME is
// parsed by GMime in a module opened on first use (mime_module.h).
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// The MIME module is not beside the filters, or cannot be loaded:
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
constexpr HRESULT E_MAIL_MODULE_MISSING = MakeHr(0x8007007Eu);

// Emits the text of a message held in memory.
HRESULT ExtractEml(std::string_view bytes, ChunkSink& sink);

// A new EML filter (one reference), not yet loaded.
FilterBase* CreateEmlFilter();
