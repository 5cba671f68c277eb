/*
 * Tests ExtractDocText, its per-call wrapper ExtractInApartment, and the streaming ExtractTo
 * against a scripted filter. Each test sets a FilterScript describing the filter's answers (load
 * and Init codes, chunks, and pieces with their codes), runs an extraction on a file in a
 * temporary directory, and then checks the HRESULT, the joined text and what Observations
 * recorded. Run starts every extraction from an output that holds a caller's string, and checks
 * afterwards that no filter object is still alive. Tests that run twice call SetFilterScript again
 * before the second extraction.
 */
#include "loader/extract.h"
#include "loader/extract_to.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "filters/core/chunk_joiner.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "tests/loader/scripted_filter.h"

namespace {

namespace fs = std::filesystem;

// The text field tells a null output apart from an empty string, and the tests expect each in
// different cases.
struct Outcome {
  HRESULT hr;
  std::optional<std::u16string> text;  // nullopt: the output variable holds null
};

class ExtractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // doc.qmscript is the file the scripted filter reads. doc.nofilter has a type for which the
    // tests expect E_FAIL.
    char pattern[] = "/tmp/qm_extract_XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "doc.qmscript") << "scripted";
    std::ofstream(dir_ / "doc.nofilter") << "no filter is registered for this";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::u16string PathOf(const char* name) { return PathFromNative((dir_ / name).string()); }

  // Runs the extraction with `script`, starting from an output variable that
  // holds a string of the caller's (which the extraction must release).
  static Outcome Run(FilterScript script, int32_t maxChars = MaxDocChars, const char* name = "doc.qmscript") {
    // The script is moved into the filter's state before the path is built, so each Run uses
    // exactly this script.
    SetFilterScript(std::move(script));
    BSTR path = SysAllocString(PathOf(name).c_str());
    BSTR text = SysAllocString(u"caller's string");
    // maxChars defaults to MaxDocChars; tests pass 10, 0 or -1 to probe the limit.
    const HRESULT hr = ExtractDocText(path, maxChars, &text);
    // The text is copied before it is freed, and a null output becomes nullopt.
    Outcome outcome{hr, text ? std::optional<std::u16string>(BstrView(text)) : std::nullopt};
    SysFreeString(text);
    SysFreeString(path);
    // Checked after every run, failures included, so an error path that leaves a reference behind
    // fails here.
    EXPECT_EQ(Observations().liveObjects, 0) << "filter references must be released";
    return outcome;
  }

  static inline fs::path dir_;
};

// For example, Units(3) gives u"xxx".
std::u16string Units(size_t n, char16_t c = u'x') { return std::u16string(n, c); }

// A text chunk holding `pieces` pieces of `pieceChars` code units each.
ScriptedChunk LongChunk(CHUNK_BREAKTYPE breakType, size_t pieces, size_t pieceChars) {
  ScriptedChunk chunk;
  chunk.breakType = breakType;
  // For example, LongChunk(CHUNK_NO_BREAK, 2, 5) holds two pieces of five x's, 10 units in all,
  // each returned with S_OK.
  for (size_t i = 0; i < pieces; ++i) chunk.pieces.push_back({Units(pieceChars), S_OK});
  return chunk;
}

TEST_F(ExtractTest, ArgumentChecksLeaveTheOutputAlone) {
  BSTR mine = SysAllocString(u"mine");
  BSTR text = mine;
  // Argument errors return before the output is written, so text keeps the caller's pointer.
  EXPECT_EQ(ExtractDocText(nullptr, MaxDocChars, &text), E_POINTER);
  EXPECT_EQ(text, mine);
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(ExtractDocText(empty, MaxDocChars, &text), E_INVALIDARG);
  EXPECT_EQ(text, mine);
  // The empty path is found before the missing output pointer.
  EXPECT_EQ(ExtractDocText(empty, MaxDocChars, nullptr), E_INVALIDARG);
  BSTR path = SysAllocString(PathOf("doc.qmscript").c_str());
  // With a valid path, a null output pointer gives E_POINTER.
  EXPECT_EQ(ExtractDocText(path, MaxDocChars, nullptr), E_POINTER);
  // The per-call wrapper: a null caller string gives E_POINTER too.
  EXPECT_EQ(ExtractInApartment(nullptr, &text), E_POINTER);
  EXPECT_EQ(text, mine);
  SysFreeString(path);
  SysFreeString(empty);
  SysFreeString(mine);
}

// In each row the failure comes before any text, so the caller's string is replaced by null and
// the failing step's code is returned. A missing filter and an object without IFilter both give
// E_FAIL.
TEST_F(ExtractTest, FailuresBeforeAnyTextGiveTheirCodeAndNullOutput) {
  struct Row {
    const char* what;
    const char* file;
    FilterScript script;
    HRESULT expected;
  };
  FilterScript password;
  password.loadCode = FILTER_E_PASSWORD;
  FilterScript noIFilter;
  noIFilter.withoutIFilter = true;
  std::vector<Row> rows = {
      {"missing file", "absent.qmscript", {}, E_FILE_NOT_FOUND},
      {"no filter for the type", "doc.nofilter", {}, E_FAIL},
      {"loader refuses (password)", "doc.qmscript", password, FILTER_E_PASSWORD},
      {"object without IFilter", "doc.qmscript", noIFilter, E_FAIL},
  };
  // Each Init failure code is passed through unchanged, and the scripted text chunk is never read.
  for (HRESULT initCode : {FILTER_E_PASSWORD, E_FAIL, FILTER_E_ACCESS, E_INVALIDARG, E_HANDLE}) {
    FilterScript script;
    script.initCode = initCode;
    script.chunks = {TextChunk(CHUNK_NO_BREAK, u"never read")};
    rows.push_back({"Init fails", "doc.qmscript", script, initCode});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome outcome = Run(row.script, MaxDocChars, row.file);
    EXPECT_EQ(outcome.hr, row.expected);
    EXPECT_FALSE(outcome.text.has_value());
  }
}

// The second chunk's CHUNK_EOW puts a space before "world". The flags that Init received are
// compared with a fixed value.
TEST_F(ExtractTest, InitGetsTheFlagsAndARunToTheEndGivesOk) {
  FilterScript script;
  script.chunks = {TextChunk(CHUNK_NO_BREAK, u"Hello"), TextChunk(CHUNK_EOW, u"world")};
  const Outcome outcome = Run(script);
  EXPECT_EQ(outcome.hr, S_OK);
  EXPECT_EQ(outcome.text, u"Hello world");
  EXPECT_EQ(Observations().initFlags, 605u);
}

// A script with only a value chunk gives S_OK with a null output. A text chunk whose first GetText
// returns nothing gives an empty string instead.
TEST_F(ExtractTest, NoTextChunkGivesNullButAnEmptyChunkGivesAnEmptyString) {
  FilterScript none;
  ScriptedChunk value;
  value.flags = CHUNK_VALUE;
  none.chunks = {value};
  EXPECT_EQ(Run(none).text, std::nullopt);
  EXPECT_EQ(Run(none).hr, S_OK);

  FilterScript empty;
  empty.chunks = {ScriptedChunk{}};  // a text chunk whose first GetText says "no more"
  const Outcome outcome = Run(empty);
  EXPECT_EQ(outcome.hr, S_OK);
  EXPECT_EQ(outcome.text, u"");
}

// The separator goes before a chunk and depends on its break type: nothing for NO_BREAK, a space
// for EOW, and CR LF for EOS, EOP and EOC. The unknown values 5 and 0xFFFFFFFF add nothing.
TEST_F(ExtractTest, SeparatorsFollowTheBreakType) {
  const struct {
    uint32_t breakType;
    std::u16string joined;
  } rows[] = {
      {CHUNK_NO_BREAK, u"ab"}, {CHUNK_EOW, u"a b"},       {CHUNK_EOS, u"a\r\nb"},
      {CHUNK_EOP, u"a\r\nb"},  {CHUNK_EOC, u"a\r\nb"},    {5, u"ab"},
      {0xFFFFFFFF, u"ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.breakType);
    FilterScript script;
    // The cast lets values outside the enumeration reach the extraction.
    script.chunks = {TextChunk(CHUNK_NO_BREAK, u"a"), TextChunk(CHUNK_BREAKTYPE(row.breakType), u"b")};
    EXPECT_EQ(Run(script).text, row.joined);
  }
  // Nothing before the first text chunk, whatever its break type, also when
  // value chunks come first; an empty first chunk still counts as the first.
  ScriptedChunk value = TextChunk(CHUNK_EOP, u"value");
  value.flags = CHUNK_VALUE;
  ScriptedChunk empty;
  empty.breakType = CHUNK_EOP;
  const struct {
    std::vector<ScriptedChunk> chunks;
    std::u16string joined;
  } starts[] = {
      {{TextChunk(CHUNK_EOP, u"a")}, u"a"},
      {{TextChunk(CHUNK_EOW, u"a"), TextChunk(CHUNK_EOP, u"b")}, u"a\r\nb"},
      {{value, TextChunk(CHUNK_EOC, u"a")}, u"a"},
      {{empty, TextChunk(CHUNK_EOP, u"b")}, u"\r\nb"},
  };
  // In the last row, the empty EOP chunk adds no text but counts as the first chunk, so "b" still
  // gets "\r\n" before it.
  for (const auto& start : starts) {
    FilterScript script;
    script.chunks = start.chunks;
    EXPECT_EQ(Run(script).text, start.joined);
  }
}

TEST_F(ExtractTest, ValueChunksLeaveNoTrace) {
  FilterScript script;
  ScriptedChunk value = TextChunk(CHUNK_EOP, u"value text");
  value.flags = CHUNK_VALUE;
  // Value chunks add neither text nor a separator, so "b" joins "a" by its own EOW break, giving
  // "a b".
  script.chunks = {TextChunk(CHUNK_NO_BREAK, u"a"), value, value, TextChunk(CHUNK_EOW, u"b")};
  EXPECT_EQ(Run(script).text, u"a b");
}

TEST_F(ExtractTest, PiecesAreJoinedUpToTheirFirstZero) {
  FilterScript script;
  ScriptedChunk chunk;
  // Pieces of one chunk are joined with no separator, and each piece is cut at its first NUL, so
  // "cd\0ignored" adds only "cd", giving "abcdefgh".
  chunk.pieces = {{u"ab", S_OK},
                  {std::u16string(u"cd\0ignored", 10), S_OK},
                  {u"", S_OK},                        // a call that wrote nothing
                  {u"ef", FILTER_W_MONIKER_CLIPPED},  // any success asks for more
                  {u"gh", S_OK}};                     // then FILTER_E_NO_MORE_TEXT
  script.chunks = {chunk, TextChunk(CHUNK_EOS, u"next")};
  const Outcome outcome = Run(script);
  EXPECT_EQ(outcome.hr, S_OK);
  EXPECT_EQ(outcome.text, u"abcdefgh\r\nnext");
}

// After a failure, the code is returned and the completed chunks are kept. Text the failing chunk
// had already given, such as "partial", is dropped along with its separator.
TEST_F(ExtractTest, FailuresInTheMiddleKeepTheCompletedChunks) {
  struct Row {
    const char* what;
    ScriptedChunk failing;
    HRESULT expected;
  };
  auto chunkFailure = [](HRESULT code) {
    ScriptedChunk chunk;
    chunk.chunkCode = code;
    return chunk;
  };
  ScriptedChunk noText;
  noText.breakType = CHUNK_EOP;
  noText.pieces = {{u"partial", S_OK}, {u"", FILTER_E_NO_TEXT}};
  ScriptedChunk textFailure;
  textFailure.breakType = CHUNK_EOP;
  textFailure.pieces = {{u"partial", S_OK}, {u"more", E_ACCESSDENIED}};
  ScriptedChunk throwing = TextChunk(CHUNK_EOP, u"never");
  // An exception thrown from GetText becomes E_FAIL, and the chunks completed before it are kept.
  throwing.throwInGetText = true;
  const Row rows[] = {
      {"embedding unavailable", chunkFailure(FILTER_E_EMBEDDING_UNAVAILABLE), FILTER_E_EMBEDDING_UNAVAILABLE},
      {"link unavailable", chunkFailure(FILTER_E_LINK_UNAVAILABLE), FILTER_E_LINK_UNAVAILABLE},
      {"any chunk failure", chunkFailure(E_OUTOFMEMORY), E_OUTOFMEMORY},
      {"no text in this chunk", noText, FILTER_E_NO_TEXT},
      {"other text failure", textFailure, E_ACCESSDENIED},
      {"exception while extracting", throwing, E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FilterScript script;
    script.chunks = {TextChunk(CHUNK_NO_BREAK, u"first"), TextChunk(CHUNK_EOP, u"second"), row.failing,
                     TextChunk(CHUNK_EOP, u"never read")};
    const Outcome outcome = Run(script);
    EXPECT_EQ(outcome.hr, row.expected);
    EXPECT_EQ(outcome.text, u"first\r\nsecond");
  }
  // A failure before the first text chunk: null.
  FilterScript early;
  early.chunks = {chunkFailure(FILTER_E_LINK_UNAVAILABLE)};
  EXPECT_EQ(Run(early).text, std::nullopt);
}

TEST_F(ExtractTest, LimitIsTestedAfterEveryPieceAndBeforeEveryChunk) {
  // Length equal to the limit goes on; one more ends with S_FALSE after that piece.
  FilterScript exact;
  // Two pieces of five reach exactly 10. Being equal to the limit is not over it, so the result is
  // S_OK.
  exact.chunks = {LongChunk(CHUNK_NO_BREAK, 2, 5)};
  EXPECT_EQ(Run(exact, 10).hr, S_OK);

  FilterScript over;
  over.chunks = {LongChunk(CHUNK_NO_BREAK, 2, 5), TextChunk(CHUNK_EOW, u"+")};
  Outcome outcome = Run(over, 10);
  // The two chunks give 10 units, which is not over the limit, so the next chunk is read. Its " +"
  // brings the length to 12 > 10, giving S_FALSE with the whole piece kept.
  EXPECT_EQ(outcome.hr, S_FALSE);  // the last piece passed it: whole text, still cut
  EXPECT_EQ(outcome.text, Units(10) + u" +");

  // Passed in the middle of a chunk: nothing more is asked for.
  FilterScript middle;
  // Trace: 8 x's is within 10, then "\r\n" and the first piece of 3 reach 13 > 10. Reading stops
  // there, so the other four pieces and "never" are never asked for.
  middle.chunks = {LongChunk(CHUNK_NO_BREAK, 1, 8), LongChunk(CHUNK_EOP, 5, 3), TextChunk(CHUNK_EOP, u"never")};
  outcome = Run(middle, 10);
  EXPECT_EQ(outcome.hr, S_FALSE);
  EXPECT_EQ(outcome.text, Units(8) + u"\r\n" + Units(3));
  EXPECT_EQ(Observations().getTextCalls, 3);  // 8 + "no more", then 3 that passed

  // A failure code that comes with the piece passing the limit is replaced by S_FALSE.
  FilterScript replaced;
  ScriptedChunk noText;
  // A single piece of 11 units is over 10, so S_FALSE replaces FILTER_E_NO_TEXT and the piece is
  // kept.
  noText.pieces = {{Units(11), FILTER_E_NO_TEXT}};
  replaced.chunks = {noText};
  outcome = Run(replaced, 10);
  EXPECT_EQ(outcome.hr, S_FALSE);
  EXPECT_EQ(outcome.text, Units(11));
}

TEST_F(ExtractTest, MaxDocCharsExactlyAndOneMore) {
  // The two halves together must fill exactly MaxDocChars, as the size check below asserts.
  constexpr size_t kPieces = size_t(MaxDocChars) / kJoinPieceChars;
  FilterScript exact;
  exact.chunks = {LongChunk(CHUNK_NO_BREAK, kPieces / 2, kJoinPieceChars),
                  LongChunk(CHUNK_NO_BREAK, kPieces / 2, kJoinPieceChars)};
  Outcome outcome = Run(exact);
  EXPECT_EQ(outcome.hr, S_OK);
  ASSERT_TRUE(outcome.text);
  EXPECT_EQ(outcome.text->size(), size_t(MaxDocChars));

  FilterScript oneMore = exact;
  // One more unit makes the length MaxDocChars + 1, giving S_FALSE with the extra unit kept.
  oneMore.chunks.push_back(TextChunk(CHUNK_NO_BREAK, u"y"));
  outcome = Run(oneMore);
  EXPECT_EQ(outcome.hr, S_FALSE);
  ASSERT_TRUE(outcome.text);
  EXPECT_EQ(outcome.text->size(), size_t(MaxDocChars) + 1);

  // Past the limit mid-document, the text ends at a piece boundary within
  // the bound of one separator and one piece.
  FilterScript longer;
  // Each chunk holds one piece of kJoinPieceChars - 1 units with EOP, so every chunk after the
  // first adds a separator and a piece. The check before each chunk lets at most one such addition
  // go past the limit.
  for (size_t i = 0; i < kPieces + 10; ++i) longer.chunks.push_back(LongChunk(CHUNK_EOP, 1, kJoinPieceChars - 1));
  outcome = Run(longer);
  EXPECT_EQ(outcome.hr, S_FALSE);
  ASSERT_TRUE(outcome.text);
  EXPECT_GT(outcome.text->size(), size_t(MaxDocChars));
  EXPECT_LE(outcome.text->size(), size_t(MaxDocChars) + 1026);
  // The first chunk of 1,023, then whole chunks of "\r\n" + 1,023.
  EXPECT_EQ((outcome.text->size() - (kJoinPieceChars - 1)) % (kJoinPieceChars + 1), 0u);
}

TEST_F(ExtractTest, ZeroMeansNoLimitAndNegativeStopsAtOnce) {
  constexpr size_t kPieces = size_t(MaxDocChars) / kJoinPieceChars + 3;
  FilterScript big;
  big.chunks = {LongChunk(CHUNK_NO_BREAK, kPieces, kJoinPieceChars)};
  // A limit of 0 disables the check, so all kPieces pieces, which together pass MaxDocChars, are
  // read and the result is S_OK.
  Outcome outcome = Run(big, 0);
  EXPECT_EQ(outcome.hr, S_OK);
  ASSERT_TRUE(outcome.text);
  EXPECT_EQ(outcome.text->size(), kPieces * kJoinPieceChars);

  FilterScript small;
  small.chunks = {TextChunk(CHUNK_NO_BREAK, u"text")};
  // A negative limit returns S_FALSE before any GetText call, and the output is null.
  outcome = Run(small, -1);
  EXPECT_EQ(outcome.hr, S_FALSE);
  EXPECT_EQ(outcome.text, std::nullopt);
  EXPECT_EQ(Observations().getTextCalls, 0);
}

TEST_F(ExtractTest, ABrokenFilterThatNeverEndsAChunkIsCutOff) {
  FilterScript script;
  ScriptedChunk endless;
  // The endless chunk has kMaxEmptyPiecesInARow + 10 empty successes. The extraction gives up on
  // it after that many in a row, goes on to read "b", and still returns S_OK.
  endless.pieces.assign(kMaxEmptyPiecesInARow + 10, {u"", S_OK});
  script.chunks = {TextChunk(CHUNK_NO_BREAK, u"a"), endless, TextChunk(CHUNK_EOW, u"b")};
  const Outcome outcome = Run(script, 0);
  EXPECT_EQ(outcome.hr, S_OK);
  EXPECT_EQ(outcome.text, u"a b");
}

TEST_F(ExtractTest, WrapperCutsThePathAtItsFirstNul) {
  FilterScript script;
  script.chunks = {TextChunk(CHUNK_NO_BREAK, u"found")};
  SetFilterScript(script);
  // The wrapper uses only the part before the first NUL as the path; "junk" after it must not
  // reach the file lookup.
  const std::u16string withNul = PathOf("doc.qmscript") + u'\0' + u"junk";
  // SysAllocStringLen keeps the embedded NUL, where SysAllocString would stop at it.
  BSTR path = SysAllocStringLen(withNul.data(), uint32_t(withNul.size()));
  BSTR text = nullptr;
  EXPECT_EQ(ExtractInApartment(path, &text), S_OK);
  EXPECT_EQ(BstrView(text), u"found");
  SysFreeString(text);
  SysFreeString(path);
}

TEST_F(ExtractTest, WrapperLeavesTheThreadsApartmentAsItFoundIt) {
  FilterScript script;
  script.chunks = {TextChunk(CHUNK_NO_BREAK, u"text")};
  const std::u16string docPath = PathOf("doc.qmscript");
  struct Row {
    const char* what;
    std::optional<unsigned> before;  // how the thread initialised COM first, if at all
    ApartmentKind during;
  };
  // Each row runs on a new thread, so its COM state starts exactly as the row sets it. With no
  // apartment, the extraction runs single-threaded; otherwise it runs in the apartment the thread
  // already had.
  const Row rows[] = {
      {"no apartment", std::nullopt, ApartmentKind::SingleThreaded},
      {"single-threaded already", COINIT_APARTMENTTHREADED, ApartmentKind::SingleThreaded},
      {"multithreaded already", COINIT_MULTITHREADED, ApartmentKind::MultiThreaded},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetFilterScript(script);
    HRESULT hr = E_FAIL;
    ApartmentKind after = ApartmentKind::None;
    int depthAfter = -1;
    std::thread([&] {
      // The thread's own CoInitializeEx makes the depth 1, which the check below expects to still
      // be there after the wrapper returns. The matching CoUninitialize runs last, after that
      // depth has been read.
      if (row.before) CoInitializeEx(nullptr, *row.before);
      BSTR path = SysAllocString(docPath.c_str());
      BSTR text = nullptr;
      hr = ExtractInApartment(path, &text);
      // Apartment kind and depth are read inside the thread, because COM keeps this state per
      // thread.
      after = CurrentApartment();
      depthAfter = ApartmentDepth();
      SysFreeString(text);
      SysFreeString(path);
      if (row.before) CoUninitialize();
    }).join();
    EXPECT_EQ(hr, S_OK);
    // The apartment the filter saw during the extraction, as recorded by Observations.
    EXPECT_EQ(Observations().apartment, row.during);
    EXPECT_EQ(depthAfter, row.before ? 1 : 0);
    EXPECT_EQ(after, row.before ? row.during : ApartmentKind::None);
  }
}

// The streaming form: no limit of its own, the sink decides; failures as
// ExtractDocText gives them.
class CountingSink final : public TextSink {
 public:
  // A stopAfter of 0 means the sink never asks to stop.
  explicit CountingSink(size_t stopAfter = 0) : stopAfter_(stopAfter) {}
  // Counts every unit and keeps at most the first 64 in kept. It answers Stop once the count
  // reaches stopAfter_, so a whole piece can carry the count past the bound.
  SinkAnswer Put(std::u16string_view text) override {
    chars += text.size();
    if (kept.size() < 64) kept.append(text.substr(0, 64 - kept.size()));
    return stopAfter_ != 0 && chars >= stopAfter_ ? SinkAnswer::Stop : SinkAnswer::Continue;
  }
  // Counts finished chunks; the tests expect one call per text chunk.
  void ChunkDone() override { ++chunks; }
  size_t chars = 0;
  size_t chunks = 0;
  std::u16string kept;  // the first characters

 private:
  size_t stopAfter_;
};

TEST_F(ExtractTest, ExtractToStreamsWithoutTheLibraryLimit) {
  constexpr size_t kPieces = size_t(MaxDocChars) / kJoinPieceChars;
  FilterScript longer;
  longer.chunks = {LongChunk(CHUNK_NO_BREAK, kPieces, kJoinPieceChars), TextChunk(CHUNK_EOP, u"tail")};
  SetFilterScript(longer);
  CountingSink all;
  ExtractToResult result = ExtractTo(PathOf("doc.qmscript"), all);
  EXPECT_EQ(result.code, S_OK);
  EXPECT_FALSE(result.stopped);
  EXPECT_TRUE(result.anyText);
  // With no library limit, the sink gets all MaxDocChars units plus 2 for the separator and 4 for
  // "tail", and two ChunkDone calls.
  EXPECT_EQ(all.chars, size_t(MaxDocChars) + 2 + 4);
  EXPECT_EQ(all.chunks, 2u);
  EXPECT_EQ(Observations().liveObjects, 0);

  // The sink's own bound ends the reading.
  SetFilterScript(longer);
  // The stop request comes after the piece that reaches 3000. The test expects 3072, which is
  // three whole pieces, with stopped set and S_OK.
  CountingSink bounded(3000);
  result = ExtractTo(PathOf("doc.qmscript"), bounded);
  EXPECT_EQ(result.code, S_OK);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(bounded.chars, 3072u);

  struct Row {
    const char* what;
    FilterScript script;
    const char* name;
    HRESULT code;
    std::u16string text;
  };
  FilterScript password;
  password.initCode = FILTER_E_PASSWORD;
  FilterScript middle;
  middle.chunks = {TextChunk(CHUNK_NO_BREAK, u"kept"), ScriptedChunk{FILTER_E_EMBEDDING_UNAVAILABLE}};
  const Row rows[] = {
      {"no filter for the type", {}, "doc.nofilter", E_FAIL, u""},
      {"password", password, "doc.qmscript", FILTER_E_PASSWORD, u""},
      {"failure after text", middle, "doc.qmscript", FILTER_E_EMBEDDING_UNAVAILABLE, u"kept"},
  };
  // Each row expects the code ExtractDocText would give. anyText is set only when text reached the
  // sink, and the thread has no COM apartment left after the call.
  for (const Row& row : rows) {
    SetFilterScript(row.script);
    CountingSink sink;
    result = ExtractTo(PathOf(row.name), sink);
    EXPECT_EQ(result.code, row.code) << row.what;
    EXPECT_EQ(result.anyText, !row.text.empty()) << row.what;
    EXPECT_EQ(sink.kept, row.text) << row.what;
    EXPECT_EQ(CurrentApartment(), ApartmentKind::None) << row.what;
  }
}

}  // namespace
