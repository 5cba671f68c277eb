/*
 * Moves whole messages over a connected SOCK_SEQPACKET socket. Send gathers a kind byte and the
 * payload into a single sendmsg, with at most one descriptor attached as SCM_RIGHTS. Receive polls
 * until data arrives or the deadline passes, then reads one datagram into a buffer one byte longer
 * than the largest valid message. Descriptors that arrive are adopted or closed before the message
 * is judged, and a cut, overlong or multi-descriptor message comes back as Broken.
 */
#include "platform/ipc/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool MakeSocketPair(UniqueFd& first, UniqueFd& second) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so each sendmsg on one end arrives as exactly one
  // recvmsg on the other.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first.reset(fds[0]);
  second.reset(fds[1]);
  return true;
}

bool Channel::Send(uint8_t kind, std::string_view payload, int passFd) {
  if (!fd_.valid() || payload.size() > kMaxPayloadBytes) return false;
  iovec iov[2];
  iov[0].iov_base = &kind;
  iov[0].iov_len = 1;
  iov[1].iov_base = const_cast<char*>(payload.data());
  iov[1].iov_len = payload.size();
  msghdr msg{};
  msg.msg_iov = iov;
  // An empty payload sends only the kind byte, in a single iovec.
  msg.msg_iovlen = payload.empty() ? 1 : 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (passFd >= 0) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  for (;;) {
    // MSG_NOSIGNAL: a dead peer gives EPIPE here, not SIGPIPE to the process.
    const ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
    // Success means every byte went out: for a 5-byte payload, sendmsg must report 6.
    if (n >= 0) return size_t(n) == 1 + payload.size();
    if (errno != EINTR) return false;
  }
}

ReceiveStatus Channel::Receive(Message& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
  out.kind = 0;
  out.payload.clear();
  out.fd.reset();
  if (!fd_.valid()) return ReceiveStatus::Closed;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // The remaining time is rounded up so poll never wakes before the deadline. It is clamped to
      // 2^30 ms to fit poll's int, and becomes 0 once the deadline has passed.
      timeout = left.count() <= 0 ? 0 : int(std::min<long long>(left.count(), 1 << 30));
    }
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReceiveStatus::Broken;
    if (ready == 0) {
      // poll may return 0 a little early, so only a clock past the deadline counts as a timeout;
      // otherwise it polls again.
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return ReceiveStatus::TimedOut;
      continue;
    }
    break;
  }
  // One byte more than a message may hold, so an overlong one shows as cut.
  out.payload.resize(1 + kMaxPayloadBytes + 1);
  iovec iov{out.payload.data(), out.payload.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for four descriptors, so a message carrying a few extra still arrives whole and the
  // extras can be closed below.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    out.payload.clear();
    return (errno == ECONNRESET || errno == EPIPE) ? ReceiveStatus::Closed : ReceiveStatus::Broken;
  }
  // Take every descriptor that came, so none leaks whatever else is wrong.
  int fds = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // With one descriptor, cmsg_len - CMSG_LEN(0) equals sizeof(int), giving a count of 1.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (fds++ == 0) out.fd.reset(fd);
      else ::close(fd);
    }
  }
  if (n == 0) {
    out.payload.clear();
    return ReceiveStatus::Closed;
  }
  const bool cut = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  if (cut || fds > 1 || size_t(n) > 1 + kMaxPayloadBytes) {
    out.payload.clear();
    out.fd.reset();
    return ReceiveStatus::Broken;
  }
  // For n = 6, the first byte is the kind and the payload keeps the next 5 bytes.
  out.kind = uint8_t(out.payload[0]);
  out.payload.erase(0, 1);
  out.payload.resize(size_t(n) - 1);
  return ReceiveStatus::Ok;
}
