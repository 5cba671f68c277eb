// Small helpers shared by the xto tests.
#pragma once
#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// Both prefixes end in a slash, so a fixture or golden file name is appended directly.
inline const std::string kPdfFixtures = QM_SOURCE_DIR "/tests/fixtures/pdf/";
inline const std::string kXtoGolden = QM_SOURCE_DIR "/tests/converters/xto/golden/";

// Reads the whole file byte for byte. A file that cannot be opened yields an empty string, which
// the golden comparisons then see as a mismatch.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is flushed and closed at the end of the statement, before any caller reads
// the file.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A PDF of `pages` pages, each with `lines` lines of Helvetica text, built
// with a correct cross-reference table.
inline std::string ManyPagePdf(int pages, int lines) {
  // Objects 1 to 3 are the catalog, the page tree and the font. Page p then adds its content
  // stream as object 2p+2 and its page object as 2p+3, so a one-page PDF has 5 objects.
  std::vector<std::string> objects;  // object n is objects[n - 1]
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("");  // the page tree, filled in below
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  for (int page = 1; page <= pages; ++page) {
    // Starts text in font F1 at 10 points at (72, 760) with 12-point leading. Each line uses the '
    // operator, which moves to the next line before showing its string.
    std::string content = "BT /F1 10 Tf 72 760 Td 12 TL\n";
    for (int line = 0; line < lines; ++line)
      content += "(Page " + std::to_string(page) + ", line " + std::to_string(line) + " of a long document.) '\n";
    content += "ET";
    // /Length counts only the content bytes, not the newline before endstream.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(objects.size()) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  // The page tree is written last, once every kid's object number is known.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the "n 0 obj" header, which is where a cross-reference entry must
    // point.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table holds one more entry than there are objects, because entry 0 is the free-list head
  // written next.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (const size_t offset : offsets) {
    // Each entry is exactly 20 bytes: a ten-digit offset, generation 00000, "n", a blank and a
    // newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // startxref gives the byte offset of the xref keyword recorded above.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}
