/*
 * Serializes BIFF records into byte strings for tests. The little-endian helpers U16, U32 and F64
 * feed Record, which puts an id and a length in front of each body, and the cell builders wrap
 * row, column, format index and value in the record of each cell kind. BuildStream lays out the
 * globals substream from a Book, writing a zero offset in each sheet's entry, then appends each
 * sheet's substream and patches that entry with the byte position where the sheet's BOF lands.
 * BuildXls pads the finished stream and stores it in a compound file.
 */
#include "tests/filters/xls/biff_builder.h"

#include <cstring>

#include "platform/compound/compound_file.h"

namespace biff_test {

// Low byte first: U16(0x1234) gives the bytes 0x34, 0x12, and U32 writes its low half first in the
// same way.
std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16)); }
std::string F64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);  // little-endian host
  return out;
}

// A record is a 4-byte header, the id and then the body length, followed by the body; Label8(0, 0,
// u"a") is a 4-byte header and a 10-byte body.
std::string Record(uint16_t id, const std::string& body) { return U16(id) + U16(uint16_t(body.size())) + body; }

namespace {
// True when every character is at most 0xFF, so that one byte per character loses nothing.
bool Fits8(const std::u16string& text) {
  for (char16_t c : text)
    if (c > 0xFF) return false;
  return true;
}
// With wide false only the low byte of each character is kept, which is why callers check Fits8
// first.
std::string Chars(const std::u16string& text, bool wide) {
  std::string out;
  for (char16_t c : text) out += wide ? U16(c) : std::string(1, char(c & 0xFF));
  return out;
}
// The BIFF8 form carries 8 more bytes than the BIFF5 form; type says which substream follows,
// 0x0005 for the globals, and 0x0010 or 0x0020 for a sheet as BuildStream passes them.
std::string Bof(uint16_t version, uint16_t type) {
  std::string body = U16(version) + U16(type) + U16(0x0DBB) + U16(0x07CC);
  if (version == kBiff8) body += U32(0) + U32(0x0006);
  return Record(0x0809, body);
}
}  // namespace

// Character count, a flag byte (1 for two bytes per character), then the characters: u"ab" becomes
// 02 00 00 61 62, and a single character above 0xFF makes the whole string wide.
std::string Unicode16(const std::u16string& text) {
  const bool wide = !Fits8(text);
  return U16(uint16_t(text.size())) + std::string(1, char(wide ? 1 : 0)) + Chars(text, wide);
}

std::string LabelSst(uint16_t row, uint16_t column, uint32_t index, uint16_t xf) {
  return Record(0x00FD, U16(row) + U16(column) + U16(xf) + U32(index));
}
std::string Label8(uint16_t row, uint16_t column, const std::u16string& text, uint16_t xf) {
  return Record(0x0204, U16(row) + U16(column) + U16(xf) + Unicode16(text));
}
std::string Label5(uint16_t row, uint16_t column, const std::string& bytes, uint16_t xf) {
  // A 16-bit byte count and the raw bytes, left in whatever code page the book declares.
  return Record(0x0204, U16(row) + U16(column) + U16(xf) + U16(uint16_t(bytes.size())) + bytes);
}
std::string Number(uint16_t row, uint16_t column, double value, uint16_t xf) {
  return Record(0x0203, U16(row) + U16(column) + U16(xf) + F64(value));
}
std::string Rk(uint16_t row, uint16_t column, uint32_t rk, uint16_t xf) {
  return Record(0x027E, U16(row) + U16(column) + U16(xf) + U32(rk));
}
// The cells sit at columns first, first+1 and so on, each with its own format index and RK value,
// and the body ends with the last column: first 1 with three values closes with 3.
std::string MulRk(uint16_t row, uint16_t first, const std::vector<uint32_t>& rks, uint16_t xf) {
  std::string body = U16(row) + U16(first);
  for (uint32_t rk : rks) body += U16(xf) + U32(rk);
  return Record(0x00BD, body + U16(uint16_t(first + rks.size() - 1)));
}
std::string BoolErr(uint16_t row, uint16_t column, uint8_t value, bool isError) {
  // The format index is fixed at 15; value holds the boolean or the error code, and the last byte
  // says which of the two it is.
  return Record(0x0205, U16(row) + U16(column) + U16(15) + std::string{char(value), char(isError ? 1 : 0)});
}
std::string FormulaNumber(uint16_t row, uint16_t column, double value, uint16_t xf) {
  // Value, flags, chain field, then a one-token expression (an integer).
  return Record(0x0006, U16(row) + U16(column) + U16(xf) + F64(value) + U16(0) + U32(0) + U16(3) + "\x1E" + U16(1));
}
std::string FormulaSpecial(uint16_t row, uint16_t column, uint8_t type, uint8_t value) {
  // This 8-byte result field stands where FormulaNumber puts its double: the type in byte 0, the
  // value in byte 2, and two 0xFF bytes at the end.
  const std::string result{char(type), '\0', char(value), '\0', '\0', '\0', '\xFF', '\xFF'};
  return Record(0x0006, U16(row) + U16(column) + U16(15) + result + U16(0) + U32(0) + U16(3) + "\x1E" + U16(1));
}
std::string StringResult(const std::u16string& text) { return Record(0x0207, Unicode16(text)); }

std::string BuildStream(const Book& book) {
  const bool biff8 = book.version == kBiff8;
  std::string globals = Bof(book.version, 0x0005) + book.extraGlobals;
  // The globals go in this order: BOF, the caller's extra records, code page, the date-system
  // record (only for 1904 books), formats, XFs, sheet entries, shared strings, EOF.
  globals += Record(0x0042, U16(book.codePage));
  if (book.date1904) globals += Record(0x0022, U16(1));
  for (const auto& [index, code] : book.formats) {
    std::string body = U16(index);
    // A BIFF8 format code is a Unicode16 string; BIFF5 gets a one-byte length and 8-bit
    // characters.
    if (biff8) body += Unicode16(code);
    else body += std::string(1, char(code.size())) + Chars(code, false);
    globals += Record(0x041E, body);
  }
  // Fifteen style formats and the default cell format, as Excel writes them.
  const std::string xfTail = biff8 ? std::string(16, '\0') : std::string(12, '\0');
  for (int i = 0; i < 16; ++i) globals += Record(0x00E0, U16(0) + U16(0) + U16(i < 15 ? 0xFFF5 : 0x0001) + xfTail);
  // Each cellFormats entry adds one XF after the 16 defaults, so a cell whose xf is 16 + i shows
  // with number format cellFormats[i].
  for (uint16_t format : book.cellFormats) globals += Record(0x00E0, U16(0) + U16(format) + U16(0x0001) + xfTail);
  std::vector<size_t> offsetAt;
  for (const Sheet& sheet : book.sheets) {
    // globals.size() + 4 is where this entry's body starts, and the body begins with the 32-bit
    // sheet offset, which is written as zero here.
    offsetAt.push_back(globals.size() + 4);
    // BIFF8 names carry a one-byte count and a width flag before the characters; BIFF5 names carry
    // only the count.
    std::string name = biff8 ? std::string(1, char(sheet.name.size())) + std::string(1, char(Fits8(sheet.name) ? 0 : 1)) +
                                   Chars(sheet.name, !Fits8(sheet.name))
                             : std::string(1, char(sheet.name.size())) + Chars(sheet.name, false);
    globals += Record(0x0085, U32(0) + std::string(1, '\0') + std::string(1, char(sheet.type)) + name);
  }
  if (biff8 && !book.sharedStrings.empty()) {
    std::string body = U32(uint32_t(book.sharedStrings.size())) + U32(uint32_t(book.sharedStrings.size()));
    // Each string's characters may be cut by a CONTINUE, which restates the
    // width of the rest in one byte.
    std::vector<std::string> records{""};
    auto append = [&](const std::string& bytes) { records.back() += bytes; };
    append(body);
    for (const std::u16string& text : book.sharedStrings) {
      const bool wide = !Fits8(text);
      append(U16(uint16_t(text.size())) + std::string(1, char(wide ? 1 : 0)));
      for (char16_t c : text) {
        const std::string ch = wide ? U16(c) : std::string(1, char(c));
        // With sstSplit 100, the first record holds the 8 count bytes, a 3-byte string header and
        // 89 characters, and each later record holds its width byte plus 99 narrow or 49 wide
        // characters. Only characters trigger a cut, so a string header always lands whole in the
        // current record.
        if (book.sstSplit && records.back().size() + ch.size() > book.sstSplit) {
          records.push_back(std::string(1, char(wide ? 1 : 0)));
        }
        append(ch);
      }
    }
    globals += Record(0x00FC, records[0]);
    for (size_t i = 1; i < records.size(); ++i) globals += Record(0x003C, records[i]);
  }
  globals += Record(0x000A, "");
  std::string stream = globals;
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    // The stream size before this sheet's BOF is appended is that BOF's absolute position, and
    // replacing 4 bytes with 4 keeps every earlier position valid.
    const std::string offset = U32(uint32_t(stream.size()));
    stream.replace(offsetAt[i], 4, offset);
    // A sheet of type 2 gets the 0x0020 substream type and every other sheet gets 0x0010; each
    // sheet is closed by its own EOF.
    stream += Bof(book.version, book.sheets[i].type == 2 ? 0x0020 : 0x0010) + book.sheets[i].records + Record(0x000A, "");
  }
  return stream;
}

std::string BuildXls(const Book& book) {
  std::string stream = BuildStream(book);
  // Excel's streams never live in the mini stream.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const NamedStream streams[] = {{book.version == kBiff8 ? "Workbook" : "Book", stream}};
  std::string out;
  WriteCompoundFile(streams, out);
  return out;
}

}  // namespace biff_test
