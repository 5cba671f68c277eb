// A filter that plays back a script: given chunks, pieces and codes, so the
// extraction can be driven through every outcome without real documents.
// Registered for the extension "qmscript"; the script is read by the next
// filter created.
#pragma once
#include <string>
#include <vector>

#include "filters/core/ifilter.h"
#include "platform/winapi/com.h"

struct ScriptedPiece {
  std::u16string text;  // at most 1,024 code units
  HRESULT code = S_OK;
};

struct ScriptedChunk {
  HRESULT chunkCode = S_OK;  // a failure here is what GetChunk answers at this place
  CHUNK_BREAKTYPE breakType = CHUNK_NO_BREAK;
  uint32_t flags = CHUNK_TEXT;
  std::vector<ScriptedPiece> pieces;  // after the last one GetText answers FILTER_E_NO_MORE_TEXT
  bool throwInGetText = false;        // the first GetText of this chunk throws std::bad_alloc
};

struct FilterScript {
  HRESULT loadCode = S_OK;
  HRESULT initCode = S_OK;
  bool withoutIFilter = false;
  std::vector<ScriptedChunk> chunks;
};

// What the last scripted filter saw.
struct ScriptObservations {
  int liveObjects = 0;
  uint32_t initFlags = 0;
  ApartmentKind apartment = ApartmentKind::None;
  int getTextCalls = 0;
};

void SetFilterScript(FilterScript script);
ScriptObservations& Observations();

// A text chunk of one piece that ends with FILTER_S_LAST_TEXT.
ScriptedChunk TextChunk(CHUNK_BREAKTYPE breakType, std::u16string text);
