// The base most filters are built on: a format parser emits text chunks into
// a ChunkSink, and this class serves them through the IFilter operations.
// Parsers thus only say "a paragraph with this text"; the pieces, codes and
// chunk ids are handled here once.
#pragma once
#include <cstddef>
#include <deque>
#include <vector>
#include <string>
#include <string_view>

#include "filters/core/ifilter.h"
#include "filters/core/stream_events.h"
#include "platform/core/byte_source.h"

// Upper bound on the text one filter holds at a time (code units): past it the
// sink refuses more and the filter ends with E_OUTOFMEMORY after what it holds.
constexpr size_t kMaxFilterChars = size_t(512) * 1024 * 1024;
// Upper bound on what a sink holds at once, in code units of text plus a
// share for each chunk and event held: a filter that produces its whole
// document at once (a workbook whose rows repeat, a spread of empty
// columns) stops there, E_OUTOFMEMORY after what it holds, instead of
// holding up to kMaxFilterChars; one that produces its text as it is read
// never gets near it.
constexpr size_t kMaxHeldFilterUnits = size_t(48) * 1024 * 1024;
// The share of one held chunk or event, about its size in memory over two.
constexpr size_t kHeldEntryUnits = 48;
constexpr size_t kHeldEventUnits = 64;

class ChunkSink {
 public:
  // Starts a new text chunk joined to the previous one by `breakType`.
  void Begin(CHUNK_BREAKTYPE breakType);
  // Appends text to the current chunk (a chunk is begun with CHUNK_NO_BREAK if
  // none is open). NUL code units are dropped: callers read text up to a NUL.
  void Append(std::u16string_view text);
  void Append(char16_t c);
  // UTF-8 text (invalid sequences become U+FFFD).
  void AppendUtf8(std::string_view utf8);
  // Begin + Append.
  void Chunk(CHUNK_BREAKTYPE breakType, std::u16string_view text) {
    Begin(breakType);
    Append(text);
  }
  // Structure (stream_events.h), at the current position: after the text
  // appended so far, before what comes next. Events take no room in the
  // plain text and never begin a chunk of their own.
  void Event(stream::Event event);
  void BeginBlock(stream::BlockKind kind, int32_t level = 0, std::string_view label = {});
  void BeginCell(int32_t colSpan = 1, int32_t rowSpan = 1);
  void EndBlock(stream::BlockKind kind);
  void BeginSection(stream::SectionKind kind, int64_t number = 0, std::string_view name = {},
                    std::string_view type = {});
  void EndSection(stream::SectionKind kind);
  void BeginLink(std::string_view target);
  void EndLink();
  void Image(std::string_view altText, std::string_view name = {});
  void Metadata(std::string_view key, std::string_view value);
  // Text appended between these is plain layout only (see stream_events.h).
  void BeginLayout();
  void EndLayout();

  bool Full() const { return full_; }
  // A sink whose reader wants only the plain text keeps no events: a large
  // sheet's cells then cost their text alone.
  void DropEvents() { keepEvents_ = false; }
  bool KeepsEvents() const { return keepEvents_; }
  // Takes no more: a filter that must drop text for a bound of its own ends
  // as one whose sink is full, with the text held before it.
  void Refuse() { full_ = true; }
  size_t TotalChars() const { return total_; }
  // Code units emitted and not yet taken by the filter's reader.
  size_t HeldChars() const { return held_; }

  // An event and the position in its entry's text where it happened.
  struct Marker {
    size_t offset;  // code units into Entry::text
    stream::Event event;
  };
  struct Entry {
    CHUNK_BREAKTYPE breakType;
    std::u16string text;
    std::vector<Marker> markers;
  };
  std::deque<Entry>& Entries() { return entries_; }
  // Moves the first chunk out (false when none is held), so that the text
  // held goes down as it is read.
  bool Take(Entry& entry);

 private:
  std::deque<Entry> entries_;
  size_t total_ = 0;
  size_t held_ = 0;
  size_t heldUnits_ = 0;  // held_ plus the shares of chunks and events
  bool full_ = false;
  bool keepEvents_ = true;
  bool open_ = false;
  std::vector<Marker> pending_;  // events before the first chunk after a Take
  // The first sink made outside any nested document starts a new budget for
  // the documents nested below it (nested_document.h); sinks made while it
  // lives belong to the same document.
  struct TopLevelMark {
    TopLevelMark();
    TopLevelMark(const TopLevelMark&) : TopLevelMark() {}
    TopLevelMark& operator=(const TopLevelMark&) { return *this; }
    ~TopLevelMark();
    bool counted = false;
  } mark_;
  friend class ChunkFilter;
  // Counts `units` more held; false (and full) past kMaxHeldFilterUnits.
  bool Hold(size_t units);
};

// Each line of `text` as a paragraph of its own, a CR before its LF dropped;
// the first is joined to what came before by a paragraph break when
// `anyLine` is set, which it is afterwards. A final line end makes no line.
void AppendLines(ChunkSink& sink, std::u16string_view text, bool& anyLine);

// Appends a chunk taken from another sink (text gathered apart, such as a
// slide's notes), its events at their places, joined to what came before by
// `breakType`. A chunk without text is kept as an empty one, or dropped with
// its events still given.
enum class EmptyChunk { Keep, Drop };
void AppendEntry(ChunkSink& sink, ChunkSink::Entry&& entry, CHUNK_BREAKTYPE breakType,
                 EmptyChunk empty = EmptyChunk::Keep);

class ChunkFilter;
// PlainTextOnly for a filter that is a ChunkFilter (every registered one is).
void ReadPlainTextOnly(IFilter& filter);

// Receives a filter's stream, text and events in order: what renderers read.
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  // A text chunk begins, joined to the previous one by `breakType`. False
  // stops the reading.
  virtual bool Chunk(CHUNK_BREAKTYPE breakType) = 0;
  // Text of the current chunk, UTF-8, never empty; lone surrogates of the
  // filter's text arrive as U+FFFD.
  virtual bool Text(std::string_view utf8) = 0;
  virtual bool Event(const stream::Event& event) = 0;
};

class ChunkFilter : public FilterBase {
 public:
  HRESULT Load(std::shared_ptr<const ByteSource> source) override;
  HRESULT Init(uint32_t grfFlags, uint32_t cAttributes, const FULLPROPSPEC* aAttributes, uint32_t* pFlags) override;
  HRESULT GetChunk(STAT_CHUNK* pStat) override;
  HRESULT GetText(uint32_t* pcwcBuffer, char16_t* awcBuffer) override;

  // Reads the document (after Init) to its end through `out` instead of
  // GetChunk/GetText: the same text and breaks, with the events. S_OK at the
  // end, S_FALSE when `out` stopped, or the code that ended the document
  // (the text before it delivered). Not to be mixed with GetChunk.
  HRESULT Stream(StreamReceiver& out);
  // Before Init, for a reader of the plain text only (GetChunk/GetText).
  void PlainTextOnly() { sink_.DropEvents(); }

 protected:
  // Reads the document and emits its first chunks (or all of them). A failure
  // with nothing emitted makes Init fail with that code; a failure after some
  // text is reported by GetChunk once that text has been served.
  // `source` stays alive, unchanged, for as long as the filter.
  virtual HRESULT Parse(const ByteSource& source, ChunkSink& sink) = 0;
  // Emits more chunks for filters that produce them lazily; S_FALSE when the
  // document is done. The default produces nothing more.
  virtual HRESULT More(ChunkSink& sink) { return S_FALSE; }

 private:
  std::shared_ptr<const ByteSource> source_;
  ChunkSink sink_;
  HRESULT endCode_ = FILTER_E_END_OF_CHUNKS;
  bool initialised_ = false;
  bool finished_ = false;  // More() has nothing left
  bool haveCurrent_ = false;
  bool topLevel_ = false;
  ChunkSink::Entry current_{};
  size_t offset_ = 0;
  uint32_t nextId_ = 1;

  // Lets the filter produce more until a chunk is held or it is done.
  void Pump();
  // A finished top-level document whose nested documents spent their budget
  // ends with E_OUTOFMEMORY after its text.
  void EndForBudget();
};
