// A package's document properties as metadata events (stream_events.h):
// OOXML's core properties part and ODF's meta.xml, read by every package
// format alike. Damaged or missing properties cost the metadata, never text.
#pragma once
#include "filters/core/chunk_filter.h"
#include "filters/zipxml/zip_package.h"

// Longest property value kept (bytes); a longer one is cut at a character.
constexpr size_t kMaxMetadataValueBytes = 4096;

// OOXML: the part the package's core-properties relationship names
// (docProps/core.xml when there is none): title, creator, subject, keywords,
// created, modified, language.
void EmitCoreProperties(ZipPackage& package, ChunkSink& sink);

// ODF: meta.xml's title, creator (else initial creator), subject, keywords,
// creation and modification dates, language, and the page count when
// `count` names a statistic ("page-count") to give as `countKey` ("pages").
void EmitOdfMetadata(ZipPackage& package, ChunkSink& sink, std::string_view count = {},
                     std::string_view countKey = {});
