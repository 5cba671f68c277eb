// Image files (PNG, JPEG, TIFF with all its pages, BMP, GIF, WebP, PNM):
// their text read by OCR (filters/ocr), each page a section of its own.
#pragma once
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"

// Largest image file the filter reads (it is read whole).
constexpr uint64_t kMaxImageFilterBytes = uint64_t(256) << 20;

// The file extensions the filter is registered for, lower case.
inline constexpr std::u16string_view kImageExtensions[] = {u"png", u"jpg", u"jpeg", u"tif", u"tiff", u"bmp",
                                                           u"gif", u"webp", u"pnm", u"pbm", u"pgm", u"ppm"};

// Emits the text of an image held in memory. With OCR off the image counts
// as an unread page and gives no text (S_OK); FILTER_E_UNKNOWNFORMAT for no
// image, E_OUTOFMEMORY past the pixel bound, E_MODULE_NOT_FOUND when OCR is
// not installed.
HRESULT ExtractImage(std::string_view bytes, ChunkSink& sink);

FilterBase* CreateImageFilter();
