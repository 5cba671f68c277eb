// What a conversion writes: plain text (our .txt files), Markdown or JSON.
// One table gives each format's option word and its targets' extension.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

enum class OutputFormat : uint8_t { Text = 0, Markdown = 1, Json = 2 };

// "text", "markdown", "json": the words of `--format`.
std::string_view OutputFormatWord(OutputFormat format);
std::optional<OutputFormat> ParseOutputFormatWord(std::string_view word);
// The target's extension without the dot: "txt", "md", "json".
std::string_view OutputFormatExtension(OutputFormat format);
