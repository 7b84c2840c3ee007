#include "platform/p2p/tls/tls_upgrade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/transport/memory_connection.hpp"
#include "platform/runtime/tests/run_on_context.hpp"

namespace p2p::tls {
namespace {

namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;
using Secured = Result<std::unique_ptr<SecureConnection>>;

PeerId id_of(const Keypair& key) {
  return PeerId::from_public_key(key.public_key());
}

using runtime::testing::run_on_context;

struct Ends {
  Secured dialler;
  Secured listener;
};

Awaitable<Ends> secure_both(SecurityUpgrade& upgrade, const Keypair& dialler_key,
                            const Keypair& listener_key, std::unique_ptr<RawConnection> dialler,
                            std::unique_ptr<RawConnection> listener, PeerId expected) {
  using namespace asio::experimental::awaitable_operators;
  auto [outbound, inbound] =
      co_await (upgrade.secure(std::move(dialler), dialler_key, Role::kInitiator, expected) &&
                upgrade.secure(std::move(listener), listener_key, Role::kResponder, std::nullopt));
  co_return Ends{std::move(outbound), std::move(inbound)};
}

Awaitable<Bytes> read_to_end(ByteStream& stream) {
  Bytes received;
  std::array<std::uint8_t, 1000> buffer{};
  while (true) {
    const auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) co_return received;
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Awaitable<void> send_and_close(ByteStream& stream, Bytes payload) {
  EXPECT_TRUE(co_await stream.write_all(payload));
  EXPECT_TRUE(co_await stream.close());
  EXPECT_TRUE(co_await stream.close());  // twice is no failure
  const auto late = co_await stream.write_all(payload);
  EXPECT_EQ(late ? ErrorKind::kIo : late.error().kind, ErrorKind::kClosed);
}

TEST(TlsUpgrade, SecuresAConnectionBothWays) {
  asio::io_context io;
  TlsUpgrade upgrade;
  EXPECT_EQ(upgrade.protocol_id(), "/tls/1.0.0");
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  auto [dialler_raw, listener_raw] = make_memory_connection_pair();

  auto [client, server] =
      run_on_context(io, secure_both(upgrade, alice, bob, std::move(dialler_raw),
                                     std::move(listener_raw), id_of(bob)));
  ASSERT_TRUE(client) << client.error().text;
  ASSERT_TRUE(server) << server.error().text;
  EXPECT_EQ((*client)->remote_peer(), id_of(bob));
  EXPECT_EQ((*server)->remote_peer(), id_of(alice));

  Bytes payload(50'000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  using namespace asio::experimental::awaitable_operators;
  const auto received = run_on_context(io, [&]() -> Awaitable<Bytes> {
    co_return co_await (send_and_close(**client, payload) && read_to_end(**server));
  }());
  EXPECT_EQ(received, payload);
}

TEST(TlsUpgrade, FailsOnBothEndsForAnotherPeerOrAPeerThatLeaves) {
  asio::io_context io;
  TlsUpgrade upgrade;
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  const auto stranger = Keypair::generate();

  auto [dialler_raw, listener_raw] = make_memory_connection_pair();
  auto [client, server] =
      run_on_context(io, secure_both(upgrade, alice, bob, std::move(dialler_raw),
                                     std::move(listener_raw), id_of(stranger)));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ErrorKind::kSecurity);
  EXPECT_EQ(client.error().text, errors::kPeerMismatch);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, ErrorKind::kProtocol) << server.error().text;

  auto [lonely, gone] = make_memory_connection_pair();
  gone.reset();
  const auto outbound =
      run_on_context(io, upgrade.secure(std::move(lonely), alice, Role::kInitiator, id_of(bob)));
  ASSERT_FALSE(outbound);
  EXPECT_EQ(outbound.error().kind, ErrorKind::kClosed) << outbound.error().text;
}

}  // namespace
}  // namespace p2p::tls
