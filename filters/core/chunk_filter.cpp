/*
 * Parsers push text and events into a ChunkSink, which keeps them as entries: a break type, UTF-16
 * text and events marked by offset in that text. The sink counts what it holds against two
 * budgets. ChunkFilter runs Parse once in Init and More from Pump until an entry is held, then
 * serves entries piecewise through GetChunk and GetText or whole through Stream. A parser failure
 * or a full sink keeps the text already held and reports its code after that text.
 */
#include "filters/core/chunk_filter.h"

#include <algorithm>
#include <cstring>

#include "filters/core/nested_document.h"
#include "platform/core/text.h"

bool ChunkSink::Hold(size_t units) {
  // Written so it cannot wrap: heldUnits_ is capped before subtracting. A refusal sets full_ for
  // good, after which Begin, Append and Event do nothing.
  if (units > kMaxHeldFilterUnits - std::min(heldUnits_, kMaxHeldFilterUnits)) {
    full_ = true;
    return false;
  }
  heldUnits_ += units;
  return true;
}

void ChunkSink::Begin(CHUNK_BREAKTYPE breakType) {
  if (full_ || !Hold(kHeldEntryUnits)) return;
  // Events waiting in pending_ since the last Take move into the new entry at offset 0, before its
  // text.
  entries_.push_back({breakType, {}, std::move(pending_)});
  pending_.clear();
  open_ = true;
}

void ChunkSink::AppendUtf8(std::string_view utf8) {
  if (full_ || utf8.empty()) return;
  Append(Utf8ToUtf16(utf8));
}

void ChunkSink::Event(stream::Event event) {
  if (!keepEvents_ || full_ || !Hold(kHeldEventUnits)) return;
  // With an open entry, the event is marked at its text's current end; otherwise it waits in
  // pending_ for the next Begin.
  if (open_ && !entries_.empty()) {
    entries_.back().markers.push_back({entries_.back().text.size(), std::move(event)});
  } else {
    pending_.push_back({0, std::move(event)});
  }
}

void ChunkSink::BeginBlock(stream::BlockKind kind, int32_t level, std::string_view label) {
  Event(stream::BlockEvent(stream::EventKind::BeginBlock, kind, level, label));
}

void ChunkSink::BeginCell(int32_t colSpan, int32_t rowSpan) {
  stream::Event e = stream::BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Cell);
  e.colSpan = colSpan;
  e.rowSpan = rowSpan;
  Event(std::move(e));
}

void ChunkSink::EndBlock(stream::BlockKind kind) { Event(stream::BlockEvent(stream::EventKind::EndBlock, kind)); }

void ChunkSink::BeginSection(stream::SectionKind kind, int64_t number, std::string_view name,
                             std::string_view type) {
  Event(stream::SectionEvent(stream::EventKind::BeginSection, kind, number, name, type));
}

void ChunkSink::EndSection(stream::SectionKind kind) {
  Event(stream::SectionEvent(stream::EventKind::EndSection, kind));
}

void ChunkSink::BeginLink(std::string_view target) {
  stream::Event e = stream::BareEvent(stream::EventKind::BeginLink);
  e.name = target;
  Event(std::move(e));
}

void ChunkSink::EndLink() { Event(stream::BareEvent(stream::EventKind::EndLink)); }

void ChunkSink::Image(std::string_view altText, std::string_view name) { Event(stream::ImageEvent(altText, name)); }

void ChunkSink::Metadata(std::string_view key, std::string_view value) {
  stream::Event e = stream::BareEvent(stream::EventKind::Metadata);
  e.name = key;
  e.text = value;
  Event(std::move(e));
}

void ChunkSink::BeginLayout() { Event(stream::BareEvent(stream::EventKind::BeginLayout)); }

void ChunkSink::EndLayout() { Event(stream::BareEvent(stream::EventKind::EndLayout)); }

void ChunkSink::Append(std::u16string_view text) {
  if (full_ || text.empty()) return;
  if (!open_ || entries_.empty()) Begin(CHUNK_NO_BREAK);
  if (full_) return;
  // Both budgets are checked before copying, so a call that would pass either one is dropped whole
  // and marks the sink full. total_ counts every unit ever appended; held_ counts only what is not
  // yet taken.
  if (total_ + text.size() > kMaxFilterChars) {
    full_ = true;
    return;
  }
  if (!Hold(text.size())) return;
  std::u16string& out = entries_.back().text;
  const size_t before = out.size();
  if (text.find(u'\0') == std::u16string_view::npos) {
    out.append(text);
  } else {
    for (char16_t c : text)
      if (c) out.push_back(c);
  }
  total_ += text.size();
  held_ += out.size() - before;
  heldUnits_ -= text.size() - (out.size() - before);  // dropped NULs
}

bool ChunkSink::Take(Entry& entry) {
  if (entries_.empty()) return false;
  entry = std::move(entries_.front());
  entries_.pop_front();
  held_ -= std::min(held_, entry.text.size());
  // Gives back what Begin, Append and Event charged for this entry, with std::min stopping both
  // counters at zero instead of wrapping.
  heldUnits_ -= std::min(heldUnits_, entry.text.size() + kHeldEntryUnits + kHeldEventUnits * entry.markers.size());
  // With nothing held, no chunk is open, so later events wait in pending_ rather than mark an
  // entry already taken.
  if (entries_.empty()) open_ = false;
  return true;
}

void ChunkSink::Append(char16_t c) { Append(std::u16string_view(&c, 1)); }

void AppendLines(ChunkSink& sink, std::u16string_view text, bool& anyLine) {
  size_t start = 0;
  // start may equal text.size() so that a last line without LF is kept, and the break drops an
  // empty tail: 'a\r\nb\n' gives 'a' and 'b', '\n' gives one empty line, and '' gives none.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (end == text.size() && line.empty()) break;
    sink.Chunk(anyLine ? CHUNK_EOP : CHUNK_NO_BREAK, line);
    anyLine = true;
    start = end + 1;
  }
}

void AppendEntry(ChunkSink& sink, ChunkSink::Entry&& entry, CHUNK_BREAKTYPE breakType, EmptyChunk empty) {
  std::u16string_view text = entry.text;
  if (!text.empty() || empty == EmptyChunk::Keep) sink.Begin(breakType);
  size_t at = 0;
  for (ChunkSink::Marker& marker : entry.markers) {
    // Clamping keeps offsets in order and within the text. With EmptyChunk::Drop and no text, no
    // chunk is begun, so the events join the open entry or wait in pending_.
    const size_t offset = std::clamp(marker.offset, at, text.size());
    sink.Append(text.substr(at, offset - at));
    at = offset;
    sink.Event(std::move(marker.event));
  }
  sink.Append(text.substr(at));
}

HRESULT ChunkFilter::Load(std::shared_ptr<const ByteSource> source) {
  if (!source) return E_INVALIDARG;
  source_ = std::move(source);
  return S_OK;
}

HRESULT ChunkFilter::Init(uint32_t grfFlags, uint32_t, const FULLPROPSPEC*, uint32_t* pFlags) {
  if (pFlags) *pFlags = 0;
  // A second Init does nothing and succeeds.
  if (initialised_) return S_OK;
  // A document read at depth 0 is a top-level one: its nested documents
  // share one budget, and a spent budget makes its outcome partial.
  topLevel_ = NestingDepth() == 0;
  HRESULT hr;
  try {
    // A filter used before it was loaded reads an empty document.
    static const MemorySource kNoDocument{std::string_view()};
    hr = Parse(source_ ? *source_ : kNoDocument, sink_);
  } catch (...) {
    // Any exception from the parser counts as E_OUTOFMEMORY.
    hr = E_OUTOFMEMORY;
  }
  if (sink_.full_) {
    hr = E_OUTOFMEMORY;
    finished_ = true;
  }
  // With nothing held, Init itself fails; otherwise the code waits in endCode_ for GetChunk to
  // return after the text. S_FALSE means Parse emitted everything, so More is never called.
  if (FAILED(hr)) {
    if (sink_.entries_.empty()) return hr;
    endCode_ = hr;
    finished_ = true;
  } else if (hr == S_FALSE) {
    finished_ = true;
  }
  initialised_ = true;
  EndForBudget();
  return S_OK;
}

void ChunkFilter::EndForBudget() {
  // Only the normal end is replaced; a filter already ending with its own error keeps it.
  if (topLevel_ && finished_ && endCode_ == FILTER_E_END_OF_CHUNKS && NestedBudgetExhausted())
    endCode_ = E_OUTOFMEMORY;
}

void ChunkFilter::Pump() {
  // Loops because More may succeed without emitting a chunk.
  while (sink_.entries_.empty() && !finished_) {
    HRESULT hr;
    try {
      hr = More(sink_);
    } catch (...) {
      hr = E_OUTOFMEMORY;
    }
    if (sink_.full_) hr = E_OUTOFMEMORY;
    if (FAILED(hr)) {
      endCode_ = hr;
      finished_ = true;
    } else if (hr == S_FALSE) {
      finished_ = true;
    }
  }
  EndForBudget();
}

HRESULT ChunkFilter::GetChunk(STAT_CHUNK* pStat) {
  if (!pStat) return E_POINTER;
  if (!initialised_) return E_FAIL;
  Pump();
  if (sink_.entries_.empty()) {
    haveCurrent_ = false;
    return endCode_;
  }
  sink_.Take(current_);
  haveCurrent_ = true;
  offset_ = 0;
  std::memset(pStat, 0, sizeof *pStat);
  pStat->idChunk = nextId_++;
  pStat->breakType = current_.breakType;
  pStat->flags = CHUNK_TEXT;
  pStat->locale = 0x0409;
  pStat->attribute.guidPropSet = PSGUID_STORAGE;
  pStat->attribute.ulKind = 1;
  pStat->attribute.propid = PID_STG_CONTENTS;
  pStat->idChunkSource = pStat->idChunk;
  return S_OK;
}

HRESULT ChunkFilter::GetText(uint32_t* pcwcBuffer, char16_t* awcBuffer) {
  if (!pcwcBuffer || !awcBuffer) return E_POINTER;
  if (!haveCurrent_) {
    *pcwcBuffer = 0;
    return FILTER_E_NO_MORE_TEXT;
  }
  const size_t left = current_.text.size() - offset_;
  if (left == 0) {
    *pcwcBuffer = 0;
    return FILTER_E_NO_MORE_TEXT;
  }
  // For example, a buffer of 4 whose 4th unit is a high surrogate gets 3 units, and the pair comes
  // on the next call; n > 1 keeps a one-unit buffer from getting nothing.
  size_t n = std::min<size_t>(left, *pcwcBuffer);
  // Never split a surrogate pair across two pieces.
  if (n < left && n > 1 && current_.text[offset_ + n - 1] >= 0xD800 && current_.text[offset_ + n - 1] <= 0xDBFF) --n;
  std::memcpy(awcBuffer, current_.text.data() + offset_, n * sizeof(char16_t));
  offset_ += n;
  *pcwcBuffer = uint32_t(n);
  // The text is freed once fully served, and GetText then gives FILTER_E_NO_MORE_TEXT until the
  // next GetChunk.
  if (offset_ == current_.text.size()) {
    current_.text.clear();
    current_.text.shrink_to_fit();
    offset_ = 0;
    haveCurrent_ = false;
    return FILTER_S_LAST_TEXT;
  }
  return S_OK;
}

namespace {
// UTF-8 of a piece of a chunk; a lone surrogate becomes U+FFFD.
bool SendText(StreamReceiver& out, std::u16string_view text, std::string& buffer) {
  if (text.empty()) return true;
  buffer = Utf16ToUtf8(text);
  // An empty result is not sent, since receivers are promised non-empty text.
  return buffer.empty() || out.Text(buffer);
}
}  // namespace

HRESULT ChunkFilter::Stream(StreamReceiver& out) {
  if (!initialised_) return E_FAIL;
  std::string buffer;
  ChunkSink::Entry entry;
  for (;;) {
    Pump();
    if (!sink_.Take(entry)) break;
    // A false from the receiver ends with S_FALSE at once, leaving untaken entries in the sink.
    if (!out.Chunk(entry.breakType)) return S_FALSE;
    size_t at = 0;
    for (const ChunkSink::Marker& marker : entry.markers) {
      const size_t offset = std::min(marker.offset, entry.text.size());
      if (!SendText(out, std::u16string_view(entry.text).substr(at, offset - at), buffer)) return S_FALSE;
      at = offset;
      if (!out.Event(marker.event)) return S_FALSE;
    }
    if (!SendText(out, std::u16string_view(entry.text).substr(at), buffer)) return S_FALSE;
  }
  // Events recorded after the last entry was taken, with no chunk open, are delivered last.
  for (const ChunkSink::Marker& marker : sink_.pending_)
    if (!out.Event(marker.event)) return S_FALSE;
  sink_.pending_.clear();
  // The normal end becomes S_OK; any other saved code, such as E_OUTOFMEMORY, comes after all the
  // text.
  return endCode_ == FILTER_E_END_OF_CHUNKS ? S_OK : endCode_;
}

void ReadPlainTextOnly(IFilter& filter) {
  if (auto* chunks = dynamic_cast<ChunkFilter*>(&filter)) chunks->PlainTextOnly();
}
