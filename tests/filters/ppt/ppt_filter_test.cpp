#include "filters/ppt/ppt_filter.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/filters/doc/word_builder.h"
#include "tests/filters/ppt/ppt_builder.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

// Placeholder kinds and field records as PowerPoint writes them.
constexpr int kTitle = 0x0D, kBody = 0x0E, kSlideNumber = 0x08, kFooter = 0x09, kNotesImage = 0x0B, kNotesBody = 0x0C;
constexpr uint16_t kSlideNumberField = 0x0FD8;

Extracted Read(const std::string& file) { return Extract(ExtractPpt, file); }

PptSlide Slide(std::vector<PptShape> shapes, size_t master = 0) {
  PptSlide slide;
  slide.shapes = std::move(shapes);
  slide.master = master;
  return slide;
}

// A later save of the presentation: new records for some persist ids, a
// directory for them and a user edit that points back at the previous one.
void AppendEdit(PptStreams& streams, const std::vector<std::pair<uint32_t, std::string>>& records,
                uint32_t encryptionSession = 0) {
  std::string directory;
  for (const auto& [id, record] : records) {
    directory += U32(id | (1u << 20)) + U32(uint32_t(streams.document.size()));
    streams.document += record;
  }
  const size_t dirAt = streams.document.size();
  streams.document += PptRecord(0x1772, 0, directory, false);
  const size_t editAt = streams.document.size();
  std::string edit = U32(0) + std::string{0, 0, 0, 3} + U32(uint32_t(streams.userEdit)) + U32(uint32_t(dirAt)) +
                     U32(1) + U32(1000) + std::string(4, '\0');
  if (encryptionSession) edit += U32(encryptionSession);
  streams.document += PptRecord(0x0FF5, 0, edit, false);
  streams.userEdit = editAt;
  PutU32(streams.currentUser, 16, uint32_t(editAt));
}

TEST(PptFilterTest, SlidesInListOrderWithNotesAndMasterTextOnce) {
  PptSpec spec;
  PptSlide first = Slide({PptTextBox(u"First", kTitle, 0), PptTextBox(u"first body", kBody, 1)});
  PptShape number = PptTextBox(u"*", kSlideNumber);
  number.texts[0].metaChars = {{0, kSlideNumberField}};
  first.notes = {PptShape{kNotesImage, {}, -1, {}, false, {}}, PptTextBox(u"Say this", kNotesBody, 2), number};
  spec.slides = {first, Slide({PptTextBox(u"Second", kTitle, 0)}), Slide({PptTextBox(u"Third", kTitle, 0)}, 1),
                 Slide({PptTextBox(u"Fourth", kTitle, 0)}, 1)};
  // The list, not the order of the containers in the stream, decides.
  spec.order = {1, 0, 2, 3};
  // Prompts in a master's placeholders are not text; its own text box is,
  // once, after the first slide that uses the master.
  spec.masters = {{PptTextBox(u"Click to edit Master title style", 0x01, 0), PptTextBox(u"Company", -1)},
                  {PptTextBox(u"Click to edit Master text styles", 0x02, 1), PptTextBox(u"Other master", -1)}};
  const Extracted out = Read(BuildPpt(spec));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Second\nCompany\n\nFirst\nfirst body\nSay this\n\nThird\nOther master\n\nFourth");

  // A list that names one slide over and over reads it once.
  spec.order = {3, 3, 3, 3};
  EXPECT_EQ(Read(BuildPpt(spec)).text, "Fourth\nOther master");
}

TEST(PptFilterTest, ShapeText) {
  PptText bytes{u"caf\u00e9 au lait", 4, true, {}, {}};
  PptText wide{u"\u65e5\u672c\ra\vb\x01\tc", 4, false, {}, {}};
  PptShape both;
  both.texts = {bytes, wide};
  PptShape page = PptTextBox(u"Page *", kFooter);
  page.texts[0].metaChars = {{5, kSlideNumberField}};
  PptShape cell = PptTextBox(u"cell");
  struct Case {
    const char* what;
    PptSlide slide;
    std::string text;
  } cases[] = {
      {"8-bit and 16-bit atoms; CR ends a paragraph, VT breaks a line, control characters go", Slide({both}),
       "caf\u00e9 au lait\n\u65e5\u672c\na\nb\tc"},
      {"groups in tree order", Slide({PptGroup({PptTextBox(u"A"), PptGroup({PptTextBox(u"B")})}), PptTextBox(u"C")}),
       "A\nB\nC"},
      {"a table is a group of cell shapes", Slide({PptGroup({cell, cell, PptTextBox(u"last")})}), "cell\ncell\nlast"},
      {"a slide number field shows the slide's number", Slide({page}), "Page 1"},
      {"empty and blank text bodies give no line", Slide({PptTextBox(u""), PptTextBox(u" \r "), PptTextBox(u"x")}), "x"},
  };
  for (const auto& c : cases) {
    PptSpec spec;
    spec.slides = {c.slide};
    const Extracted out = Read(BuildPpt(spec));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

// PowerPoint 97-2003 keeps placeholder text in the slide list and has the
// shape name it; text no shape names still belongs to the slide.
TEST(PptFilterTest, SlideListTexts) {
  auto ref = [](int index) {
    PptShape shape;
    shape.placeholder = kBody;
    shape.outlineRef = index;
    return shape;
  };
  struct Case {
    const char* what;
    std::vector<int> refs;
    std::string text;
  } cases[] = {
      {"in the order the shapes name them", {1, 0}, "Body\nline two\nTitle"},
      {"a text named twice comes once", {0, 0, 1}, "Title\nBody\nline two"},
      {"texts no shape names follow the shapes", {1}, "Body\nline two\nTitle"},
      {"an index past the list is ignored", {7, 0}, "Title\nBody\nline two"},
  };
  for (const auto& c : cases) {
    PptSlide slide;
    slide.listTexts = {{u"Title", 0, true, {}, {}}, {u"Body\rline two", 1, false, {}, {}}};
    for (int r : c.refs) slide.shapes.push_back(ref(r));
    PptSpec spec;
    spec.slides = {slide};
    const Extracted out = Read(BuildPpt(spec));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

// Numbered paragraphs as PowerPoint 2000 and later keep them: the bullet in
// the paragraph run, the scheme and start in the shape's "___PPT9" tag, one
// entry per paragraph run.
TEST(PptFilterTest, NumberedParagraphsGetTheirNumbers) {
  constexpr uint32_t kBullet = 0x0001;
  // Bullet, bullet character, size, colour, alignment, tab stops, wrap: the
  // fields before the ones that matter must be stepped over right.
  constexpr uint32_t kManyFields = 0x001A18E1;
  const PptAutoNumber plain{false, 0, 0};
  auto numbered = [](uint16_t scheme, uint16_t startAt) { return PptAutoNumber{true, scheme, startAt}; };
  struct Case {
    const char* what;
    std::u16string chars;
    std::vector<PptParagraphRun> runs;
    std::vector<PptAutoNumber> numbers;
    std::string text;
  } cases[] = {
      {"a heading, then three numbered paragraphs", u"Steps\rMix\rBake\rServe",
       {{6, 0, 0, true}, {16, 0, kManyFields, true}}, {plain, numbered(3, 1)}, "Steps\n1. Mix\n2. Bake\n3. Serve"},
      {"a start value and a lettered scheme", u"x\ry", {{4, 0, kBullet, true}}, {numbered(11, 4)}, "D) x\nE) y"},
      {"a deeper level counts apart and restarts", u"a\rb\rc\rd\re",
       {{2, 0, kBullet, true}, {4, 1, kBullet, true}, {2, 0, kBullet, true}, {2, 1, kBullet, true}},
       {numbered(3, 1), numbered(6, 1), numbered(3, 1), numbered(6, 1)}, "1. a\ni. b\nii. c\n2. d\ni. e"},
      {"an unnumbered paragraph ends the count", u"a\rb\rc",
       {{2, 0, kBullet, true}, {2, 0, 0, true}, {2, 0, kBullet, true}}, {numbered(12, 1), plain, numbered(12, 1)},
       "(1) a\nb\n(1) c"},
      {"a paragraph whose bullet is off shows no number", u"a\rb", {{2, 0, kBullet, true}, {2, 0, kBullet, false}},
       {numbered(3, 1), numbered(3, 1)}, "1. a\nb"},
      {"an empty paragraph shows no number and does not count", u"a\r\rb", {{5, 0, kBullet, true}},
       {numbered(3, 1)}, "1. a\n\n2. b"},
      {"bullets without the extension stay unnumbered", u"a\rb", {{4, 0, kBullet, true}}, {}, "a\nb"},
      {"more entries than runs, and a run past the text", u"a", {{2, 0, kBullet, true}, {9, 0, kBullet, true}},
       {numbered(3, 7), numbered(3, 1), numbered(3, 1)}, "7. a"},
  };
  for (const Case& c : cases) {
    PptShape shape = PptTextBox(c.chars);
    shape.texts[0].runs = c.runs;
    shape.autoNumbers = c.numbers;
    PptSpec spec;
    spec.slides = {Slide({shape})};
    const Extracted out = Read(BuildPpt(spec));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;

    // The same text kept in the slide list, as PowerPoint keeps a body
    // placeholder's, and named by the shape that holds the numbering.
    PptShape placeholder;
    placeholder.placeholder = kBody;
    placeholder.outlineRef = 0;
    placeholder.autoNumbers = c.numbers;
    PptSlide slide = Slide({placeholder});
    slide.listTexts = {shape.texts[0]};
    slide.listTexts[0].type = 1;
    spec.slides = {slide};
    const Extracted listed = Read(BuildPpt(spec));
    EXPECT_EQ(listed.code, S_OK) << c.what << " (slide list)";
    EXPECT_EQ(listed.text, c.text) << c.what << " (slide list)";
  }
}

// A presentation whose chain of edits leads nowhere is read through the
// persist directories and the document its saves left in the stream, and
// said to be damaged.
TEST(PptFilterTest, DamagedEditChainIsReadFromTheDirectories) {
  PptSpec spec;
  spec.slides = {Slide({PptTextBox(u"old one")}), Slide({PptTextBox(u"two")})};
  const PptStreams first = BuildPptStreams(spec);
  // A second save rewrites slide one (persist id 3).
  PptSpec rewritten;
  rewritten.slides = {Slide({PptTextBox(u"new one")})};
  const PptStreams again = BuildPptStreams(rewritten);
  PptStreams saved = first;
  AppendEdit(saved, {{3, again.document.substr(again.slides[0], again.directory - again.slides[0])}});
  struct Case {
    const char* what;
    const PptStreams& streams;
    std::function<void(PptStreams&)> damage;
    std::string text;
  } cases[] = {
      {"the edit overwritten", first, [](PptStreams& s) { PutU32(s.document, s.userEdit, 0); }, "old one\n\ntwo"},
      {"the edit's directory offset wrong", first, [](PptStreams& s) { PutU32(s.document, s.userEdit + 8 + 12, 5); },
       "old one\n\ntwo"},
      {"no document at the persist id the edit names", first,
       [](PptStreams& s) { PutU32(s.document, s.userEdit + 8 + 16, 99); }, "old one\n\ntwo"},
      {"both edits of two saves overwritten: the newer directory wins", saved,
       [&](PptStreams& s) {
         PutU32(s.document, s.userEdit, 0);
         PutU32(s.document, first.userEdit, 0);
       },
       "new one\n\ntwo"},
  };
  for (const Case& c : cases) {
    PptStreams streams = c.streams;
    c.damage(streams);
    const Extracted out = Read(BuildPptFile(streams));
    EXPECT_EQ(out.code, E_FILE_CORRUPT) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
  // Bytes with no document container stay unknown.
  PptStreams none = first;
  none.document = std::string(none.document.size(), '\0');
  EXPECT_EQ(Read(BuildPptFile(none)).code, FILTER_E_UNKNOWNFORMAT);
}

// A table is a group marked as one; its cells' places, not their drawing
// order, make the rows.
TEST(PptFilterTest, TablesAsRowsOfCells) {
  auto cell = [](std::u16string text, int32_t left, int32_t top) {
    PptShape shape = PptTextBox(std::move(text));
    shape.childAnchor = std::make_pair(left, top);
    return shape;
  };
  PptShape border;  // a line between cells: no text
  border.childAnchor = std::make_pair(0, 0);
  PptShape table = PptGroup({cell(u"b2", 200, 100), cell(u"a1", 0, 0), border, cell(u"b1", 200, 0),
                             cell(u"a2\rsecond line", 0, 100), cell(u"", 400, 100)});
  table.isTable = true;
  PptShape plainGroup = PptGroup({cell(u"later", 200, 0), cell(u"earlier", 0, 0)});
  PptSpec spec;
  spec.slides = {Slide({PptTextBox(u"Title"), table, plainGroup})};
  const Extracted out = Read(BuildPpt(spec));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Title\na1\tb1\na2 second line\tb2\nlater\nearlier");
}

TEST(PptFilterTest, FootersAndComments) {
  constexpr uint16_t kHasDate = 0x01, kHasUserDate = 0x04, kHasNumber = 0x08, kHasFooter = 0x20;
  PptSpec spec;
  // A text ending in a paragraph mark, as LibreOffice writes them.
  spec.slides = {Slide({PptTextBox(u"One")}), Slide({PptTextBox(u"Two")}), Slide({PptTextBox(u"Three\r")})};
  spec.slides[0].comment = u"Check the figures";
  spec.slideFooters = PptHeadersFooters{kHasFooter | kHasNumber, {}, u"Global footer"};
  spec.slides[1].headersFooters = PptHeadersFooters{kHasDate | kHasUserDate | kHasFooter, u"1 May", u"Own footer"};
  // A date field without a typed date would show the day the slide is
  // shown: not the document's text, and the text must not change by day.
  // A footer turned on but left empty shows nothing either.
  spec.slides[2].headersFooters = PptHeadersFooters{kHasDate | kHasFooter, {}, {}};
  const Extracted out = Read(BuildPpt(spec));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "One\nGlobal footer\n1\nCheck the figures\n\nTwo\n1 May\nOwn footer\n\nThree");
}

TEST(PptFilterTest, LaterSavesReplaceWhatTheyRewrite) {
  PptSpec spec;
  spec.slides = {Slide({PptTextBox(u"old one")}), Slide({PptTextBox(u"two")})};
  PptStreams streams = BuildPptStreams(spec);
  // Slide one (persist id 3) rewritten by a second save.
  PptSpec rewritten;
  rewritten.slides = {Slide({PptTextBox(u"new one")})};
  const PptStreams again = BuildPptStreams(rewritten);
  const std::string slide = again.document.substr(again.slides[0], again.directory - again.slides[0]);
  AppendEdit(streams, {{3, slide}});
  EXPECT_EQ(Read(BuildPptFile(streams)).text, "new one\n\ntwo");
}

// Damaged and hostile files end with a code and the text before the damage.
TEST(PptFilterTest, BoundsAndDamage) {
  PptSpec spec;
  spec.slides = {Slide({PptTextBox(u"one")}), Slide({PptTextBox(u"two")})};
  const PptStreams good = BuildPptStreams(spec);
  // The drawing follows the slide's header (8 bytes) and its SlideAtom (32).
  constexpr size_t kDrawingInSlide = 40;
  PptShape deep = PptTextBox(u"deep");
  for (int i = 0; i < 100; ++i) deep = PptGroup({deep});
  struct Case {
    const char* what;
    std::function<void(PptStreams&)> damage;
    HRESULT code;
    std::string text;
  } cases[] = {
      {"an edit that names itself as the previous one", [](PptStreams& s) { PutU32(s.document, s.userEdit + 16, uint32_t(s.userEdit)); },
       S_OK, "one\n\ntwo"},
      {"two edits that name each other",
       [](PptStreams& s) {
         const size_t first = s.userEdit;
         AppendEdit(s, {});
         PutU32(s.document, first + 16, uint32_t(s.userEdit));
       },
       S_OK, "one\n\ntwo"},
      {"a slide whose length runs past the stream",
       [&](PptStreams& s) { PutU32(s.document, s.slides[1] + 4, 0xFFFFFFF0u); }, E_FILE_CORRUPT, "one"},
      {"a drawing whose length runs past its slide",
       [&](PptStreams& s) { PutU32(s.document, s.slides[0] + kDrawingInSlide + 4, 0xFFFFFFFFu); }, E_FILE_CORRUPT,
       "\ntwo"},
      {"a persist entry naming a record of another kind",
       [&](PptStreams& s) { PutU32(s.document, s.directory + 8 + 4 * 3, 0); }, E_FILE_CORRUPT, "two"},
      {"a current edit offset past the stream", [](PptStreams& s) { PutU32(s.currentUser, 16, 0x7FFFFFF0u); }, S_OK,
       "one\n\ntwo"},
  };
  for (const auto& c : cases) {
    PptStreams streams = good;
    c.damage(streams);
    const Extracted out = Read(BuildPptFile(streams));
    EXPECT_EQ(out.code, c.code) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }

  // Groups nested past the bound: the walk stops, the slide before is kept.
  PptSpec nested;
  nested.slides = {Slide({PptTextBox(u"before")}), Slide({deep})};
  const Extracted out = Read(BuildPpt(nested));
  EXPECT_EQ(out.code, E_FILE_CORRUPT);
  EXPECT_EQ(out.text, "before\n");

  // Footer fields repeat the footer wherever they stand: a text of many of
  // them stops at the bound on characters, not at memory's end.
  PptSpec fields;
  PptShape many = PptTextBox(std::u16string(40000, u'*'), kFooter);
  for (uint32_t i = 0; i < 40000; ++i) many.texts[0].metaChars.emplace_back(i, uint16_t(0x0FF9));
  fields.slides = {Slide({PptTextBox(u"first")}), Slide({many})};
  fields.slideFooters = PptHeadersFooters{0x20, {}, std::u16string(4000, u'f')};
  const Extracted bounded = Read(BuildPpt(fields));
  EXPECT_EQ(bounded.code, E_OUTOFMEMORY);
  EXPECT_EQ(bounded.text.substr(0, 6), "first\n");
  EXPECT_LE(bounded.text.size(), kMaxPptChars);

  // Every cut of the stream gives a code, never a crash.
  for (size_t cut = 0; cut < good.document.size(); cut += 7) {
    PptStreams cutShort = good;
    cutShort.document.resize(cut);
    const Extracted part = Read(BuildPptFile(cutShort));
    EXPECT_TRUE(part.code == S_OK || part.code == E_FILE_CORRUPT || part.code == FILTER_E_UNKNOWNFORMAT) << cut;
  }
}

TEST(PptFilterTest, EncryptedAndForeignFiles) {
  PptSpec spec;
  spec.slides = {Slide({PptTextBox(u"secret")})};
  spec.encryptedToken = true;
  EXPECT_EQ(Read(BuildPpt(spec)).code, FILTER_E_PASSWORD);
  spec.encryptedToken = false;
  EXPECT_EQ(Read(BuildPptFile(BuildPptStreams(spec), {{"EncryptedSummary", "x"}})).code, FILTER_E_PASSWORD);
  // The current edit names a cryptographic session: the rest is ciphertext.
  PptStreams session = BuildPptStreams(spec);
  AppendEdit(session, {{50, PptRecord(0x2F14, 0, PptRecord(0x2F15, 0, std::string(16, '\0'), false), true)}}, 50);
  EXPECT_EQ(Read(BuildPptFile(session)).code, FILTER_E_PASSWORD);

  EXPECT_EQ(Read("plain text, not a presentation").code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Read(BuildCompoundFile({{"WordDocument", std::string(1024, '\0')}})).code, FILTER_E_UNKNOWNFORMAT);
  const Extracted truncatedFile = Read(BuildPpt(spec).substr(0, 700));
  EXPECT_TRUE(FAILED(truncatedFile.code));
}

// PowerPoint 95 files are read through the Windows-1252 text they keep in a
// stream of their own.
TEST(PptFilterTest, PowerPoint95Text) {
  const std::string file = BuildCompoundFile(
      {{"PowerPoint Document", std::string(64, '\0')},
       {"Current User", std::string("\x0b\x00\x00\x00Someone", 11)},
       {"Text_Content", "Title\r\r\r\x93Quoted\x94 body\rline\r\rNext slide"}});
  const Extracted out = Read(file);
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Title\n\n\u201cQuoted\u201d body\nline\n\nNext slide");
}

}  // namespace
