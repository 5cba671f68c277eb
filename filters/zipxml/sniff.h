// What a document really is, judged by its content rather than its name:
// OOXML word-processing and presentation packages by the content type of
// their main part, ODF text by its `mimetype` entry, RTF by its signature, and
// an encrypted OOXML document by the compound file that wraps it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/winapi/hresult.h"

enum class DocumentKind {
  Unknown,         // nothing we recognise
  Docx,
  Pptx,
  Odt,
  OtherZip,        // a ZIP, but none of the above
  EncryptedOoxml,  // a compound file holding an EncryptedPackage stream
  CompoundFile,    // another compound file (a binary Office document)
  Rtf,
};

DocumentKind SniffDocument(std::string_view bytes);

// The filter type (extension) that reads this kind, or empty.
std::u16string_view FilterTypeOfKind(DocumentKind kind);

// True for a compound file (magic D0 CF 11 E0 A1 B1 1A E1) whose directory
// names an EncryptedPackage stream.
bool IsEncryptedOoxml(std::string_view bytes);

class ZipPackage;
// Opens the package a filter reads: FILTER_E_PASSWORD for an encrypted OOXML
// document, FILTER_E_UNKNOWNFORMAT for anything that is not a ZIP,
// E_MODULE_NOT_FOUND when the ZIP or the XML library cannot be loaded.
HRESULT OpenDocumentPackage(std::string_view bytes, ZipPackage& package);
