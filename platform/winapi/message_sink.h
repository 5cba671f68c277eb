// Where the library's demonstration message boxes go. A host with a window
// system can set its own sink; by default the caption and text are written
// to standard error.
#pragma once
#include <functional>
#include <string_view>

using MessageSink = std::function<void(std::u16string_view caption, std::u16string_view text)>;

// Replaces the sink; an empty function restores the default.
void SetMessageSink(MessageSink sink);
// Shows a message through the current sink and returns when it has been shown.
void ShowMessage(std::u16string_view caption, std::u16string_view text);
