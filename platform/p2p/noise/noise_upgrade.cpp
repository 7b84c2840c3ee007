/*
 * Turns a raw connection into a NoiseConnection by driving a Handshake object, which does no I/O
 * itself. secure() owns the connection throughout: it closes it on each failure path and moves it
 * into the result only once the handshake and the first open() have succeeded.
 */
#include "platform/p2p/noise/noise_upgrade.hpp"

#include "platform/p2p/noise/handshake.hpp"
#include "platform/p2p/noise/noise_connection.hpp"

namespace p2p::noise {
namespace {

// Runs the handshake to its end over `connection`.
Awaitable<Result<SecureChannel>> run_handshake(RawConnection& connection, Handshake& handshake) {
  Bytes buffer(kFrameHeaderLength + kMaxFrameBody);
  for (;;) {
    // Output is sent before complete() is tested, because the initiator is complete as soon as it
    // has taken in the second message, while its own last message still waits here. Testing first
    // would leave the responder without it.
    const Bytes outgoing = handshake.take_outgoing();
    if (!outgoing.empty()) {
      auto written = co_await connection.write_all(outgoing);
      if (!written) {
        co_return std::unexpected(written.error());
      }
    }
    if (handshake.complete()) {
      co_return std::move(handshake).into_channel();
    }
    auto got = co_await connection.read_some(buffer);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      co_return fail(ErrorKind::kClosed, errors::kHandshakeEnded);
    }
    // A read may hold part of a message or more than one; receive() takes pieces of any size, so
    // nothing is reassembled here.
    auto received = handshake.receive(std::span(buffer).first(*got));
    if (!received) {
      co_return std::unexpected(received.error());
    }
  }
}

}  // namespace

Awaitable<Result<std::unique_ptr<SecureConnection>>> NoiseUpgrade::secure(
    std::unique_ptr<RawConnection> connection, const Keypair& local, p2p::Role role,
    std::optional<PeerId> expected_peer) {
  HandshakeOptions options{std::move(expected_peer), {}};
  auto handshake = role == p2p::Role::kInitiator ? Handshake::initiator(local, std::move(options))
                                                 : Handshake::responder(local, std::move(options));
  if (!handshake) {
    (void)co_await connection->close();
    co_return std::unexpected(handshake.error());
  }
  // Kept out of a conditional expression: g++ 12 mishandles co_await inside one.
  Result<SecureChannel> channel = co_await run_handshake(*connection, *handshake);
  // Bytes that came right behind the last handshake message are already transport frames.
  Bytes plaintext;
  if (channel) {
    auto opened = channel->open({}, plaintext);
    if (!opened) {
      // Stored in `channel` so that a bad early frame takes the same closing path below as a
      // failed handshake.
      channel = std::unexpected(opened.error());
    }
  }
  if (!channel) {
    (void)co_await connection->close();
    co_return std::unexpected(channel.error());
  }
  co_return std::make_unique<NoiseConnection>(std::move(connection), std::move(*channel),
                                              std::move(plaintext));
}

}  // namespace p2p::noise
