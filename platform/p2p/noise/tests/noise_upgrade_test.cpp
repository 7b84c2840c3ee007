// The Noise upgrade over in-memory connections: both roles end with each other's peer id and
// a working byte stream; a wrong expected peer and a connection that ends early fail.

#include "platform/p2p/noise/noise_upgrade.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/p2p/core/testing/memory_connection.hpp"
#include "platform/p2p/noise/errors.hpp"
#include "platform/p2p/noise/tests/test_keys.hpp"

namespace p2p::noise {
namespace {

using SecureResult = Result<std::unique_ptr<SecureConnection>>;

using testing::identity;

// Runs both coroutines on one thread until both are done.
template <class A, class B>
std::pair<A, B> run_both(Awaitable<A> a, Awaitable<B> b) {
  boost::asio::io_context io;
  auto first = boost::asio::co_spawn(io, std::move(a), boost::asio::use_future);
  auto second = boost::asio::co_spawn(io, std::move(b), boost::asio::use_future);
  io.run();
  return {first.get(), second.get()};
}

// Reads until `size` bytes or the end of the stream.
Awaitable<Bytes> read_up_to(ByteStream& stream, std::size_t size) {
  Bytes all;
  std::uint8_t buffer[4096];
  while (all.size() < size) {
    auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) {
      break;
    }
    all.insert(all.end(), buffer, buffer + *got);
  }
  co_return all;
}

TEST(NoiseUpgrade, SecuresBothEndsAndCarriesDataUntilClose) {
  const Keypair alice = identity(1);
  const Keypair bob = identity(2);
  auto [raw_a, raw_b] = make_memory_connection_pair();
  NoiseUpgrade upgrade;
  Bytes message(200 * 1024);
  for (std::size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<std::uint8_t>(i % 251);
  }

  auto dialler = [&, raw = std::move(raw_a)]() mutable -> Awaitable<Bytes> {
    auto secured = co_await upgrade.secure(std::move(raw), alice, p2p::Role::kInitiator,
                                           PeerId::from_public_key(bob.public_key()));
    EXPECT_TRUE(secured) << secured.error().text;
    EXPECT_EQ((*secured)->remote_peer(), PeerId::from_public_key(bob.public_key()));
    // Each co_await stands alone: g++ 12 mishandles one inside a condition.
    const auto written = co_await (*secured)->write_all(message);
    EXPECT_TRUE(written);
    Bytes echoed = co_await read_up_to(**secured, message.size());
    const auto closed = co_await (*secured)->close();
    EXPECT_TRUE(closed);
    co_return echoed;
  };
  auto listener = [&, raw = std::move(raw_b)]() mutable -> Awaitable<Bytes> {
    auto secured =
        co_await upgrade.secure(std::move(raw), bob, p2p::Role::kResponder, std::nullopt);
    EXPECT_TRUE(secured) << secured.error().text;
    EXPECT_EQ((*secured)->remote_peer(), PeerId::from_public_key(alice.public_key()));
    Bytes received = co_await read_up_to(**secured, message.size());
    const auto written = co_await (*secured)->write_all(received);
    EXPECT_TRUE(written);
    // The dialler closes after reading the echo: the end of the stream follows.
    co_return co_await read_up_to(**secured, 1);
  };
  auto [echoed, after_close] = run_both(dialler(), listener());
  EXPECT_EQ(echoed, message);
  EXPECT_TRUE(after_close.empty());
}

TEST(NoiseUpgrade, DiallingTheWrongPeerFails) {
  auto [raw_a, raw_b] = make_memory_connection_pair();
  NoiseUpgrade upgrade;
  const Keypair alice = identity(1), bob = identity(2), carol = identity(3);
  auto [dialled, listened] =
      run_both(upgrade.secure(std::move(raw_a), alice, p2p::Role::kInitiator,
                              PeerId::from_public_key(carol.public_key())),
               upgrade.secure(std::move(raw_b), bob, p2p::Role::kResponder, std::nullopt));
  ASSERT_FALSE(dialled);
  EXPECT_EQ(dialled.error().kind, ErrorKind::kSecurity);
  EXPECT_EQ(dialled.error().text, errors::kPeerIdMismatch);
  // The dialler hung up instead of finishing the handshake.
  ASSERT_FALSE(listened);
  EXPECT_EQ(listened.error().text, errors::kHandshakeEnded);
}

TEST(NoiseUpgrade, ConnectionEndingInTheHandshakeFails) {
  auto [raw_a, raw_b] = make_memory_connection_pair();
  NoiseUpgrade upgrade;
  auto half_message = [raw = std::move(raw_a)]() mutable -> Awaitable<bool> {
    const Bytes start{0, 32, 1, 2, 3};  // a frame of 32 bytes, cut after 3
    const auto written = co_await raw->write_all(start);
    const auto closed = co_await raw->close();
    co_return written&& closed;
  };
  auto [sent, listened] = run_both(
      half_message(), upgrade.secure(std::move(raw_b), identity(2), p2p::Role::kResponder, {}));
  EXPECT_TRUE(sent);
  ASSERT_FALSE(listened);
  EXPECT_EQ(listened.error().kind, ErrorKind::kClosed);
  EXPECT_EQ(listened.error().text, errors::kHandshakeEnded);
}

}  // namespace
}  // namespace p2p::noise
