#include "filters/core/chunk_filter.h"

#include <algorithm>
#include <cstring>

void ChunkSink::Begin(CHUNK_BREAKTYPE breakType) {
  if (full_) return;
  entries_.push_back({breakType, {}});
  open_ = true;
}

void ChunkSink::Append(std::u16string_view text) {
  if (full_ || text.empty()) return;
  if (!open_ || entries_.empty()) Begin(CHUNK_NO_BREAK);
  if (full_) return;
  if (total_ + text.size() > kMaxFilterChars) {
    full_ = true;
    return;
  }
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
}

bool ChunkSink::Take(Entry& entry) {
  if (entries_.empty()) return false;
  entry = std::move(entries_.front());
  entries_.pop_front();
  held_ -= std::min(held_, entry.text.size());
  if (entries_.empty()) open_ = false;
  return true;
}

void ChunkSink::Append(char16_t c) { Append(std::u16string_view(&c, 1)); }

void AppendLines(ChunkSink& sink, std::u16string_view text, bool& anyLine) {
  size_t start = 0;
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

HRESULT ChunkFilter::Load(const char16_t* path) {
  if (!path) return E_INVALIDARG;
  path_ = path;
  return S_OK;
}

HRESULT ChunkFilter::Init(uint32_t grfFlags, uint32_t, const FULLPROPSPEC*, uint32_t* pFlags) {
  if (pFlags) *pFlags = 0;
  if (initialised_) return S_OK;
  HRESULT hr;
  try {
    hr = Parse(path_, sink_);
  } catch (...) {
    hr = E_OUTOFMEMORY;
  }
  if (sink_.full_) {
    hr = E_OUTOFMEMORY;
    finished_ = true;
  }
  if (FAILED(hr)) {
    if (sink_.entries_.empty()) return hr;
    endCode_ = hr;
    finished_ = true;
  } else if (hr == S_FALSE) {
    finished_ = true;
  }
  initialised_ = true;
  return S_OK;
}

HRESULT ChunkFilter::GetChunk(STAT_CHUNK* pStat) {
  if (!pStat) return E_POINTER;
  if (!initialised_) return E_FAIL;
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
  size_t n = std::min<size_t>(left, *pcwcBuffer);
  // Never split a surrogate pair across two pieces.
  if (n < left && n > 1 && current_.text[offset_ + n - 1] >= 0xD800 && current_.text[offset_ + n - 1] <= 0xDBFF) --n;
  std::memcpy(awcBuffer, current_.text.data() + offset_, n * sizeof(char16_t));
  offset_ += n;
  *pcwcBuffer = uint32_t(n);
  if (offset_ == current_.text.size()) {
    current_.text.clear();
    current_.text.shrink_to_fit();
    offset_ = 0;
    haveCurrent_ = false;
    return FILTER_S_LAST_TEXT;
  }
  return S_OK;
}
