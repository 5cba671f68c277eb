// Builds small PowerPoint 97-2003 presentations in memory, laid out as
// PowerPoint writes them: a Current User stream naming the last edit; in the
// PowerPoint Document stream the document container (its slide lists for
// masters, slides and notes), the master, the slides and notes pages with
// their drawings, then the persist directory and the user edit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A text body: a TextHeaderAtom of `type` and its characters, 16-bit
// (TextCharsAtom) or 8-bit (TextBytesAtom); field characters at positions.
// A paragraph run of a text's StyleTextPropAtom: the characters it covers,
// its indent level, the mask of the formatting fields it holds (each field
// written with a plain value; bit 0 with `bulletOn` as the bullet flag).
struct PptParagraphRun {
  uint32_t chars = 0;
  uint16_t level = 0;
  uint32_t mask = 0;
  bool bulletOn = true;
};

struct PptText {
  std::u16string chars;
  uint32_t type = 4;  // 0 title, 1 body, 2 notes, 4 other
  bool bytes = false;
  std::vector<std::pair<uint32_t, uint16_t>> metaChars;  // position, record type
  std::vector<PptParagraphRun> runs;                     // none: no StyleTextPropAtom
};

// The numbering of one paragraph run as a shape's PowerPoint 2000 extension
// holds it (a StyleTextProp9 entry): none, or a scheme and a start.
struct PptAutoNumber {
  bool numbered = false;
  uint16_t scheme = 3;
  uint16_t startAt = 1;
};

// A shape: a placeholder (its PlaceholderAtom kind) or not, holding its text
// in its client text box or naming a text of the slide list; or a group.
struct PptShape {
  int placeholder = -1;
  std::vector<PptText> texts;
  int outlineRef = -1;  // index of a slide-list text
  std::vector<PptShape> group;
  bool isGroup = false;
  std::vector<PptAutoNumber> autoNumbers;  // none: no "___PPT9" tag
  bool isTable = false;                    // a group that is a table
  std::optional<std::pair<int32_t, int32_t>> childAnchor;  // left, top in its group
};
PptShape PptTextBox(std::u16string text, int placeholder = -1, uint32_t type = 4);
PptShape PptGroup(std::vector<PptShape> shapes);

struct PptHeadersFooters {
  uint16_t flags = 0;
  std::u16string userDate, footer;
};

struct PptSlide {
  std::vector<PptShape> shapes;
  std::vector<PptText> listTexts;  // texts kept in the slide list (PowerPoint 97-2003 placeholders)
  std::vector<PptShape> notes;     // the notes page; empty: no notes
  size_t master = 0;
  std::u16string comment;
  std::optional<PptHeadersFooters> headersFooters;
};

// An embedded OLE object: its storage (a compound file), kept deflated in
// its ExOleObjStg record as PowerPoint writes it, or plain.
struct PptObject {
  std::string storage;
  bool compressed = true;
};

struct PptSpec {
  std::vector<PptSlide> slides;
  std::vector<PptObject> objects;  // the document's object list
  // The slide list's order (indexes into slides; all in turn when empty).
  std::vector<size_t> order;
  // Masters' shapes; by default one master with the prompts PowerPoint
  // writes into its placeholders.
  std::vector<std::vector<PptShape>> masters;
  std::optional<PptHeadersFooters> slideFooters;
  bool encryptedToken = false;  // the Current User token of an encrypted file
};

struct PptStreams {
  std::string document;     // PowerPoint Document
  std::string currentUser;  // Current User
  size_t userEdit = 0;      // offset of the current UserEditAtom
  size_t directory = 0;     // offset of its PersistDirectoryAtom
  std::vector<size_t> slides;  // offsets of the slide containers, by index into spec.slides
};

PptStreams BuildPptStreams(const PptSpec& spec);
// A compound file holding the two streams (and any `extra` streams).
std::string BuildPptFile(const PptStreams& streams,
                         const std::vector<std::pair<std::string, std::string>>& extra = {});
std::string BuildPpt(const PptSpec& spec);

// Record bytes, for tests that write their own.
std::string PptRecord(uint16_t type, uint16_t instance, const std::string& body, bool container);
void PutU32(std::string& s, size_t at, uint32_t v);
std::string U32(uint32_t v);
