// The reader in steps: it reads only as far as the text it has been asked
// for, and reading in small pieces and steps gives what one pass gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/rtf/rtf_parser.h"

namespace {

// Serves a document of `paragraphs` numbered paragraphs, made as it is read,
// counting the bytes handed out.
class GeneratedSource final : public RtfByteSource {
 public:
  explicit GeneratedSource(size_t paragraphs) : left_(paragraphs) { pending_ = "{\\rtf1\\ansi "; }
  long Read(char* buffer, size_t size) override {
    while (pending_.size() < size && (left_ > 0 || !closed_)) {
      if (left_ > 0) {
        pending_ += "\\pard paragraph " + std::to_string(left_--) + " of plain text\\par\n";
      } else {
        pending_ += "}";
        closed_ = true;
      }
    }
    const size_t n = std::min(size, pending_.size());
    std::copy_n(pending_.data(), n, buffer);
    pending_.erase(0, n);
    served_ += n;
    return long(n);
  }
  size_t Served() const { return served_; }

 private:
  std::string pending_;
  size_t left_;
  bool closed_ = false;
  size_t served_ = 0;
};

// Serves bytes a few at a time, so every refill point falls inside some token.
class TrickleSource final : public RtfByteSource {
 public:
  explicit TrickleSource(std::string_view bytes, bool rewindable = true)
      : whole_(bytes), bytes_(bytes), rewindable_(rewindable) {}
  long Read(char* buffer, size_t size) override {
    const size_t n = std::min({size, bytes_.size(), size_t(1 + calls_++ % 7)});
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return long(n);
  }
  bool Rewind() override {
    if (!rewindable_) return false;
    bytes_ = whole_;
    ++rewinds;
    return true;
  }
  int rewinds = 0;

 private:
  std::string_view whole_;
  std::string_view bytes_;
  bool rewindable_;
  size_t calls_ = 0;
};

std::vector<ChunkSink::Entry> TakeAll(ChunkSink& sink) {
  std::vector<ChunkSink::Entry> out;
  ChunkSink::Entry entry;
  while (sink.Take(entry)) out.push_back(std::move(entry));
  return out;
}

TEST(RtfStream, ReadsOnlyAsFarAsTheTextAskedFor) {
  constexpr size_t kParagraphs = 200000;  // about 8 MB of RTF
  GeneratedSource source(kParagraphs);
  ChunkSink sink;
  RtfReader reader(source, sink, RtfInput::Document);
  ASSERT_EQ(reader.Continue(kRtfStepChars), S_OK);
  EXPECT_GE(sink.HeldChars(), kRtfStepChars);
  // One step's text and one read ahead, nowhere near the whole document.
  EXPECT_LT(source.Served(), size_t(512) * 1024);

  size_t paragraphs = TakeAll(sink).size();
  size_t mostHeld = 0;
  HRESULT hr = S_OK;
  while (hr == S_OK) {
    hr = reader.Continue(kRtfStepChars);
    mostHeld = std::max(mostHeld, sink.HeldChars());
    paragraphs += TakeAll(sink).size();
    EXPECT_EQ(sink.HeldChars(), 0u);
  }
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(paragraphs, kParagraphs);
  EXPECT_LT(mostHeld, kRtfStepChars + 100);
}

TEST(RtfStream, SmallReadsAndStepsGiveWhatOnePassGives) {
  const std::string cases[] = {
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset238 Courier;}}"
      "\\f0 caf\\'e9 {\\f1 \\'e8\\'9a} \\u8364?\\uc2\\u8212??\\par"
      "{\\*\\unknowndestination skipped {nested}}\\abcdefghijklmnopqrstuvwxyzabcdefghijklmnop1 long word\\par"
      "{\\pict\\bin5 {}}\\ } text after binary\\par"
      "\\intbl a\\cell b\\cell\\row {\\footnote\\chftn a note}{\\header a header}"
      "\\pard\\sect -5\\fs-24 minus\\line x\\tab y\\emdash\\par}",
      "\xEF\xBB\xBF  \\pard\\plain caf\\'e9\\par\r\nend",
      "{\\rtf1 cut {\\b inside",
  };
  for (const std::string& rtf : cases) {
    for (const RtfInput input : {RtfInput::Document, RtfInput::DocumentOrFragment}) {
      ChunkSink whole;
      const HRESULT wholeCode = ParseRtf(rtf, whole, input);
      const std::vector<ChunkSink::Entry> expected = TakeAll(whole);

      TrickleSource source(rtf);
      ChunkSink sink;
      RtfReader reader(source, sink, input);
      std::vector<ChunkSink::Entry> got;
      HRESULT hr;
      do {
        hr = reader.Continue(1);
        for (ChunkSink::Entry& entry : TakeAll(sink)) got.push_back(std::move(entry));
      } while (hr == S_OK);
      SCOPED_TRACE(rtf);
      EXPECT_EQ(hr == S_FALSE ? S_OK : hr, wholeCode);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].breakType, expected[i].breakType) << i;
        EXPECT_EQ(got[i].text, expected[i].text) << i;
      }
    }
  }
}

}  // namespace

// Notes and headers come out after the body from passes of their own over
// the source, so a document of much note text never holds it: the text
// held stays within a step, and a source that cannot go back keeps the body
// and says the rest is missing.
TEST(RtfStream, NotesAndHeadersAreReadInPassesOfTheirOwn) {
  std::string rtf = "{\\rtf1 body one\\par{\\header head}";
  constexpr size_t kNotes = 2000;
  for (size_t i = 0; i < kNotes; ++i)
    rtf += "text{\\super\\chftn}{\\footnote\\chftn note " + std::to_string(i) + " " + std::string(100, 'n') + "}\\par ";
  rtf += "}";

  TrickleSource source(rtf);
  ChunkSink sink;
  RtfReader reader(source, sink, RtfInput::Document);
  std::vector<ChunkSink::Entry> got;
  size_t mostHeld = 0;
  HRESULT hr;
  do {
    hr = reader.Continue(kRtfStepChars);
    mostHeld = std::max(mostHeld, sink.HeldChars());
    for (ChunkSink::Entry& entry : TakeAll(sink)) got.push_back(std::move(entry));
  } while (hr == S_OK);
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(source.rewinds, 2);
  EXPECT_LT(mostHeld, kRtfStepChars + 1000);
  ASSERT_EQ(got.size(), 1 + kNotes + kNotes + 1);
  EXPECT_EQ(got[0].text, u"body one");
  EXPECT_EQ(got[1].text, u"text[1]");
  EXPECT_EQ(got[1 + kNotes].text.substr(0, 10), u"[1]note 0 ");
  EXPECT_EQ(got.back().text, u"head");

  TrickleSource once(rtf, /*rewindable=*/false);
  ChunkSink bodyOnly;
  RtfReader oneWay(once, bodyOnly, RtfInput::Document);
  EXPECT_EQ(oneWay.Continue(SIZE_MAX), E_FAIL);
  EXPECT_EQ(bodyOnly.Entries().size(), 1 + kNotes);
}
