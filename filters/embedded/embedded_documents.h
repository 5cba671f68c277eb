// Documents embedded in office documents (a workbook in a slide, a DOC or
// PDF in a DOCX, a file packed into an OLE object): after the host's text,
// each one of a type this program reads, introduced by a line
// "Embedded: NAME", then its text, with the bounds of filters/core's nested
// documents.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/core/nested_document.h"

class CompoundFile;
class ZipPackage;

// What an embedded object holds: a name whose extension says its type, and
// the document's bytes.
struct EmbeddedDocument {
  std::u16string name;
  std::string bytes;
};

// Sees through the wrappers an embedded object comes in (an OLE compound
// file with a Package, Ole10Native, Word, Excel, PowerPoint or PDF stream)
// to the document inside; `name` is the object's own name (its part name).
// nullopt when it holds no document we recognise.
std::optional<EmbeddedDocument> UnwrapEmbeddedObject(std::u16string_view name, std::string bytes);

// True when `bytes` start as a container UnwrapEmbeddedObject can see into
// (a compound file, a ZIP package, a PDF): a cheap test before a copy.
bool MayHoldEmbeddedDocument(std::string_view bytes);

// Emits a document known to be of a type we read as an Embedded section
// (name and type) holding its own structure: its line "Embedded: NAME"
// (layout), then its text.
void EmitEmbeddedSection(std::u16string_view name, std::string_view bytes, ChunkSink& sink);

// Emits one embedded object, when it is a type we read.
void EmitEmbeddedObject(std::u16string_view name, std::string bytes, ChunkSink& sink, NestedBudget& budget);

// Emits every embedded object stored in a folder of a package
// ("word/embeddings/", "ppt/embeddings/"), in the archive's order.
void EmitEmbeddedDocuments(ZipPackage& package, std::string_view folder, ChunkSink& sink);

// Emits the objects embedded in an ODF package (a text or a presentation),
// in the order its manifest lists them: OpenDocument objects, each a folder
// of the package ("Object 1/") read as a document of its own, and OLE
// objects, each a part holding a compound file.
void EmitOdfEmbeddedDocuments(ZipPackage& package, ChunkSink& sink);

// Emits the objects of a storage that keeps one storage per embedded object
// (Word's "ObjectPool"), in the order of its directory: each object's
// streams are read as a compound file of their own.
void EmitObjectPool(const CompoundFile& file, std::string_view storage, ChunkSink& sink);
