/*
 * Builds binary presentation streams in memory for tests from a PptSpec. BuildPptStreams writes
 * the document container, then master, slide and notes containers and any embedded object storages
 * into one document stream, recording each record's offset under a persist id. It then appends a
 * persist directory, a user-edit atom pointing at that directory, and a current-user record
 * pointing at the user edit. Every record comes from PptRecord, which prefixes its body with an
 * 8-byte header of instance and container flag, type and length; Shape, Drawing and TextRecords
 * nest these for shapes and their text. BuildPptFile places the finished streams into a compound
 * file.
 */
#include "tests/filters/ppt/ppt_builder.h"

#include <map>

#include <zlib.h>

#include "tests/filters/doc/word_builder.h"

namespace {

// Little-endian 16-bit value, low byte first: 0x1234 gives 0x34 then 0x12.
std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// Container and Atom differ only in the low nibble PptRecord writes, 0xF for a container and 0 for
// an atom.
std::string Container(uint16_t type, const std::string& body, uint16_t instance = 0) {
  return PptRecord(type, instance, body, true);
}
std::string Atom(uint16_t type, const std::string& body, uint16_t instance = 0) {
  return PptRecord(type, instance, body, false);
}

// Each UTF-16 code unit is written little-endian with no terminator; surrogate pairs pass through
// as their two units.
std::string Utf16(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += U16(c);
  return out;
}

// Writes a header atom with the text type, then the characters either one byte each (bytes set,
// high byte of every unit dropped) or as UTF-16, then one atom per meta character; a style atom is
// added only when runs are given.
std::string TextRecords(const PptText& text) {
  std::string out = Atom(0x0F9F, U32(text.type));
  if (text.bytes) {
    std::string chars;
    for (char16_t c : text.chars) chars.push_back(char(c & 0xFF));
    out += Atom(0x0FA8, chars);
  } else {
    out += Atom(0x0FA0, Utf16(text.chars));
  }
  // metaChars maps a character position to a record type, so each entry becomes an atom of that
  // type whose body is the position.
  for (const auto& [position, type] : text.metaChars) out += Atom(type, U32(position));
  if (!text.runs.empty()) {
    // Paragraph runs, fields in the order of their mask bits as stored,
    // then one character run over the whole text.
    static constexpr std::pair<uint32_t, int> kFields[] = {
        {0x0000000F, 2}, {0x00000080, 2}, {0x00000010, 2}, {0x00000040, 2}, {0x00000020, 4}, {0x00000800, 2},
        {0x00001000, 2}, {0x00002000, 2}, {0x00004000, 2}, {0x00000100, 2}, {0x00000400, 2}, {0x00008000, 2}};
    // Per run: character count, level and mask, then one value per set bit in kFields order; the
    // 0x0F field writes 0x0F when bulletOn and 0x0E otherwise, and every other field writes a
    // fixed 2- or 4-byte value.
    std::string style;
    for (const PptParagraphRun& run : text.runs) {
      style += U32(run.chars) + U16(run.level) + U32(run.mask);
      for (const auto& [mask, bytes] : kFields) {
        if (!(run.mask & mask)) continue;
        if (mask == 0x0000000F) style += U16(run.bulletOn ? 0x0F : 0x0E);
        else style += bytes == 2 ? U16(0x64) : U32(0xFE000000);
      }
      if (run.mask & 0x00100000) style += U16(2) + U32(0x01000100) + U32(0x02000200);  // two tab stops
      // Each of these mask bits appends one zero 16-bit value, after the tab stops.
      if (run.mask & 0x00010000) style += U16(0);
      if (run.mask & 0x000E0000) style += U16(0);
      if (run.mask & 0x00200000) style += U16(0);
    }
    // The character run covers the text plus one: for a 2-unit text it records 3, followed by a
    // zero 32-bit word.
    style += U32(uint32_t(text.chars.size() + 1)) + U32(0);
    out += Atom(0x0FA1, style);
  }
  return out;
}

// A "___PPT9" programmable tag holding a StyleTextProp9Atom: per paragraph
// run a paragraph, a character and a text exception.
std::string Pp9Tag(const std::vector<PptAutoNumber>& numbers) {
  // A numbered entry writes a fixed 32-bit mask, then 1, scheme and startAt as 16-bit values, and
  // an unnumbered one a zero mask; every entry then adds two zero 32-bit words for the character
  // and text exceptions.
  std::string entries;
  for (const PptAutoNumber& n : numbers) {
    if (n.numbered) entries += U32(0x03000000) + U16(1) + U16(n.scheme) + U16(n.startAt);
    else entries += U32(0);
    entries += U32(0) + U32(0);
  }
  // The tag name atom has instance 0, and the atom holding the entries is itself the body of a
  // further atom beside it.
  return Container(0x1388, Container(0x138A, Atom(0x0FBA, Utf16(u"___PPT9"), 0) + Atom(0x138B, Atom(0x0FAC, entries))));
}

// Recursively serializes a shape: a group writes a group container whose first member is the
// group's own shape container, then each member in order; any other shape gets a shape record, an
// optional child anchor, optional client data and an optional text box.
std::string Shape(const PptShape& shape) {
  if (shape.isGroup) {
    // A group: its own shape record first, then its members.
    std::string own = Atom(0xF00A, U32(0) + U32(0x201));
    // A table: the table property among the group shape's options (the
    // instance counts the properties), as PowerPoint writes it.
    if (shape.isTable) own += PptRecord(0xF122, 1, U16(0x039F) + U32(1), false);
    std::string body = Container(0xF004, own);
    for (const PptShape& member : shape.group) body += Shape(member);
    return Container(0xF003, body);
  }
  std::string body = Atom(0xF00A, U32(0) + U32(0xA00));
  if (shape.childAnchor) {
    // The anchor stores a fixed 100 by 50 extent from left and top, so (10, 20) is written as 10,
    // 20, 110, 70.
    const auto [left, top] = *shape.childAnchor;
    body += Atom(0xF00F, U32(uint32_t(left)) + U32(uint32_t(top)) + U32(uint32_t(left + 100)) + U32(uint32_t(top + 50)));
  }
  std::string clientData;
  // The placeholder is written as one byte and three zero bytes after a zero 32-bit word; a
  // negative placeholder writes no atom.
  if (shape.placeholder >= 0) clientData += Atom(0x0BC3, U32(0) + std::string{char(shape.placeholder), 0, 0, 0});
  if (!shape.autoNumbers.empty()) clientData += Pp9Tag(shape.autoNumbers);
  // The client-data and text-box containers are written only when they have content.
  if (!clientData.empty()) body += Container(0xF011, clientData);
  std::string textbox;
  for (const PptText& text : shape.texts) textbox += TextRecords(text);
  // A negative outlineRef writes nothing; otherwise its value follows the shape's own texts inside
  // the text box.
  if (shape.outlineRef >= 0) textbox += Atom(0x0F9E, U32(uint32_t(shape.outlineRef)));
  if (!textbox.empty()) body += Container(0xF00D, textbox);
  return Container(0xF004, body);
}

std::string Drawing(const std::vector<PptShape>& shapes) {
  // The shape tree starts with a fixed background group shape before the given shapes; the drawing
  // atom records shapes.size(), which leaves that background shape out of the count.
  std::string tree = Container(0xF004, Atom(0xF00A, U32(0) + U32(0x5)));  // the background group's shape
  for (const PptShape& shape : shapes) tree += Shape(shape);
  return Container(0x040C, Container(0xF002, Atom(0xF008, U32(uint32_t(shapes.size())) + U32(0)) +
                                                 Container(0xF003, tree)));
}

// The master and notes ids follow a zero word and eight zero bytes; callers pass 0 where there is
// no master or notes.
std::string SlideAtom(uint32_t masterId, uint32_t notesId) {
  return Atom(0x03EF, U32(0) + std::string(8, '\0') + U32(masterId) + U32(notesId) + U16(0) + U16(0));
}

// Holds the persist id, the count of texts that follow it in the list, and the slide id, with zero
// words between.
std::string PersistAtom(uint32_t persistId, uint32_t slideId, uint32_t texts) {
  return Atom(0x03F3, U32(persistId) + U32(0) + U32(texts) + U32(slideId) + U32(0));
}

// The flags atom comes first, then the user date as instance 0 and the footer as instance 2, each
// only if non-empty; the container itself carries instance, 3 for the document's slide footers and
// 0 on a slide.
std::string HeadersFooters(const PptHeadersFooters& hf, uint16_t instance) {
  std::string body = Atom(0x0FDA, U16(0) + U16(hf.flags));
  if (!hf.userDate.empty()) body += Atom(0x0FBA, Utf16(hf.userDate), 0);
  if (!hf.footer.empty()) body += Atom(0x0FBA, Utf16(hf.footer), 2);
  return Container(0x0FD9, body, instance);
}

}  // namespace

// The first 16 bits hold the instance shifted left by 4 with 0xF in the low nibble for a
// container; the length counts body bytes only, so an empty atom of type 0x03EA is the 8 bytes 00
// 00 EA 03 00 00 00 00.
std::string PptRecord(uint16_t type, uint16_t instance, const std::string& body, bool container) {
  return U16(uint16_t((instance << 4) | (container ? 0xF : 0))) + U16(type) + U32(uint32_t(body.size())) + body;
}

// Writes v little-endian over four existing bytes of s starting at at; s must already be at least
// at + 4 bytes long.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(s, 0, v);
  return s;
}

// A shape holding one text of the given type, stored as UTF-16 rather than one byte per character,
// with no meta characters and no runs.
PptShape PptTextBox(std::u16string text, int placeholder, uint32_t type) {
  PptShape shape;
  shape.placeholder = placeholder;
  shape.texts.push_back({std::move(text), type, false, {}, {}});
  return shape;
}

PptShape PptGroup(std::vector<PptShape> shapes) {
  PptShape group;
  group.isGroup = true;
  group.group = std::move(shapes);
  return group;
}

PptStreams BuildPptStreams(const PptSpec& spec) {
  // With no masters in the spec, one default master is used, holding a title, a body and a third
  // placeholder text box.
  std::vector<std::vector<PptShape>> masters = spec.masters;
  if (masters.empty())
    masters.push_back({PptTextBox(u"Click to edit Master title style", 0x01, 0),
                       PptTextBox(u"Click to edit Master text styles\rSecond level", 0x02, 1),
                       PptTextBox(u"*", 0x08, 4)});
  // order sets only the sequence of entries in the slide list; persist ids, ids and stream offsets
  // still follow the indices of spec.slides.
  std::vector<size_t> order = spec.order;
  if (order.empty())
    for (size_t i = 0; i < spec.slides.size(); ++i) order.push_back(i);

  // Persist ids: 1 the document, then the masters, the slides, the notes.
  const uint32_t firstMaster = 2;
  // With two masters and three slides, masters take persist ids 2 to 3, slides 4 to 6, notes 7 to
  // 9, and objects start at 10.
  const uint32_t firstSlide = firstMaster + uint32_t(masters.size());
  const uint32_t firstNotes = firstSlide + uint32_t(spec.slides.size());
  // Master ids start at 0x80000000, slide ids at 256 and notes ids at 512, each offset by index,
  // so a notes id is reserved per slide index even for slides without notes.
  auto masterId = [](size_t i) { return uint32_t(0x80000000u + i); };
  auto slideId = [](size_t i) { return uint32_t(256 + i); };
  auto notesId = [](size_t i) { return uint32_t(512 + i); };

  std::string masterList, slideList, notesList;
  for (size_t i = 0; i < masters.size(); ++i) masterList += PersistAtom(firstMaster + uint32_t(i), masterId(i), 0);
  for (size_t i : order) {
    const PptSlide& slide = spec.slides[i];
    // Each slide's persist atom is followed directly by that slide's list texts, whose count it
    // records.
    slideList += PersistAtom(firstSlide + uint32_t(i), slideId(i), uint32_t(slide.listTexts.size()));
    for (const PptText& text : slide.listTexts) slideList += TextRecords(text);
  }
  // Only slides with notes get a notes entry, but their ids still use firstNotes plus the slide
  // index, leaving gaps.
  for (size_t i = 0; i < spec.slides.size(); ++i)
    if (!spec.slides[i].notes.empty()) notesList += PersistAtom(firstNotes + uint32_t(i), notesId(i), 0);

  const uint32_t firstObject = firstNotes + uint32_t(spec.slides.size());
  // The document atom's body is 40 zero bytes.
  std::string document = Atom(0x03E9, std::string(40, '\0'));
  if (!spec.objects.empty()) {
    // ExObjList: an ExEmbed per object, its ExOleObjAtom naming the storage.
    std::string list = Atom(0x040A, U32(uint32_t(spec.objects.size())));
    // Object i refers to persist id firstObject + i and carries i + 1 in its third word.
    for (size_t i = 0; i < spec.objects.size(); ++i)
      list += Container(0x0FCC, Atom(0x0FCD, U32(0) + U32(1)) +
                                    Atom(0x0FC3, U32(1) + U32(0) + U32(uint32_t(i + 1)) + U32(0) +
                                                     U32(firstObject + uint32_t(i)) + U32(0)));
    document += Container(0x0409, list);
  }
  // The persist lists take instance 1 for masters, 0 for slides and 2 for notes; the notes list is
  // left out when no slide has notes.
  document += Container(0x0FF0, masterList, 1);
  if (spec.slideFooters) document += HeadersFooters(*spec.slideFooters, 3);
  document += Container(0x0FF0, slideList, 0);
  if (!notesList.empty()) document += Container(0x0FF0, notesList, 2);
  document += Atom(0x03EA, "");

  PptStreams out;
  std::map<uint32_t, uint32_t> persist;
  std::string& stream = out.document;
  // The document container sits at offset 0 under persist id 1; each later offset is taken before
  // its record is appended, so persist maps every id to the start of its record.
  persist[1] = 0;
  stream = Container(0x03E8, document);
  for (size_t i = 0; i < masters.size(); ++i) {
    persist[firstMaster + uint32_t(i)] = uint32_t(stream.size());
    stream += Container(0x03F8, SlideAtom(0, 0) + Drawing(masters[i]));
  }
  out.slides.resize(spec.slides.size());
  for (size_t i = 0; i < spec.slides.size(); ++i) {
    const PptSlide& slide = spec.slides[i];
    // A slide names its master through masterId(slide.master) and its notes through notesId(i), or
    // 0 when it has none.
    std::string body = SlideAtom(masterId(slide.master), slide.notes.empty() ? 0 : notesId(i)) + Drawing(slide.shapes);
    if (slide.headersFooters) body += HeadersFooters(*slide.headersFooters, 0);
    // A comment goes into a programmable tag named ___PPT10, holding the author as instance 0, the
    // comment text as instance 1 and 28 zero bytes.
    if (!slide.comment.empty()) {
      const std::string comment = Container(0x2EE0, Atom(0x0FBA, Utf16(u"Author"), 0) + Atom(0x0FBA, Utf16(slide.comment), 1) +
                                                        Atom(0x2EE1, std::string(28, '\0')));
      body += Container(0x1388, Container(0x138A, Atom(0x0FBA, Utf16(u"___PPT10"), 0) + Atom(0x138B, comment)));
    }
    // out.slides records each slide's stream offset, indexed by spec.slides rather than by order.
    out.slides[i] = stream.size();
    persist[firstSlide + uint32_t(i)] = uint32_t(stream.size());
    stream += Container(0x03EE, body);
  }
  for (size_t i = 0; i < spec.slides.size(); ++i) {
    if (spec.slides[i].notes.empty()) continue;
    persist[firstNotes + uint32_t(i)] = uint32_t(stream.size());
    // The notes atom points back at its slide through slideId(i).
    stream += Container(0x03F0, Atom(0x03F1, U32(slideId(i)) + U16(0) + U16(0)) + Drawing(spec.slides[i].notes));
  }

  for (size_t i = 0; i < spec.objects.size(); ++i) {
    const PptObject& object = spec.objects[i];
    persist[firstObject + uint32_t(i)] = uint32_t(stream.size());
    // Uncompressed storage is written as is with instance 0; compressed storage uses instance 1
    // and is prefixed by its uncompressed length.
    if (!object.compressed) {
      stream += Atom(0x1011, object.storage, 0);
      continue;
    }
    // compressBound gives a worst-case buffer size; compress2 sets size to the bytes actually
    // used, and the buffer is shrunk to that.
    std::string deflated(compressBound(uLong(object.storage.size())), '\0');
    uLongf size = uLongf(deflated.size());
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(object.storage.data()),
              uLong(object.storage.size()), Z_BEST_COMPRESSION);
    deflated.resize(size);
    stream += Atom(0x1011, U32(uint32_t(object.storage.size())) + deflated, 1);
  }

  // One run of consecutive ids per directory entry.
  std::string directory;
  // persist is ordered by id, so walking it groups consecutive ids: ids 1, 2, 3 and 5 give one
  // entry starting at 1 with count 3, then one starting at 5 with count 1; each entry header packs
  // the start id in the low 20 bits and the count above.
  for (auto it = persist.begin(); it != persist.end();) {
    auto run = it;
    std::string offsets;
    uint32_t count = 0;
    while (run != persist.end() && run->first == it->first + count) {
      offsets += U32(run->second);
      ++count;
      ++run;
    }
    directory += U32(it->first | (count << 20)) + offsets;
    it = run;
  }
  // The directory is appended after every record it indexes, and its offset is written into the
  // user-edit atom that follows it.
  out.directory = stream.size();
  stream += Atom(0x1772, directory);
  out.userEdit = stream.size();
  // The user-edit atom records the directory's offset and the next free persist id, one past the
  // last object's.
  stream += Atom(0x0FF5, U32(0) + U16(0) + std::string{0, 3} + U32(0) + U32(uint32_t(out.directory)) + U32(1) +
                             U32(firstObject + uint32_t(spec.objects.size())) + U16(1) + U16(0));

  const std::string user = "Tester";
  // The current-user record holds the user-edit offset and one of two fixed tokens chosen by
  // encryptedToken, followed by the user name's length and the name as bytes.
  out.currentUser = Atom(0x0FF6, U32(0x14) + U32(spec.encryptedToken ? 0xF3D1C4DFu : 0xE391C05Fu) +
                                     U32(uint32_t(out.userEdit)) + U16(uint16_t(user.size())) + U16(0x03F4) +
                                     std::string{3, 0} + U16(0) + user + U32(8));
  return out;
}

// The document and current-user streams come first, then any extra streams in the order given.
std::string BuildPptFile(const PptStreams& streams, const std::vector<std::pair<std::string, std::string>>& extra) {
  StreamList list = {{"PowerPoint Document", streams.document}, {"Current User", streams.currentUser}};
  for (const auto& stream : extra) list.push_back(stream);
  return BuildCompoundFile(list);
}

std::string BuildPpt(const PptSpec& spec) { return BuildPptFile(BuildPptStreams(spec)); }
