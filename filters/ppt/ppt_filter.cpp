#include "filters/ppt/ppt_filter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/lazy_libraries.h"
#include "filters/core/list_numbers.h"
#include "filters/core/registry.h"
#include "filters/embedded/embedded_documents.h"
#include "filters/ppt/ppt_records.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_source.h"
#include "platform/core/text.h"

namespace {

using namespace ppt;
using Bytes = std::span<const uint8_t>;

// The Current User stream's header token: a plain document, an encrypted one.
constexpr uint32_t kPlainToken = 0xE391C05F;
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
constexpr size_t kUserEditBytes = 28;
// A persist id is 20 bits; the rest of the entry header counts the offsets.
constexpr uint32_t kPersistIdMask = 0xFFFFF;

// Placeholder kinds (PlaceholderAtom.placementId) that matter to the text.
enum Placeholder : uint8_t {
  kNoPlaceholder = 0x00,
  kMasterDate = 0x07,
  kMasterSlideNumber = 0x08,
  kMasterFooter = 0x09,
  kMasterHeader = 0x0A,
  kNotesSlideImage = 0x0B,
  kMasterNotesSlideImage = 0x05,
};

// HeadersFootersAtom flags.
constexpr uint16_t kHasDate = 0x01;
constexpr uint16_t kHasUserDate = 0x04;
constexpr uint16_t kHasSlideNumber = 0x08;
constexpr uint16_t kHasFooter = 0x20;

// A field character ('*') in a text and what it stands for.
enum class MetaChar { SlideNumber, Date, Footer, Header };

// Automatic numbering of a paragraph (TextAutoNumberScheme): the scheme and
// the number of the first paragraph.
struct AutoNumber {
  uint16_t scheme = 0;
  uint16_t startAt = 1;
};

// What a text's paragraph runs say about numbering, run by run: how many
// characters a run covers, its indent level, whether it turns its bullet
// off, and (from the shape's PowerPoint 2000 extension) its numbering.
struct ParagraphRun {
  uint32_t chars = 0;
  uint16_t level = 0;
  bool bulletOff = false;
  std::optional<AutoNumber> number;
};

struct Text {
  std::u16string chars;
  std::vector<std::pair<uint32_t, MetaChar>> metaChars;
  std::vector<ParagraphRun> runs;
};

// Paragraph formatting fields (TextPFException) by their mask bits, in the
// order they are stored, with their sizes; tab stops are counted apart.
struct PfField {
  uint32_t mask;
  uint8_t bytes;
};
constexpr PfField kPfFields[] = {
    {0x0000000F, 2},  // bullet flags (any of the four bullet bits)
    {0x00000080, 2},  // bullet character
    {0x00000010, 2},  // bullet font
    {0x00000040, 2},  // bullet size
    {0x00000020, 4},  // bullet colour
    {0x00000800, 2},  // alignment
    {0x00001000, 2},  // line spacing
    {0x00002000, 2},  // space before
    {0x00004000, 2},  // space after
    {0x00000100, 2},  // left margin
    {0x00000400, 2},  // indent
    {0x00008000, 2},  // default tab size
};
constexpr uint32_t kPfHasBullet = 0x00000001;
constexpr uint32_t kPfTabStops = 0x00100000;
constexpr PfField kPfFieldsAfterTabs[] = {
    {0x00010000, 2},  // font alignment
    {0x000E0000, 2},  // wrap flags
    {0x00200000, 2},  // text direction
};
// TextPFException9 mask bits: a picture bullet, the numbering flag, the
// numbering scheme.
constexpr uint32_t kPf9BulletBlip = 0x00800000;
constexpr uint32_t kPf9HasAutoNumber = 0x02000000;
constexpr uint32_t kPf9Scheme = 0x01000000;
// TextCFException9's one field, and TextSIException's fields.
constexpr uint32_t kCf9Pp10 = 0x00100000;
constexpr PfField kSiFields[] = {{0x0001, 2}, {0x0002, 2}, {0x0004, 2}, {0x0040, 2}, {0x0020, 4}};
constexpr uint32_t kSiSmartTags = 0x0200;
// The shape option that marks a group as a table.
constexpr uint16_t kTablePropertiesId = 0x039F;
// Paragraph runs read from one text.
constexpr size_t kMaxPptParagraphRuns = 65536;

// The paragraph runs of a StyleTextPropAtom for a text of `length`
// characters (the runs cover one more, the text's end). Stops at the first
// run that does not parse: the runs before it stand.
std::vector<ParagraphRun> ReadParagraphRuns(ByteCursor c, size_t length) {
  std::vector<ParagraphRun> runs;
  size_t covered = 0;
  while (covered <= length && runs.size() < kMaxPptParagraphRuns) {
    ParagraphRun run;
    run.chars = c.U32();
    run.level = c.U16();
    const uint32_t mask = c.U32();
    if (!c.Ok() || run.chars == 0) break;
    for (const PfField& field : kPfFields) {
      if (!(mask & field.mask)) continue;
      const uint32_t value = field.bytes == 2 ? c.U16() : c.U32();
      if (field.mask == 0x0000000F && (mask & kPfHasBullet) && !(value & 1)) run.bulletOff = true;
    }
    if (mask & kPfTabStops) c.Skip(size_t(c.U16()) * 4);
    for (const PfField& field : kPfFieldsAfterTabs)
      if (mask & field.mask) c.Skip(field.bytes);
    if (!c.Ok()) break;
    covered += run.chars;
    runs.push_back(run);
  }
  return runs;
}

// The numbering of each paragraph run from a StyleTextProp9Atom: one entry
// per run, each a paragraph, a character and a text exception.
std::vector<std::optional<AutoNumber>> ReadAutoNumbers(ByteCursor c) {
  std::vector<std::optional<AutoNumber>> out;
  while (c.Remaining() > 0 && out.size() < kMaxPptParagraphRuns) {
    const uint32_t pf9 = c.U32();
    if (pf9 & kPf9BulletBlip) c.Skip(2);
    bool numbered = false;
    if (pf9 & kPf9HasAutoNumber) numbered = c.U16() != 0;
    std::optional<AutoNumber> number;
    if (pf9 & kPf9Scheme) {
      AutoNumber n;
      n.scheme = c.U16();
      n.startAt = c.U16();
      if (numbered) number = n;
    } else if (numbered) {
      number = AutoNumber{3, 1};  // arabic with a period, from one
    }
    if (c.U32() & kCf9Pp10) c.Skip(4);
    const uint32_t si = c.U32();
    for (const PfField& field : kSiFields)
      if (si & field.mask) c.Skip(field.bytes);
    if (si & kSiSmartTags) c.Skip(size_t(c.U32()) * 4);
    if (!c.Ok()) break;
    out.push_back(number);
  }
  return out;
}

// A number as a TextAutoNumberScheme writes it (schemes PowerPoint shares
// with DrawingML's; the East Asian ones fall back to "1.").
std::u16string AutoNumberLabel(uint16_t scheme, long n) {
  enum Form { Period, ParenRight, ParenBoth, Plain };
  struct Scheme {
    NumberStyle style;
    Form form;
  };
  static constexpr Scheme kSchemes[] = {
      {NumberStyle::LowerLetter, Period},    {NumberStyle::UpperLetter, Period},   {NumberStyle::Decimal, ParenRight},
      {NumberStyle::Decimal, Period},        {NumberStyle::LowerRoman, ParenBoth}, {NumberStyle::LowerRoman, ParenRight},
      {NumberStyle::LowerRoman, Period},     {NumberStyle::UpperRoman, Period},    {NumberStyle::LowerLetter, ParenBoth},
      {NumberStyle::LowerLetter, ParenRight}, {NumberStyle::UpperLetter, ParenBoth}, {NumberStyle::UpperLetter, ParenRight},
      {NumberStyle::Decimal, ParenBoth},     {NumberStyle::Decimal, Plain},        {NumberStyle::UpperRoman, ParenBoth},
      {NumberStyle::UpperRoman, ParenRight},
  };
  const Scheme s = scheme < std::size(kSchemes) ? kSchemes[scheme] : Scheme{NumberStyle::Decimal, Period};
  const std::u16string number = Utf8ToUtf16(FormatListNumber(n, s.style));
  switch (s.form) {
    case Period: return number + u".";
    case ParenRight: return number + u")";
    case ParenBoth: return u"(" + number + u")";
    case Plain: return number;
  }
  return number;
}

// Counts of one text's numbered paragraphs: one count per indent level,
// continued by the next numbered paragraph of that level and scheme, ended
// by an unnumbered one of that level; a numbered paragraph restarts the
// levels below it.
class AutoNumberCounter {
 public:
  static constexpr uint16_t kLevels = 9;
  std::u16string Next(uint16_t level, AutoNumber number) {
    if (level >= kLevels) level = kLevels - 1;
    Level& l = levels_[level];
    if (l.active && l.scheme == number.scheme && l.count < kMaxListNumber) ++l.count;
    else l = {true, number.scheme, number.startAt};
    for (uint16_t deeper = level + 1; deeper < kLevels; ++deeper) levels_[deeper] = {};
    return AutoNumberLabel(number.scheme, l.count);
  }
  void Unnumbered(uint16_t level) { levels_[level < kLevels ? level : kLevels - 1] = {}; }

 private:
  struct Level {
    bool active = false;
    uint16_t scheme = 0;
    long count = 0;
  };
  Level levels_[kLevels];
};

// An entry of a slide list: where its container is, the id slides use to
// name it, and (for slides) the texts the list holds for it.
struct ListEntry {
  uint32_t persistId = 0;
  uint32_t slideId = 0;
  std::vector<Text> texts;
};

// An embedded object of the document's object list: its id and where its
// storage is.
struct EmbeddedObject {
  uint32_t id = 0;
  uint32_t persistId = 0;
};

struct HeadersFooters {
  bool present = false;
  uint16_t flags = 0;
  std::u16string userDate, header, footer;
};

// Text atoms: 16-bit units, or 8-bit ones that are the low bytes of
// characters below U+0100.
std::u16string DecodeText(const Record& r, Bytes stream) {
  std::u16string out;
  const uint8_t* p = stream.data() + r.Body();
  if (r.type == kTextCharsAtom) {
    out.reserve(r.length / 2);
    for (size_t i = 0; i + 1 < r.length; i += 2) out.push_back(char16_t(p[i] | (p[i + 1] << 8)));
  } else {
    out.reserve(r.length);
    for (size_t i = 0; i < r.length; ++i) out.push_back(char16_t(p[i]));
  }
  return out;
}

std::optional<MetaChar> MetaCharOf(uint16_t type) {
  switch (type) {
    case kSlideNumberMetaChar: return MetaChar::SlideNumber;
    case kDateTimeMetaChar:
    case kGenericDateMetaChar:
    case kRtfDateTimeMetaChar: return MetaChar::Date;
    case kFooterMetaChar: return MetaChar::Footer;
    case kHeaderMetaChar: return MetaChar::Header;
    default: return std::nullopt;
  }
}

uint32_t AtomU32(Bytes stream, const Record& r, size_t at) {
  if (r.length < at + 4) return 0;
  ByteCursor c(stream, r.Body() + at);
  return c.U32();
}

class Presentation {
 public:
  Presentation(Bytes stream, ChunkSink& sink) : stream_(stream), sink_(sink), budget_(kMaxPptRecords) {}

  // Reads the persist directory from the edit at `currentEdit`, or from the
  // last edit in the stream when that cannot be followed to a document.
  HRESULT Open(std::optional<uint32_t> currentEdit) {
    if (currentEdit && FollowEdits(*currentEdit)) return S_OK;
    // The Current User stream is missing or points nowhere: the last edit
    // written at the top level of the stream is the current one.
    std::optional<uint32_t> last;
    RecordWalker top(stream_, 0, stream_.size(), budget_);
    Record r;
    while (top.Next(r))
      if (r.type == kUserEditAtom) last = uint32_t(r.offset);
    persist_.clear();
    if (last && FollowEdits(*last)) return S_OK;
    return documentSeen_ ? E_FILE_CORRUPT : FILTER_E_UNKNOWNFORMAT;
  }

  bool Encrypted() const { return encrypted_; }

  HRESULT Run() {
    Record document;
    if (!At(docPersistId_, kDocument, document)) return E_FILE_CORRUPT;
    ReadDocument(document);
    bool first = true;
    std::set<size_t> slidesRead;
    for (const ListEntry& entry : slides_) {
      Record slide;
      if (!At(entry.persistId, kSlide, slide)) {
        damaged_ = true;
        continue;
      }
      // A hostile list may name one slide over and over: read it once.
      if (!slidesRead.insert(slide.offset).second) continue;
      ++slideNumber_;
      if (!first) BlankLine();
      first = false;
      ReadSlide(slide, entry);
      if (full_) return E_OUTOFMEMORY;
    }
    // Embedded documents last, after the host's own text.
    EmitObjects();
    if (full_ || sink_.Full()) return E_OUTOFMEMORY;
    if (budget_.Exhausted()) return E_FILE_CORRUPT;
    return damaged_ ? E_FILE_CORRUPT : S_OK;
  }

 private:
  // Follows the chain of edits from the newest; an older edit's entries are
  // those a newer one did not replace.
  bool FollowEdits(uint32_t offset) {
    encryptionPersistId_ = 0;
    std::set<uint32_t> seen;
    bool newest = true;
    for (size_t edits = 0; edits < kMaxPptEdits; ++edits) {
      if (!seen.insert(offset).second) break;  // a cycle: the chain ends here
      Record edit;
      if (!ReadRecordHeader(stream_, offset, stream_.size(), edit) || edit.type != kUserEditAtom ||
          edit.length < kUserEditBytes) {
        if (newest) return false;
        break;  // an older save is lost; the newer entries stand
      }
      ByteCursor c(stream_, edit.Body());
      c.Skip(8);  // lastSlideIdRef, version, minor and major versions
      const uint32_t previous = c.U32();
      const uint32_t directory = c.U32();
      const uint32_t docPersistId = c.U32();
      if (newest) {
        docPersistId_ = docPersistId;
        if (edit.length >= kUserEditBytes + 4) encryptionPersistId_ = AtomU32(stream_, edit, kUserEditBytes);
      }
      if (!ReadDirectory(directory)) {
        if (newest) return false;
        break;
      }
      newest = false;
      if (previous == 0) break;
      offset = previous;
    }
    if (encryptionPersistId_ != 0) {
      Record session;
      if (At(encryptionPersistId_, kCryptSession10, session)) encrypted_ = true;
    }
    Record document;
    documentSeen_ = At(docPersistId_, kDocument, document);
    return documentSeen_;
  }

  bool ReadDirectory(uint32_t offset) {
    Record dir;
    if (!ReadRecordHeader(stream_, offset, stream_.size(), dir) || dir.type != kPersistDirectoryAtom) return false;
    ByteCursor c(stream_.subspan(dir.Body(), dir.length));
    while (c.Remaining() >= 4) {
      if (!budget_.Take()) return false;
      const uint32_t head = c.U32();
      const uint32_t first = head & kPersistIdMask;
      const uint32_t count = head >> 20;
      for (uint32_t i = 0; i < count && c.Remaining() >= 4; ++i) {
        const uint32_t at = c.U32();
        const uint32_t id = first + i;
        if (id > kPersistIdMask) break;
        persist_.emplace(id, at);  // a newer edit's entry stays
      }
    }
    return true;
  }

  // The record a persist id names, if it is of `type`.
  bool At(uint32_t persistId, uint16_t type, Record& out) const {
    const auto found = persist_.find(persistId);
    if (found == persist_.end()) return false;
    return ReadRecordHeader(stream_, found->second, stream_.size(), out) && out.type == type;
  }

  void ReadDocument(const Record& document) {
    RecordWalker children(stream_, document, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kSlideListWithText) {
        if (r.instance == kSlideListSlides) ReadSlideList(r, slides_, true);
        else if (r.instance == kSlideListMasters) ReadSlideList(r, masters_, false);
        else if (r.instance == kSlideListNotes) ReadSlideList(r, notes_, false);
      } else if (r.type == kHeadersFooters && r.instance == 3) {
        slideFooters_ = ReadHeadersFooters(r);
      } else if (r.type == kExObjList) {
        ReadObjectList(r);
      }
    }
    if (children.Damaged()) damaged_ = true;
    // Slides name their master and notes by these ids; the first entry of
    // an id counts.
    for (const ListEntry& entry : masters_) mastersById_.emplace(entry.slideId, entry.persistId);
    for (const ListEntry& entry : notes_) notesById_.emplace(entry.slideId, entry.persistId);
  }

  // The embedded (not linked) OLE objects, in the order of the list.
  void ReadObjectList(const Record& list) {
    RecordWalker children(stream_, list, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type != kExEmbed || objects_.size() >= kMaxPptSlides) continue;
      RecordWalker parts(stream_, r, budget_);
      Record atom;
      while (parts.Next(atom))
        if (atom.type == kExOleObjAtom && atom.length >= 24)
          objects_.push_back({AtomU32(stream_, atom, 8), AtomU32(stream_, atom, 16)});
    }
  }

  // Each embedded object's document after the slides, as our other
  // presentations give them. The object's storage is a compound file,
  // deflated when the record's instance says so.
  void EmitObjects() {
    if (NestingDepth() >= kMaxNestingDepth) return;
    NestedBudget budget;
    for (const EmbeddedObject& object : objects_) {
      if (full_ || sink_.Full()) return;
      Record storage;
      if (!At(object.persistId, kExOleObjStg, storage)) continue;
      std::string bytes;
      if (storage.instance == 1) {
        // Without zlib a deflated object is skipped like a damaged one.
        const ZlibApi* zlib = Zlib();
        if (!zlib || storage.length < 4) continue;
        const uint32_t size = AtomU32(stream_, storage, 0);
        if (size == 0 || size > kMaxNestedDocumentBytes) continue;
        bytes.resize(size);
        uLongf got = size;
        const Bytef* source = stream_.data() + storage.Body() + 4;
        if (zlib->Uncompress(reinterpret_cast<Bytef*>(bytes.data()), &got, source, uLong(storage.length - 4)) != Z_OK)
          continue;
        bytes.resize(got);
      } else {
        if (storage.length > kMaxNestedDocumentBytes) continue;
        bytes.assign(reinterpret_cast<const char*>(stream_.data() + storage.Body()), storage.length);
      }
      EmitEmbeddedObject(u"Object " + Utf8ToUtf16(std::to_string(object.id)), std::move(bytes), sink_, budget);
    }
  }

  void ReadSlideList(const Record& list, std::vector<ListEntry>& out, bool withTexts) {
    RecordWalker children(stream_, list, budget_);
    Record r;
    Text* current = nullptr;
    while (children.Next(r)) {
      if (r.type == kSlidePersistAtom) {
        current = nullptr;
        if (out.size() >= kMaxPptSlides) break;
        out.push_back({AtomU32(stream_, r, 0), AtomU32(stream_, r, 12), {}});
      } else if (!withTexts || out.empty()) {
        continue;
      } else if (r.type == kTextHeaderAtom) {
        out.back().texts.emplace_back();
        current = &out.back().texts.back();
      } else if (current && (r.type == kTextCharsAtom || r.type == kTextBytesAtom)) {
        current->chars = DecodeText(r, stream_);
      } else if (current && MetaCharOf(r.type)) {
        current->metaChars.emplace_back(AtomU32(stream_, r, 0), *MetaCharOf(r.type));
      }
    }
  }

  HeadersFooters ReadHeadersFooters(const Record& container) {
    HeadersFooters out;
    out.present = true;
    RecordWalker children(stream_, container, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kHeadersFootersAtom && r.length >= 4) {
        ByteCursor c(stream_, r.Body() + 2);
        out.flags = c.U16();
      } else if (r.type == kCString) {
        std::u16string text = DecodeText({kTextCharsAtom, 0, 0, r.offset, r.length}, stream_);
        if (r.instance == 0) out.userDate = std::move(text);
        else if (r.instance == 1) out.header = std::move(text);
        else if (r.instance == 2) out.footer = std::move(text);
      }
    }
    return out;
  }

  // What one slide, notes page or master shows, shape by shape.
  enum class PageKind { Slide, Notes, Master };

  struct Page {
    explicit Page(PageKind k) : kind(k) {}
    PageKind kind;
    const ListEntry* texts = nullptr;     // the slide list's texts of a slide
    std::vector<bool> used;               // which of them a shape has shown
    std::set<uint8_t> placeholders;       // placeholder kinds seen
    HeadersFooters headersFooters;
    uint32_t masterId = 0, notesId = 0;
  };

  void ReadSlide(const Record& slide, const ListEntry& entry) {
    Page page(PageKind::Slide);
    page.texts = &entry;
    page.used.assign(entry.texts.size(), false);
    page.headersFooters = slideFooters_;
    Record comments{};
    bool haveComments = false;
    ReadPage(slide, page, &comments, &haveComments);
    // Texts of the slide list that no shape named: older files keep the
    // placeholders' text only there.
    for (size_t i = 0; i < entry.texts.size(); ++i)
      if (!page.used[i]) EmitText(entry.texts[i], page);
    EmitFooters(page);
    ReadNotes(page.notesId);
    if (haveComments) ReadComments(comments, 0);
    ReadMaster(page.masterId, 0);
  }

  // The shapes of a slide, notes page or master, and the atoms that say
  // which master and notes it has.
  void ReadPage(const Record& container, Page& page, Record* comments = nullptr, bool* haveComments = nullptr) {
    RecordWalker children(stream_, container, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kSlideAtom && r.length >= 20) {
        page.masterId = AtomU32(stream_, r, 12);
        page.notesId = AtomU32(stream_, r, 16);
      } else if (r.type == kDrawing) {
        ReadShapes(r, page, 0);
      } else if (r.type == kHeadersFooters && page.kind == PageKind::Slide) {
        page.headersFooters = ReadHeadersFooters(r);
      } else if (r.type == kProgTags && comments) {
        *comments = r;
        *haveComments = true;
      }
    }
    if (children.Damaged()) damaged_ = true;
  }

  void ReadShapes(const Record& container, Page& page, size_t depth) {
    if (depth >= kMaxPptRecordDepth) {
      damaged_ = true;
      return;
    }
    if (container.type == kOfficeArtSpgr && IsTable(container)) {
      ReadTable(container, page);
      return;
    }
    RecordWalker children(stream_, container, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kOfficeArtSp) ReadShape(r, page);
      else if (r.IsContainer() && (r.type == kOfficeArtDg || r.type == kOfficeArtSpgr)) ReadShapes(r, page, depth + 1);
    }
    if (children.Damaged()) damaged_ = true;
  }

  // A table is a group whose own shape (its first) has the table property
  // set in its shape options.
  bool IsTable(const Record& group) {
    RecordWalker children(stream_, group, budget_);
    Record first;
    if (!children.Next(first) || first.type != kOfficeArtSp) return false;
    RecordWalker parts(stream_, first, budget_);
    Record options;
    while (parts.Next(options)) {
      if (options.type != kOfficeArtFopt && options.type != kOfficeArtTertiaryFopt) continue;
      // Six bytes a property: its id (and two flags), its value.
      ByteCursor c(stream_.subspan(options.Body(), options.length));
      for (uint16_t i = 0; i < options.instance && c.Has(6); ++i) {
        const uint16_t id = c.U16() & 0x3FFF;
        const uint32_t value = c.U32();
        if (id == kTablePropertiesId && value != 0) return true;
      }
    }
    return false;
  }

  // A table's cells as rows, cells separated by TAB, as our other
  // presentations give tables: each cell shape's place in the group says
  // its row (its top) and column (its left); drawing order does not.
  void ReadTable(const Record& group, Page& page) {
    struct Cell {
      int32_t top = 0, left = 0;
      std::u16string text;
    };
    std::vector<Cell> cells;
    RecordWalker children(stream_, group, budget_);
    Record shape;
    while (children.Next(shape)) {
      if (shape.type != kOfficeArtSp) continue;
      Cell cell;
      bool placed = false;
      RecordWalker parts(stream_, shape, budget_);
      Record part;
      while (parts.Next(part))
        if (part.type == kOfficeArtChildAnchor && part.length >= 16) {
          cell.left = int32_t(AtomU32(stream_, part, 0));
          cell.top = int32_t(AtomU32(stream_, part, 4));
          placed = true;
        }
      std::vector<std::u16string> paragraphs;
      capture_ = &paragraphs;
      ReadShape(shape, page);
      capture_ = nullptr;
      if (!placed || paragraphs.empty()) continue;
      for (const std::u16string& p : paragraphs) {
        if (!cell.text.empty()) cell.text += u' ';
        cell.text += p;
      }
      cells.push_back(std::move(cell));
    }
    if (children.Damaged()) damaged_ = true;
    captured_ = 0;
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    std::u16string row;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0 && cells[i].top == cells[i - 1].top) row += u'\t';
      row += cells[i].text;
      if (i + 1 == cells.size() || cells[i + 1].top != cells[i].top) {
        Paragraph(row);
        row.clear();
      }
    }
  }

  void ReadShape(const Record& shape, Page& page) {
    uint8_t placeholder = kNoPlaceholder;
    bool isPlaceholder = false;
    std::optional<Record> textbox;
    std::vector<std::optional<AutoNumber>> numbers;
    RecordWalker children(stream_, shape, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kOfficeArtClientData) {
        RecordWalker data(stream_, r, budget_);
        Record d;
        while (data.Next(d))
          if (d.type == kPlaceholderAtom && d.length >= 5) {
            placeholder = stream_[d.Body() + 4];
            isPlaceholder = true;
          } else if (d.type == kRoundTripHFPlaceholder && d.length >= 1) {
            placeholder = stream_[d.Body()];
            isPlaceholder = true;
          } else if (d.type == kProgTags) {
            numbers = ReadShapeNumbers(d);
          }
      } else if (r.type == kOfficeArtClientTextbox) {
        textbox = r;
      }
    }
    if (isPlaceholder) page.placeholders.insert(placeholder);
    if (!textbox) return;
    switch (page.kind) {
      case PageKind::Master:
        // A master's placeholders hold prompts ("Click to edit Master title
        // style"), not text of the presentation.
        if (isPlaceholder) return;
        break;
      case PageKind::Notes:
        // The notes page shows the slide image, header, footer, date and
        // number as placeholders too; only the notes body is the speaker's.
        if (placeholder == kMasterDate || placeholder == kMasterSlideNumber || placeholder == kMasterFooter ||
            placeholder == kMasterHeader || placeholder == kNotesSlideImage || placeholder == kMasterNotesSlideImage)
          return;
        break;
      case PageKind::Slide: break;
    }
    ReadTextbox(*textbox, page, numbers);
  }

  // The numbering a shape's PowerPoint 2000 extension gives its paragraph
  // runs: a programmable tag named "___PPT9" holding a StyleTextProp9Atom.
  std::vector<std::optional<AutoNumber>> ReadShapeNumbers(const Record& progTags) {
    RecordWalker tags(stream_, progTags, budget_);
    Record tag;
    while (tags.Next(tag)) {
      if (tag.type != kProgBinaryTag) continue;
      RecordWalker parts(stream_, tag, budget_);
      Record part;
      bool pp9 = false;
      while (parts.Next(part)) {
        if (part.type == kCString) {
          pp9 = DecodeText({kTextCharsAtom, 0, 0, part.offset, part.length}, stream_) == u"___PPT9";
        } else if (pp9 && part.type == kBinaryTagData) {
          // The tag data's body is records too, though its header calls it
          // an atom.
          RecordWalker extension(stream_, part.Body(), part.End(), budget_);
          Record atom;
          while (extension.Next(atom))
            if (atom.type == kStyleTextProp9Atom) return ReadAutoNumbers(ByteCursor(stream_.subspan(atom.Body(), atom.length)));
        }
      }
    }
    return {};
  }

  void ReadTextbox(const Record& textbox, Page& page, const std::vector<std::optional<AutoNumber>>& numbers = {}) {
    RecordWalker children(stream_, textbox, budget_);
    Record r;
    Text text;
    bool open = false;
    auto flush = [&] {
      if (open) {
        for (size_t i = 0; i < text.runs.size() && i < numbers.size(); ++i) text.runs[i].number = numbers[i];
        EmitText(text, page);
      }
      text = Text();
      open = false;
    };
    while (children.Next(r)) {
      if (r.type == kTextHeaderAtom) {
        flush();
        open = true;
      } else if (r.type == kTextCharsAtom || r.type == kTextBytesAtom) {
        open = true;
        text.chars = DecodeText(r, stream_);
      } else if (r.type == kStyleTextPropAtom && open) {
        text.runs = ReadParagraphRuns(ByteCursor(stream_.subspan(r.Body(), r.length)), text.chars.size());
      } else if (const auto meta = MetaCharOf(r.type)) {
        if (open) text.metaChars.emplace_back(AtomU32(stream_, r, 0), *meta);
      } else if (r.type == kOutlineTextRefAtom) {
        flush();
        const uint32_t index = AtomU32(stream_, r, 0);
        // A text shown once, however many shapes name it.
        if (page.texts && index < page.texts->texts.size() && !page.used[index]) {
          page.used[index] = true;
          EmitText(page.texts->texts[index], page);
        }
      }
    }
    flush();
  }

  // A text's paragraphs; field characters become what they stand for.
  void EmitText(const Text& text, const Page& page) {
    std::map<uint32_t, MetaChar> fields;
    for (const auto& [position, meta] : text.metaChars)
      if (position < text.chars.size() && text.chars[position] == u'*') fields.emplace(position, meta);
    std::u16string paragraph;
    std::vector<std::u16string> paragraphs;
    size_t held = 0;
    bool any = false;
    bool paragraphHasText = false;
    size_t paragraphStart = 0;
    size_t run = 0, runEnd = text.runs.empty() ? 0 : text.runs[0].chars;
    AutoNumberCounter counter;
    // A finished paragraph takes its number when its run has one and it
    // shows text: an empty paragraph shows no number.
    auto finish = [&](size_t next) {
      while (run < text.runs.size() && paragraphStart >= runEnd && run + 1 < text.runs.size())
        runEnd += text.runs[++run].chars;
      if (run < text.runs.size() && paragraphStart < runEnd && paragraphHasText) {
        const ParagraphRun& r = text.runs[run];
        if (r.number && !r.bulletOff) paragraph = counter.Next(r.level, *r.number) + u" " + paragraph;
        else counter.Unnumbered(r.level);
      }
      held += paragraph.size();
      paragraphs.push_back(std::move(paragraph));
      paragraph.clear();
      paragraphHasText = false;
      paragraphStart = next;
    };
    for (size_t i = 0; i < text.chars.size(); ++i) {
      // Fields can make a text far longer than its atom: hold no more than
      // the presentation may give.
      if (total_ + held + paragraph.size() > kMaxPptChars) {
        full_ = true;
        return;
      }
      const char16_t c = text.chars[i];
      if (const auto field = fields.find(uint32_t(i)); field != fields.end()) {
        const std::u16string value = MetaText(field->second, page);
        paragraph += value;
        if (value.find_first_not_of(u" \t") != std::u16string::npos) any = paragraphHasText = true;
        continue;
      }
      if (c == 0x0D) {
        finish(i + 1);
      } else if (c == 0x0B) {
        paragraph.push_back(u'\n');
      } else if (c >= 0x20 || c == u'\t') {
        paragraph.push_back(c);
        if (c != u' ' && c != u'\t') any = paragraphHasText = true;
      }
    }
    finish(text.chars.size());
    if (!any) return;
    // A text that ends in a paragraph mark (LibreOffice writes one) has no
    // paragraph after it.
    while (!paragraphs.empty() && paragraphs.back().empty()) paragraphs.pop_back();
    for (const auto& p : paragraphs) Paragraph(p);
  }

  std::u16string MetaText(MetaChar meta, const Page& page) const {
    switch (meta) {
      case MetaChar::SlideNumber:
        return page.kind == PageKind::Slide ? Utf8ToUtf16(std::to_string(slideNumber_)) : std::u16string();
      case MetaChar::Footer: return page.headersFooters.footer;
      case MetaChar::Header: return page.headersFooters.header;
      case MetaChar::Date: return DateText(page.headersFooters);
    }
    return {};
  }

  // A date field shows the date the user typed. Without one it shows the
  // day the slide is shown, which is no part of the document: the same file
  // gives the same text on any day.
  static std::u16string DateText(const HeadersFooters& hf) {
    if (hf.flags & kHasUserDate) return hf.userDate;
    return {};
  }

  // The date, footer and number a slide shows through its master's
  // placeholders, when the slide has none of its own for them.
  void EmitFooters(const Page& page) {
    const HeadersFooters& hf = page.headersFooters;
    if (!hf.present) return;
    if ((hf.flags & kHasDate) && !page.placeholders.count(kMasterDate)) {
      if (const std::u16string date = DateText(hf); !date.empty()) Paragraph(date);
    }
    if ((hf.flags & kHasFooter) && !hf.footer.empty() && !page.placeholders.count(kMasterFooter)) Paragraph(hf.footer);
    if ((hf.flags & kHasSlideNumber) && !page.placeholders.count(kMasterSlideNumber))
      Paragraph(Utf8ToUtf16(std::to_string(slideNumber_)));
  }

  void ReadNotes(uint32_t notesId) {
    const auto entry = notesById_.find(notesId);
    if (notesId == 0 || entry == notesById_.end()) return;
    Record notes;
    if (!At(entry->second, kNotes, notes) || !notesRead_.insert(notes.offset).second) return;
    Page page(PageKind::Notes);
    ReadPage(notes, page);
  }

  // Comment texts, found inside the slide's programmable tags.
  void ReadComments(const Record& container, size_t depth) {
    if (depth >= kMaxPptRecordDepth) return;
    RecordWalker children(stream_, container, budget_);
    Record r;
    while (children.Next(r)) {
      if (r.type == kComment10) {
        RecordWalker fields(stream_, r, budget_);
        Record f;
        while (fields.Next(f))
          if (f.type == kCString && f.instance == 1)
            EmitText({DecodeText({kTextCharsAtom, 0, 0, f.offset, f.length}, stream_), {}, {}}, Page(PageKind::Notes));
      } else if (r.IsContainer() || r.type == kBinaryTagData) {
        // The tag data's body is records too, though its header calls it
        // an atom.
        ReadComments(r, depth + 1);
      }
    }
  }

  // The text outside a master's placeholders, once; a title master's own
  // master follows it.
  void ReadMaster(uint32_t masterId, size_t depth) {
    const auto entry = mastersById_.find(masterId);
    if (masterId == 0 || depth > 1 || entry == mastersById_.end()) return;
    const auto found = persist_.find(entry->second);
    if (found == persist_.end() || !mastersRead_.insert(found->second).second) return;
    Record master;
    if (!ReadRecordHeader(stream_, found->second, stream_.size(), master) ||
        (master.type != kMainMaster && master.type != kSlide))
      return;
    Page page(PageKind::Master);
    ReadPage(master, page);
    if (master.type == kSlide) ReadMaster(page.masterId, depth + 1);
  }

  void Paragraph(std::u16string_view text) {
    if (full_) return;
    if (capture_) {
      // A table cell's text, held to be laid out with its row; counted
      // against the bound when its row is emitted.
      if (total_ + captured_ + text.size() > kMaxPptChars) {
        full_ = true;
        return;
      }
      captured_ += text.size();
      capture_->emplace_back(text);
      return;
    }
    if (total_ + text.size() > kMaxPptChars || sink_.Full()) {
      full_ = true;
      return;
    }
    total_ += text.size();
    sink_.Chunk(CHUNK_EOP, text);
  }
  void BlankLine() { Paragraph({}); }

  Bytes stream_;
  ChunkSink& sink_;
  RecordBudget budget_;
  std::unordered_map<uint32_t, uint32_t> persist_;
  uint32_t docPersistId_ = 0;
  uint32_t encryptionPersistId_ = 0;
  bool encrypted_ = false;
  bool documentSeen_ = false;
  bool damaged_ = false;
  bool full_ = false;
  size_t total_ = 0;
  size_t slideNumber_ = 0;
  std::vector<ListEntry> slides_, masters_, notes_;
  std::vector<EmbeddedObject> objects_;
  std::vector<std::u16string>* capture_ = nullptr;  // a table cell's paragraphs, while one is read
  size_t captured_ = 0;                              // characters held for the table being read
  HeadersFooters slideFooters_;
  std::unordered_map<uint32_t, uint32_t> mastersById_, notesById_;  // slide id to persist id
  std::set<size_t> notesRead_, mastersRead_;
};

// The offset of the current edit from the Current User stream, or nothing
// when the stream is not one a PowerPoint 97 or later wrote. Sets
// `encrypted` from its token.
std::optional<uint32_t> CurrentEdit(const CompoundFile& file, bool& encrypted) {
  StreamData user;
  if (!file.ReadStream("Current User", user)) return std::nullopt;
  Record atom;
  if (!ReadRecordHeader(user.bytes, 0, user.bytes.size(), atom) || atom.type != kCurrentUserAtom || atom.length < 16)
    return std::nullopt;
  ByteCursor c(Bytes(user.bytes), atom.Body());
  c.Skip(4);  // size
  const uint32_t token = c.U32();
  const uint32_t offset = c.U32();
  if (token == kEncryptedToken) encrypted = true;
  if (token != kPlainToken && token != kEncryptedToken) return std::nullopt;
  return offset;
}

// Windows-1252's characters for the bytes 0x80-0x9F (0: the byte itself).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// PowerPoint 95 keeps the text of every slide, in Windows-1252, in a stream
// of its own; paragraphs end in CR. Decoded here rather than through iconv,
// whose first use loads a module: the start of a short run counts.
HRESULT ExtractTextContent(const StreamData& content, ChunkSink& sink) {
  const size_t size = std::min(content.bytes.size(), kMaxPptChars);
  std::u16string paragraph;
  bool blank = false;
  auto flush = [&] {
    // Runs of empty paragraphs are the gaps between slides: one blank line.
    if (paragraph.find_first_not_of(u" \t") == std::u16string::npos) {
      if (!blank) sink.Chunk(CHUNK_EOP, {});
      blank = true;
    } else {
      sink.Chunk(CHUNK_EOP, paragraph);
      blank = false;
    }
    paragraph.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = content.bytes[i];
    const char16_t c = b >= 0x80 && b <= 0x9F && kWindows1252High[b - 0x80] ? kWindows1252High[b - 0x80] : char16_t(b);
    if (c == 0x0D) flush();
    else if (c == 0x0B) paragraph.push_back(u'\n');
    else if (c >= 0x20 || c == u'\t') paragraph.push_back(c);
  }
  flush();
  if (sink.Full()) return E_OUTOFMEMORY;
  return content.damaged ? E_FILE_CORRUPT : S_OK;
}

}  // namespace

namespace {

HRESULT ExtractPptFile(const CompoundFile& file, ChunkSink& sink) {
  switch (file.Status()) {
    case CompoundFile::OpenStatus::NotCompound: return FILTER_E_UNKNOWNFORMAT;
    case CompoundFile::OpenStatus::Damaged: return E_FILE_CORRUPT;
    case CompoundFile::OpenStatus::Ok: break;
  }
  // An encrypted presentation keeps its properties in a stream of this name.
  if (file.HasStream("EncryptedSummary")) return FILTER_E_PASSWORD;
  bool encrypted = false;
  const std::optional<uint32_t> currentEdit = CurrentEdit(file, encrypted);
  if (encrypted) return FILTER_E_PASSWORD;
  if (!currentEdit && file.HasStream("Text_Content")) {
    StreamData content;
    if (!file.ReadStream("Text_Content", content)) return E_FILE_CORRUPT;
    return ExtractTextContent(content, sink);
  }
  StreamData document;
  if (!file.ReadStream("PowerPoint Document", document)) return FILTER_E_UNKNOWNFORMAT;
  const std::string_view stream(reinterpret_cast<const char*>(document.bytes.data()), document.bytes.size());
  const HRESULT hr = ExtractPptDocumentStream(stream, currentEdit, sink);
  if (document.damaged && (SUCCEEDED(hr) || hr == FILTER_E_UNKNOWNFORMAT)) return E_FILE_CORRUPT;
  return hr;
}

// Reads the file by position: of a presentation only the streams of its
// text are read, never its pictures, which are most of its bytes.
class PptFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    if (const HRESULT hr = CheckFilterInputSize(source, kMaxPptFileBytes); FAILED(hr)) return hr;
    const CompoundFile file(source);
    const HRESULT hr = ExtractPptFile(file, sink);
    return FAILED(hr) ? hr : S_FALSE;  // everything is in the sink already
  }
};

}  // namespace

FilterBase* CreatePptFilter() { return new PptFilter(); }
QM_REGISTER_FILTER(u"ppt", CreatePptFilter);

HRESULT ExtractPpt(std::string_view fileBytes, ChunkSink& sink) {
  if (fileBytes.size() > kMaxPptFileBytes) return E_OUTOFMEMORY;
  return ExtractPptFile(CompoundFile(fileBytes), sink);
}

HRESULT ExtractPptDocumentStream(std::string_view stream, std::optional<uint32_t> currentEdit, ChunkSink& sink) {
  Presentation presentation(Bytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), sink);
  if (const HRESULT hr = presentation.Open(currentEdit); FAILED(hr)) return hr;
  if (presentation.Encrypted()) return FILTER_E_PASSWORD;
  return presentation.Run();
}
