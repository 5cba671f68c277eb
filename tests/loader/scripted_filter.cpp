/*
 * A fake filter registered for "qmscript" whose every answer comes from a script held in a global.
 * SetFilterScript stores the script and clears the observations; each ScriptedFilter copies the
 * script when it is constructed, so a script must be set before the filter is created, and a later
 * script leaves filters that already exist unchanged. GetChunk steps through the script's chunks
 * and GetText through the pieces of the chunk GetChunk last gave, while the constructor,
 * destructor, Init and GetText write what they see into the shared observations under the same
 * mutex.
 */
#include "tests/loader/scripted_filter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "filters/core/registry.h"

namespace {
// Guards gScript and gObservations, which filters made on any thread read and write.
std::mutex gMutex;
FilterScript gScript;
ScriptObservations gObservations;

class ScriptedFilter : public FilterBase {
 public:
  ScriptedFilter() {
    std::lock_guard lock(gMutex);
    // The copy taken here is all this filter ever reads, so SetFilterScript affects only filters
    // made afterwards.
    script_ = gScript;
    ++gObservations.liveObjects;
  }
  ~ScriptedFilter() override {
    std::lock_guard lock(gMutex);
    --gObservations.liveObjects;
  }

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (script_.withoutIFilter && iid == IID_IFilter) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return FilterBase::QueryInterface(iid, out);
  }
  // The byte source is ignored: Load answers with the scripted code whatever document it is given.
  HRESULT Load(std::shared_ptr<const ByteSource>) override { return script_.loadCode; }
  HRESULT Init(uint32_t flags, uint32_t, const FULLPROPSPEC*, uint32_t* out) override {
    // Reports zero attributes, and tolerates a null out pointer.
    if (out) *out = 0;
    std::lock_guard lock(gMutex);
    gObservations.initFlags = flags;
    gObservations.apartment = CurrentApartment();
    return script_.initCode;
  }
  HRESULT GetChunk(STAT_CHUNK* stat) override {
    // Once the chunks run out this answer repeats on every later call.
    if (next_ >= script_.chunks.size()) return FILTER_E_END_OF_CHUNKS;
    current_ = &script_.chunks[next_++];
    // A failing chunk still becomes the current one and uses up its place, so the next GetChunk
    // moves to the following chunk.
    piece_ = 0;
    if (FAILED(current_->chunkCode)) return current_->chunkCode;
    std::memset(stat, 0, sizeof *stat);
    // Ids count from 1: the first chunk is given id 1, since next_ has already been advanced.
    stat->idChunk = uint32_t(next_);
    stat->breakType = current_->breakType;
    stat->flags = CHUNKSTATE(current_->flags);
    return S_OK;
  }
  HRESULT GetText(uint32_t* count, char16_t* buffer) override {
    {
      std::lock_guard lock(gMutex);
      // Every call is counted, including those that answer FILTER_E_NO_MORE_TEXT.
      ++gObservations.getTextCalls;
    }
    if (!current_ || piece_ >= current_->pieces.size()) {
      *count = 0;
      return FILTER_E_NO_MORE_TEXT;
    }
    // The throw comes before piece_ is advanced, so each GetText on this chunk keeps throwing
    // until GetChunk moves on.
    if (current_->throwInGetText && piece_ == 0) throw std::bad_alloc();
    const ScriptedPiece& piece = current_->pieces[piece_++];
    // Copies at most what the caller's count allows and moves to the next piece either way: a
    // 10-unit piece read with a count of 4 gives 4 units, and the other 6 are never returned.
    const size_t n = std::min<size_t>(piece.text.size(), *count);
    std::memcpy(buffer, piece.text.data(), n * sizeof(char16_t));
    *count = uint32_t(n);
    return piece.code;
  }

 private:
  FilterScript script_;
  size_t next_ = 0;
  size_t piece_ = 0;
  const ScriptedChunk* current_ = nullptr;
};

FilterBase* MakeScriptedFilter() { return new ScriptedFilter; }
}  // namespace

QM_REGISTER_FILTER(u"qmscript", MakeScriptedFilter);

void SetFilterScript(FilterScript script) {
  std::lock_guard lock(gMutex);
  gScript = std::move(script);
  // liveObjects is carried over because filters still alive from an earlier script decrement it
  // when destroyed; zeroing it would leave the count negative.
  gObservations = ScriptObservations{gObservations.liveObjects};
}

// Gives the shared record itself, read and written without taking gMutex.
ScriptObservations& Observations() { return gObservations; }

ScriptedChunk TextChunk(CHUNK_BREAKTYPE breakType, std::u16string text) {
  ScriptedChunk chunk;
  chunk.breakType = breakType;
  // The one piece carries FILTER_S_LAST_TEXT as its code, which GetText returns along with the
  // text.
  chunk.pieces.push_back({std::move(text), FILTER_S_LAST_TEXT});
  return chunk;
}
