// The engine-worker channel: whole messages, a passed descriptor, bounds, a
// dead peer, and the protocol's messages decoding only as written.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ipc/channel.h"
#include "platform/ipc/worker_protocol.h"

namespace {

// Connects two Channels through a fresh socket pair, so whatever `left` sends arrives at `right`
// and the reverse. A failed MakeSocketPair is recorded but does not stop construction.
struct Pair {
  Pair() {
    UniqueFd a, b;
    EXPECT_TRUE(MakeSocketPair(a, b));
    left = Channel(std::move(a));
    right = Channel(std::move(b));
  }
  Channel left, right;
};

// Three messages are sent before any is received. They must come back as separate messages, in
// order, with kinds 7, 8 and 9, and only the second one may carry a descriptor.
TEST(Channel, MessagesArriveWholeAndInOrderWithTheirDescriptor) {
  Pair p;
  // The payload is exactly kMaxPayloadBytes long, the largest the bound admits. The next test
  // shows that one byte more is refused.
  const std::string big(kMaxPayloadBytes, 'x');
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_TRUE(p.left.Send(7, "first"));
  // The read end goes with the second message. The sender closes its own copy right after sending,
  // so the descriptor that arrives must stand on its own.
  ASSERT_TRUE(p.left.Send(8, big, pipeFds[0]));
  ASSERT_TRUE(p.left.Send(9, ""));
  ::close(pipeFds[0]);

  Message m;
  ASSERT_EQ(p.right.Receive(m), ReceiveStatus::Ok);
  EXPECT_EQ(m.kind, 7);
  EXPECT_EQ(m.payload, "first");
  // A message sent without a descriptor arrives with an invalid fd, not a leftover one.
  EXPECT_FALSE(m.fd.valid());
  ASSERT_EQ(p.right.Receive(m), ReceiveStatus::Ok);
  EXPECT_EQ(m.kind, 8);
  EXPECT_EQ(m.payload, big);
  ASSERT_TRUE(m.fd.valid());
  // The descriptor received is the pipe's read end: what goes in comes out.
  ASSERT_EQ(::write(pipeFds[1], "ok", 2), 2);
  char got[2];
  EXPECT_EQ(::read(m.fd.get(), got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "ok");
  // The received descriptor carries close-on-exec, so a later exec in the receiving process does
  // not inherit it.
  EXPECT_TRUE(::fcntl(m.fd.get(), F_GETFD) & FD_CLOEXEC);
  // The empty payload still arrives as its own message after the maximum-size one, so message
  // boundaries are kept even at both extremes.
  ASSERT_EQ(p.right.Receive(m), ReceiveStatus::Ok);
  EXPECT_EQ(m.kind, 9);
  EXPECT_EQ(m.payload, "");
  ::close(pipeFds[1]);
}

TEST(Channel, RefusesWhatPassesTheBound) {
  Pair p;
  // Send checks the bound before writing anything.
  EXPECT_FALSE(p.left.Send(1, std::string(kMaxPayloadBytes + 1, 'x')));
  // A peer that is not ours may send more; the receiver calls it broken.
  const std::string tooLong(kMaxPayloadBytes + 2, 'y');
  // The bytes go straight onto the socket through Fd(), so Send's own check never runs.
  ASSERT_EQ(::send(p.left.Fd(), tooLong.data(), tooLong.size(), 0), ssize_t(tooLong.size()));
  Message m;
  EXPECT_EQ(p.right.Receive(m), ReceiveStatus::Broken);
  // On Broken the payload is left empty rather than partly filled.
  EXPECT_TRUE(m.payload.empty());
}

TEST(Channel, DeadlineAndDeadPeer) {
  Pair p;
  Message m;
  // Nothing has been sent yet, so the 30 ms deadline expires.
  EXPECT_EQ(p.right.Receive(m, std::chrono::steady_clock::now() + std::chrono::milliseconds(30)),
            ReceiveStatus::TimedOut);
  // A peer process that dies mid-conversation: Closed, and sending to it
  // fails without a SIGPIPE.
  const pid_t child = ::fork();
  // The child drops its copy of the receiving end and uses only `left`.
  if (child == 0) {
    p.right.Close();
    p.left.Send(1, "last words");
    ::_exit(0);
  }
  // Once the parent's copy of `left` is closed, the child holds the last one. When the child
  // exits, the peer end is gone from every process.
  p.left.Close();
  // A message written before the peer exits is still delivered.
  ASSERT_EQ(p.right.Receive(m), ReceiveStatus::Ok);
  EXPECT_EQ(m.payload, "last words");
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only after waitpid is the child known to have exited, so its end is closed and Receive reports
  // Closed instead of waiting.
  EXPECT_EQ(p.right.Receive(m), ReceiveStatus::Closed);
  EXPECT_FALSE(p.right.Send(1, "anyone?"));
}

TEST(WorkerProtocol, MessagesRoundTripAndRefuseDamage) {
  ConversionRequest request;
  request.kind = ConversionKind::Xto;
  request.type = "pdf";
  request.pdfPhysicalLayout = true;
  request.pdfPageBreaks = false;
  request.pdfFirstPage = 2;
  request.pdfLastPage = -1;
  // The value 2^40 does not fit in 32 bits, so the round trip shows that the bound travels in full
  // width.
  request.maxOutputBytes = uint64_t(1) << 40;
  request.format = OutputFormat::Markdown;
  // The name includes bytes outside ASCII, and they must come back unchanged.
  request.sourceName = "caf\xc3\xa9 \xff.pdf";
  const auto r = DecodeRequest(EncodeRequest(request));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, ConversionKind::Xto);
  EXPECT_EQ(r->type, "pdf");
  EXPECT_TRUE(r->pdfPhysicalLayout);
  EXPECT_FALSE(r->pdfPageBreaks);
  EXPECT_EQ(r->pdfFirstPage, 2);
  EXPECT_EQ(r->pdfLastPage, -1);
  EXPECT_EQ(r->maxOutputBytes, uint64_t(1) << 40);
  EXPECT_EQ(r->format, OutputFormat::Markdown);
  EXPECT_EQ(r->sourceName, request.sourceName);

  ConversionAnswer answer;
  answer.exitCode = 4;
  // The unsigned constant has its top bit set, so the int32 is negative and the round trip must
  // keep the sign.
  answer.libraryCode = int32_t(0x80041705u);
  answer.written = answer.tooLarge = answer.outOfMemory = true;
  answer.note = "damaged";
  const auto a = DecodeAnswer(EncodeAnswer(answer));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->exitCode, 4);
  EXPECT_EQ(a->libraryCode, int32_t(0x80041705u));
  EXPECT_TRUE(a->written && a->tooLarge && a->outOfMemory);
  EXPECT_EQ(a->note, "damaged");

  WorkerHello hello;
  hello.missingLayers = kLayerLandlock | kLayerSeccomp;
  hello.acceptsAddressLimit = false;
  const auto h = DecodeHello(EncodeHello(hello));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->missingLayers, kLayerLandlock | kLayerSeccomp);
  EXPECT_FALSE(h->acceptsAddressLimit);
  // The names come out in SandboxLayerNames' own order, separated by a comma and a space. That
  // order does not follow the order in which the bits were written.
  EXPECT_EQ(SandboxLayerNames(h->missingLayers), "seccomp, Landlock");

  // Every shortening, one byte more, a bad kind, a bad flag byte, an overlong text.
  const std::string whole = EncodeRequest(request);
  // Every proper prefix, including the empty string, is refused. The failing length is printed.
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(DecodeRequest(whole.substr(0, n))) << n;
  // One extra trailing byte is refused as well, so the decoder wants the exact length.
  EXPECT_FALSE(DecodeRequest(whole + "x"));
  std::string badKind = whole;
  // The kind is the first byte, and 9 is not one of the accepted kinds.
  badKind[0] = 9;
  EXPECT_FALSE(DecodeRequest(badKind));
  std::string badFormat = whole;
  // The offset adds up to 1 + 4 + 3 + 1 + 1 + 4 + 4 + 8 = 26, which is the format byte, and 3 is
  // refused there.
  badFormat[1 + 4 + 3 + 1 + 1 + 4 + 4 + 8] = 3;  // after kind, type "pdf", flags, pages, bound
  EXPECT_FALSE(DecodeRequest(badFormat));
  std::string badFlag = EncodeAnswer(answer);
  badFlag[8] = 2;
  EXPECT_FALSE(DecodeAnswer(badFlag));
  ConversionRequest longType;
  longType.type = std::string(kMaxTypeWordBytes + 10, 't');
  // An over-long type word comes back cut to kMaxTypeWordBytes rather than refused. The result is
  // dereferenced without a check.
  EXPECT_EQ(DecodeRequest(EncodeRequest(longType))->type.size(), kMaxTypeWordBytes);
  std::string forgedLength = EncodeRequest(request);
  // A claimed length of 255 runs past the end of the encoding, so decoding fails rather than
  // reading beyond it.
  forgedLength[1] = char(0xFF);  // the type word claims 255 bytes
  EXPECT_FALSE(DecodeRequest(forgedLength));
}

}  // namespace
