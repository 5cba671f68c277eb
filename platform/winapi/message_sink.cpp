/*
 * Keeps one process-wide sink behind a mutex. ShowMessage copies the sink under the lock and calls
 * the copy with the lock released, so a sink may call SetMessageSink or ShowMessage itself, and a
 * sink replaced mid-call stays alive until it returns.
 */
#include "platform/winapi/message_sink.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/core/text.h"

namespace {
std::mutex gSinkMutex;
MessageSink gSink;
}  // namespace

void SetMessageSink(MessageSink sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}

void ShowMessage(std::u16string_view caption, std::u16string_view text) {
  MessageSink sink;
  {
    std::lock_guard lock(gSinkMutex);
    sink = gSink;
  }
  if (sink) {
    sink(caption, text);
    return;
  }
  // The default path writes one UTF-8 line to standard error, formatted as "[caption] text".
  const std::string line = "[" + Utf16ToUtf8(caption) + "] " + Utf16ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
