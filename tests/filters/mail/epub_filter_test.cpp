/*
 * Builds EPUB archives in memory and checks the code and text that ExtractEpub returns for them. A
 * Book holds the variable parts of the package document and the entries to add. BuildEpub wraps
 * them in a fixed mimetype entry, container and package document and zips them with BuildZip, and
 * Extract runs the filter on the bytes. The tests cover reading order from the spine, alternative
 * text beside figure captions, encrypted or rights-managed books, and books missing a chapter or a
 * container.
 */
#include <gtest/gtest.h>

#include <string>

#include "filters/epub/epub_filter.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

// An EPUB as the producers write one: mimetype first and stored, the
// container naming the package document, the package document's manifest
// and spine, XHTML pages with their DOCTYPE.
struct Book {
  std::string manifest;  // <item> elements
  std::string spine;     // <itemref> elements
  // Names here are the stored ones, so a page whose manifest href is percent-escaped is stored
  // unescaped, as "text/two b.xhtml" for "text/two%20b.xhtml".
  Parts pages;           // under OEBPS/
  Parts extra;           // at the root (META-INF/...)
};

// Every page carries the head title "Book title", and no expected text contains it, so the head's
// title must not reach the extracted text.
std::string Page(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
         "<head><title>Book title</title></head><body>" +
         std::string(body) + "</body></html>";
}

// The package document also holds the dc:title "Meta title", which no expected text contains.
// Pages get the OEBPS/ prefix because the container names OEBPS/content.opf and manifest hrefs
// resolve against it. Extra entries keep their names and follow the fixed parts, mimetype first.
std::string BuildEpub(const Book& book) {
  Parts parts = {{"mimetype", "application/epub+zip"},
                 {"META-INF/container.xml",
                  "<?xml version=\"1.0\"?><container version=\"1.0\" "
                  "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                  "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                  "</rootfiles></container>"},
                 {"OEBPS/content.opf",
                  "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                  "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Meta title</dc:title></metadata>"
                  "<manifest>" + book.manifest + "</manifest><spine>" + book.spine + "</spine></package>"}};
  for (const auto& [name, body] : book.pages) parts.emplace_back("OEBPS/" + name, body);
  for (const auto& part : book.extra) parts.push_back(part);
  return BuildZip(parts);
}

// The font item is in the manifest but not the spine, and the nav page leads the spine, so the
// expected text shows that neither is read. c2 is marked linear="no" yet is still read, last,
// where the spine puts it.
Book ThreeChapters() {
  Book book;
  book.manifest =
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
      "<item id=\"c1\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"c2\" href=\"text/two%20b.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"c3\" href=\"text/three.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"font\" href=\"fonts/f.otf\" media-type=\"font/otf\"/>";
  // Reading order differs from the manifest's and from the names'.
  book.spine = "<itemref idref=\"nav\"/><itemref idref=\"c3\"/><itemref idref=\"c1\"/>"
               "<itemref idref=\"c2\" linear=\"no\"/>";
  // The order of these pages matters: DamagedBooks erases the second entry to remove one.xhtml.
  book.pages = {{"nav.xhtml", Page("<nav epub:type=\"toc\"><ol><li><a href=\"text/one.xhtml\">Contents entry</a></li>"
                                   "</ol></nav>")},
                {"text/one.xhtml", Page("<h1>One</h1><p>first chapter</p>")},
                {"text/two b.xhtml", Page("<p>appendix</p>")},
                {"text/three.xhtml", Page("<h1>Three</h1><p>read first</p>")},
                {"fonts/f.otf", "OTTO"}};
  return book;
}

// Traced: spine nav, c3, c1, c2 gives "Three", "read first", then "One", "first chapter", then
// "appendix". The nav's "Contents entry" and both titles are absent.
TEST(EpubFilterTest, SpineOrderWithoutNavigationOrTitles) {
  const Extracted got = Extract(ExtractEpub, BuildEpub(ThreeChapters()));
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text, "Three\nread first\nOne\nfirst chapter\nappendix");
}

// Figures as pandoc writes them: EPUB 3 a figure with a figcaption, EPUB 2
// a div class="figure" with a p class="caption", the alternative text the
// caption's. Such text is shown once; an alternative text that says
// something else, or an image outside a figure, still stands for the image.
TEST(EpubFilterTest, AltTextThatRepeatsItsCaptionIsShownOnce) {
  struct Case {
    const char* what;
    const char* body;
    const char* text;
  } cases[] = {
      {"EPUB 3 figure",
       "<figure><img src=\"a.png\" alt=\"A map of the bay\" /><figcaption aria-hidden=\"true\">A map of the "
       "<em>bay</em></figcaption></figure>",
       "A map of the bay"},
      {"EPUB 2 figure",
       "<div class=\"figure\"><img src=\"a.png\" alt=\"A map of the bay\" /><p class=\"caption\">A map of the bay</p>"
       "</div>",
       "A map of the bay"},
      {"image in a link in a figure",
       "<figure><a href=\"a.png\"><img src=\"a.png\" alt=\"Map\" /></a><figcaption>Map</figcaption></figure>", "Map"},
      {"a different alternative text", "<figure><img src=\"a.png\" alt=\"Sketch\" /><figcaption>Map</figcaption></figure>",
       "Sketch\nMap"},
      {"an image outside a figure", "<p><img src=\"a.png\" alt=\"Map\" /></p><p>Map</p>", "Map\nMap"},
  };
  // Each case stands alone in a one-chapter book, so the expected text is only the figure's.
  for (const Case& c : cases) {
    Book book;
    book.manifest = "<item id=\"c1\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>";
    book.spine = "<itemref idref=\"c1\"/>";
    book.pages = {{"one.xhtml", Page(c.body)}};
    const Extracted got = Extract(ExtractEpub, BuildEpub(book));
    EXPECT_EQ(got.code, S_OK) << c.what;
    EXPECT_EQ(got.text, c.text) << c.what;
  }
}

struct ProtectionCase {
  const char* what;
  Parts extra;
  HRESULT code;
};

// Builds a META-INF/encryption.xml body declaring one encrypted entry: algorithm fills the
// EncryptionMethod's Algorithm, and uri fills the CipherReference's path from the archive root.
std::string Encryption(std::string_view algorithm, std::string_view uri) {
  return "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
         "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
         "<enc:EncryptionMethod Algorithm=\"" + std::string(algorithm) + "\"/><enc:CipherData>"
         "<enc:CipherReference URI=\"" + std::string(uri) + "\"/></enc:CipherData></enc:EncryptedData></encryption>";
}

TEST(EpubFilterTest, EncryptedContentIsPasswordProtectedObfuscatedFontsAreNot) {
  const ProtectionCase cases[] = {
      {"chapter under AES", {{"META-INF/encryption.xml", Encryption("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/text/one.xhtml")}},
       FILTER_E_PASSWORD},
      {"rights", {{"META-INF/rights.xml", "<rights/>"}}, FILTER_E_PASSWORD},
      {"font obfuscation", {{"META-INF/encryption.xml", Encryption("http://www.idpf.org/2008/embedding", "OEBPS/fonts/f.otf")}}, S_OK},
      {"font under AES", {{"META-INF/encryption.xml", Encryption("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "OEBPS/fonts/f.otf")}},
       S_OK},
  };
  for (const ProtectionCase& c : cases) {
    Book book = ThreeChapters();
    book.extra = c.extra;
    const Extracted got = Extract(ExtractEpub, BuildEpub(book));
    EXPECT_EQ(got.code, c.code) << c.what;
    // Text is checked to be empty only for refused books; the font cases check the code alone.
    if (c.code == FILTER_E_PASSWORD) {
      EXPECT_EQ(got.text, "") << c.what;
    }
  }
}

TEST(EpubFilterTest, DamagedBooks) {
  Book missing = ThreeChapters();
  // One missing chapter does not fail the book: its text is dropped and the other spine entries
  // still come in order.
  missing.pages.erase(missing.pages.begin() + 1);  // one.xhtml
  const Extracted withoutChapter = Extract(ExtractEpub, BuildEpub(missing));
  EXPECT_EQ(withoutChapter.code, S_OK);
  EXPECT_EQ(withoutChapter.text, "Three\nread first\nappendix");

  // An archive with a mimetype but no container, and bytes that are not a zip, both give
  // FILTER_E_UNKNOWNFORMAT.
  EXPECT_EQ(Extract(ExtractEpub, BuildZip({{"mimetype", "application/epub+zip"}})).code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractEpub, "not a zip at all").code, FILTER_E_UNKNOWNFORMAT);
}

}  // namespace
