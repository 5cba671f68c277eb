// A package's document properties as metadata events (stream_events.h):
// OOXML's core properties part and ODF's meta.xml, read alike for every
// package format.
#pragma once
#include "filters/core/chunk_filter.h"
#include "filters/zipxml/zip_package.h"

// Characters kept of one property value.
constexpr size_t kMaxPropertyChars = 4096;

// Title, author, subject, keywords, created, modified and language of an
// OOXML package, from the part its core-properties relationship names. A
// missing or damaged part gives what it held before the damage: properties
// never cost the document its text.
void EmitOoxmlProperties(ZipPackage& package, ChunkSink& sink);
// The same from an ODF package's meta.xml.
void EmitOdfProperties(ZipPackage& package, ChunkSink& sink);
