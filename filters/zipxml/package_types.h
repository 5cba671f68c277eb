// The content types of the package formats' main parts, by the tail that
// tells them apart: one list for the sniffer and the filters.
#pragma once
#include <array>
#include <string_view>

// Word-processing documents and templates, macro-enabled or not.
inline constexpr std::array<std::string_view, 4> kWordMainPartTypes = {
    "wordprocessingml.document.main", "wordprocessingml.template.main", "ms-word.document.macroEnabled.main",
    "ms-word.template.macroEnabledTemplate.main"};

// Presentations, slide shows and templates, macro-enabled or not.
inline constexpr std::array<std::string_view, 6> kPresentationMainPartTypes = {
    "presentationml.presentation.main",          "presentationml.slideshow.main",
    "presentationml.template.main",              "ms-powerpoint.presentation.macroEnabled.main",
    "ms-powerpoint.slideshow.macroEnabled.main", "ms-powerpoint.template.macroEnabled.main"};

// The media type in an ODF text document's mimetype entry.
inline constexpr std::string_view kOdfTextMediaType = "application/vnd.oasis.opendocument.text";
