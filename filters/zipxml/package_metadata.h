// A package's document properties as metadata events (stream_events.h):
// OOXML's core properties part and ODF's meta.xml, read by every package
// format alike. Damaged or missing properties cost the metadata, never text.
#pragma once
#include "filters/core/chunk_filter.h"
#include "filters/zipxml/zip_package.h"

// OOXML: the part the package's core-properties relationship names
// (docProps/core.xml when there is none): title, creator, subject, keywords,
// created, modified, language.
void EmitCoreProperties(ZipPackage& package, ChunkSink& sink);

// ODF: meta.xml's title, creator (else initial creator), subject, keywords,
// creation and modification dates, language, and the page count when
// `count` names a statistic ("page-count") to give as `countKey` ("pages").
void EmitOdfMetadata(ZipPackage& package, ChunkSink& sink, std::string_view count = {},
                     std::string_view countKey = {});

// EPUB: the package document's dc:title, dc:creator, dc:subject, dc:language
// and dc:date (as created).
void EmitOpfMetadata(ZipPackage& package, std::string_view opfPart, ChunkSink& sink);
