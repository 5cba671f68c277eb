// Outlook messages (.msg, a compound file of MAPI properties): the same
// layout as mail (filters/mail/mail_layout.h). From, To, Cc from the sender
// and recipient properties, Date from the submit time, the plain body, else
// the HTML body, else the compressed RTF body; then each attachment, an
// attached message read in turn as a message.
#pragma once
#include <string_view>

#include "filters/core/chunk_filter.h"

// Emits the text of a message held in memory.
HRESULT ExtractMsg(std::string_view bytes, ChunkSink& sink);

// A new MSG filter (one reference), not yet loaded.
FilterBase* CreateMsgFilter();
