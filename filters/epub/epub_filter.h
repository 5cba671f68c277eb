// E-books (EPUB 2 and 3): the documents of the package's spine in reading
// order, each read as the HTML filter reads a page (without its <title>);
// the navigation document is the table of contents, not text of the book,
// and is left out. A book whose content is encrypted (DRM) is
// password-protected; obfuscated fonts alone are not.
#pragma once
#include <cstddef>
#include <string_view>

#include "filters/core/chunk_filter.h"

// Manifest items and spine entries in one package document.
constexpr size_t kMaxEpubItems = 20000;

// Emits the text of an EPUB held in memory.
HRESULT ExtractEpub(std::string_view bytes, ChunkSink& sink);

// A new EPUB filter (one reference), not yet loaded.
FilterBase* CreateEpubFilter();
