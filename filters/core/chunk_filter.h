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
  bool full_ = false;
  bool open_ = false;
  std::vector<Marker> pending_;  // events before the first chunk after a Take
  friend class ChunkFilter;
};

// Each line of `text` as a paragraph of its own, a CR before its LF dropped;
// the first is joined to what came before by a paragraph break when
// `anyLine` is set, which it is afterwards. A final line end makes no line.
void AppendLines(ChunkSink& sink, std::u16string_view text, bool& anyLine);

// Appends a chunk taken from another sink, its events at their places,
// joined to what came before by `breakType`.
void AppendEntry(ChunkSink& sink, ChunkSink::Entry&& entry, CHUNK_BREAKTYPE breakType);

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
  ChunkSink::Entry current_{};
  size_t offset_ = 0;
  uint32_t nextId_ = 1;

  // Lets the filter produce more until a chunk is held or it is done.
  void Pump();
};
