// Whole messages over a SOCK_SEQPACKET socket pair, each a kind byte and a
// bounded payload, optionally carrying one open file descriptor
// (SCM_RIGHTS). A peer that dies shows up as Closed, never as a signal.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/unique_fd.h"

// The largest payload of one message; larger text goes as several messages.
constexpr size_t kMaxPayloadBytes = 64 * 1024;

// Two connected ends; both close on exec. False when the system refuses.
bool MakeSocketPair(UniqueFd& first, UniqueFd& second);

struct Message {
  uint8_t kind = 0;
  std::string payload;
  UniqueFd fd;  // a descriptor that came with the message, if any
};

enum class ReceiveStatus {
  Ok,
  Closed,    // the peer closed its end or died
  TimedOut,  // nothing came before the deadline
  Broken,    // a message that is not ours: too long, cut, or with stray descriptors
};

class Channel {
 public:
  Channel() = default;
  explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}
  bool Valid() const { return fd_.valid(); }
  int Fd() const { return fd_.get(); }
  void Close() { fd_.reset(); }

  // Sends one message (payload at most kMaxPayloadBytes) with `passFd` when
  // it is not -1. False when the peer is gone or the payload is too long.
  bool Send(uint8_t kind, std::string_view payload, int passFd = -1);
  // Waits for one message until `deadline` (none waits as long as it takes).
  ReceiveStatus Receive(Message& out, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  UniqueFd fd_;
};
