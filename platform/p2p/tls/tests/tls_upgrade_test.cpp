/*
 * Runs the TLS upgrade between two ends joined by an in-memory connection, with no network. The
 * small coroutines at the top drive the two sides concurrently, because a handshake makes progress
 * only while both ends take part, and run_on_context turns their outcome into a plain value to
 * check. The tests go from handshake and plain transfer, through traffic in both directions and
 * failed handshakes, to the whole upgrade with a muxer on top. Read helpers report a failure as
 * missing bytes, so comparing with the sent payload is what exposes it.
 */
#include "platform/p2p/tls/tls_upgrade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <tuple>

#include "platform/p2p/core/testing/memory_connection.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/tls/errors.hpp"
#include "platform/p2p/tls/tests/peer_of_key.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"
#include "platform/runtime/tests/run_on_context.hpp"

namespace p2p::tls {
namespace {

namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;
using Secured = Result<std::unique_ptr<SecureConnection>>;

using testing::id_of;

using runtime::testing::run_on_context;

struct Ends {
  Secured dialler;
  Secured listener;
};

// Returns both outcomes even when one end fails: a failed Result is a value and not an exception,
// so it does not cancel the other side. The listener is given no expected peer, so only the
// dialler checks whom it reached.
Awaitable<Ends> secure_both(SecurityUpgrade& upgrade, const Keypair& dialler_key,
                            const Keypair& listener_key, std::unique_ptr<RawConnection> dialler,
                            std::unique_ptr<RawConnection> listener, PeerId expected) {
  using namespace asio::experimental::awaitable_operators;
  auto [outbound, inbound] =
      co_await (upgrade.secure(std::move(dialler), dialler_key, Role::kInitiator, expected) &&
                upgrade.secure(std::move(listener), listener_key, Role::kResponder, std::nullopt));
  co_return Ends{std::move(outbound), std::move(inbound)};
}

// `dialler` secures a fresh memory connection to `listener`, expecting the listener's peer.
Ends secured_pair(asio::io_context& io, SecurityUpgrade& upgrade, const Keypair& dialler,
                  const Keypair& listener) {
  auto [dialler_raw, listener_raw] = make_memory_connection_pair();
  return run_on_context(io, secure_both(upgrade, dialler, listener, std::move(dialler_raw),
                                        std::move(listener_raw), id_of(listener)));
}

// Returns only once the other side closes or the read fails, so the sender has to close its
// stream. The two endings look the same to the caller, who has to compare the bytes.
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

// Reads until `count` bytes came, the stream ended or a read failed.
Awaitable<Bytes> read_count(ByteStream& stream, std::size_t count, std::size_t buffer_size) {
  Bytes received;
  Bytes buffer(buffer_size);
  // Needed where the streams stay open and read_to_end would wait on. The last read may bring more
  // than `count` bytes if the sender wrote more, and nothing is cut off here.
  while (received.size() < count) {
    const auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) co_return received;
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  co_return received;
}

Awaitable<bool> send(ByteStream& stream, std::span<const std::uint8_t> payload) {
  co_return (co_await stream.write_all(payload)).has_value();
}

Awaitable<void> send_and_close(ByteStream& stream, Bytes payload) {
  EXPECT_TRUE(co_await stream.write_all(payload));
  EXPECT_TRUE(co_await stream.close());
  EXPECT_TRUE(co_await stream.close());  // twice is no failure
  // Writing after close has to be refused locally. If the write succeeded there would be no error
  // to read, so kIo stands in as a value that fails the comparison.
  const auto late = co_await stream.write_all(payload);
  EXPECT_EQ(late ? ErrorKind::kIo : late.error().kind, ErrorKind::kClosed);
}

TEST(TlsUpgrade, SecuresAConnectionBothWays) {
  asio::io_context io;
  TlsUpgrade upgrade;
  EXPECT_EQ(upgrade.protocol_id(), "/tls/1.0.0");
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  auto [client, server] = secured_pair(io, upgrade, alice, bob);
  ASSERT_TRUE(client) << client.error().text;
  ASSERT_TRUE(server) << server.error().text;
  EXPECT_EQ((*client)->remote_peer(), id_of(bob));
  EXPECT_EQ((*server)->remote_peer(), id_of(alice));

  // 50,000 bytes do not fit in three full TLS records of 16,384 bytes (49,152), so the transfer
  // needs at least a fourth.
  Bytes payload(50'000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  using namespace asio::experimental::awaitable_operators;
  // The closure is a temporary that lives to the end of this statement, and the coroutine reaches
  // its captures through it. Starting the coroutine here but running it in a later statement would
  // leave them dangling.
  const auto received = run_on_context(io, [&]() -> Awaitable<Bytes> {
    co_return co_await (send_and_close(**client, payload) && read_to_end(**server));
  }());
  EXPECT_EQ(received, payload);
}

// A write of many records and a read into a buffer of less than one record, of exactly one, or of
// several: the connection encrypts and decrypts record by record, and a record may straddle the
// reader's buffers. Both ends write and read at once, so each reads between the other's records.
TEST(TlsUpgrade, CarriesManyRecordsBothWaysAtOnceWhateverTheReadersBuffer) {
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  // Five full records and a shorter sixth, 83,154 bytes in all.
  Bytes payload(5 * 16 * 1024 + 1234);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // With i * 7 alone the pattern would repeat every 256 bytes, and so look alike in each full
    // record. The slow term i / 251 shifts it: byte 0 is 0, while byte 16,384, the first of the
    // second record, is 65. Lost or swapped records therefore show in the comparison.
    payload[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  for (const std::size_t buffer_size : {std::size_t{1000}, std::size_t{16 * 1024},
                                        std::size_t{16 * 1024 + 1}, std::size_t{64 * 1024}}) {
    SCOPED_TRACE(buffer_size);
    asio::io_context io;
    TlsUpgrade upgrade;
    auto [client, server] = secured_pair(io, upgrade, alice, bob);
    ASSERT_TRUE(client) << client.error().text;
    ASSERT_TRUE(server) << server.error().text;
    using namespace asio::experimental::awaitable_operators;
    using Exchanged = std::tuple<bool, Bytes, bool, Bytes>;
    // The chained && runs the four operations together and yields their results in the order
    // written, which is the order of Exchanged.
    auto [client_sent, at_server, server_sent, at_client] =
        run_on_context(io, [&]() -> Awaitable<Exchanged> {
          co_return co_await (
              send(**client, payload) && read_count(**server, payload.size(), buffer_size) &&
              send(**server, payload) && read_count(**client, payload.size(), buffer_size));
        }());
    EXPECT_TRUE(client_sent);
    EXPECT_TRUE(server_sent);
    EXPECT_EQ(at_server, payload);
    EXPECT_EQ(at_client, payload);
  }
}

TEST(TlsUpgrade, FailsOnBothEndsForAnotherPeerOrAPeerThatLeaves) {
  asio::io_context io;
  TlsUpgrade upgrade;
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  const auto stranger = Keypair::generate();

  // The dialler expects the stranger but reaches bob, whose certificate is sound, so the mismatch
  // is the only reason to refuse.
  auto [dialler_raw, listener_raw] = make_memory_connection_pair();
  auto [client, server] =
      run_on_context(io, secure_both(upgrade, alice, bob, std::move(dialler_raw),
                                     std::move(listener_raw), id_of(stranger)));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ErrorKind::kSecurity);
  EXPECT_EQ(client.error().text, errors::kPeerMismatch);
  ASSERT_FALSE(server);
  // The listener had no objection of its own and fails because the dialler breaks off. A
  // connection that merely ended would give kClosed, as in the second half of this test.
  EXPECT_EQ(server.error().kind, ErrorKind::kProtocol) << server.error().text;

  auto [lonely, gone] = make_memory_connection_pair();
  // Destroying the far end before the handshake starts leaves the dialler with nobody to answer
  // it.
  gone.reset();
  const auto outbound =
      run_on_context(io, upgrade.secure(std::move(lonely), alice, Role::kInitiator, id_of(bob)));
  ASSERT_FALSE(outbound);
  EXPECT_EQ(outbound.error().kind, ErrorKind::kClosed) << outbound.error().text;
}

// multistream-select for one protocol, from either end.
Awaitable<bool> select(ByteStream& stream, Role role, std::string_view protocol) {
  // Kept in the coroutine's frame, so the list outlives the negotiation that reads it.
  const std::vector<std::string> offered{std::string(protocol)};
  if (role == Role::kInitiator) {
    co_return (co_await multistream::select_outbound(stream, offered)).has_value();
  }
  co_return (co_await multistream::select_inbound(stream, offered)).has_value();
}

// A failed accept comes back as no bytes, which the caller's comparison with a non-empty payload
// catches.
Awaitable<Bytes> accept_and_read(Muxer& muxer) {
  auto accepted = co_await muxer.accept_stream();
  if (!accepted) {
    co_return Bytes{};
  }
  co_return co_await read_to_end(**accepted);
}

// The close is what lets read_to_end at the other side return.
Awaitable<void> write_and_close(MuxedStream& stream, Bytes payload) {
  EXPECT_TRUE(co_await stream.write_all(payload));
  EXPECT_TRUE(co_await stream.close());
}

// An end of the upgrader's, or one that agrees on no muxer in the handshake and selects it with
// multistream-select afterwards, as a TLS end without early muxer negotiation does.
struct UpgradeEnd {
  Keypair identity = Keypair::generate();
  TlsUpgrade tls;
  yamux::YamuxUpgrade muxer;
  // Points at the three members above, so an UpgradeEnd must stay where it was built: a copy or a
  // move would leave the stack pointing into the old object.
  UpgradeStack stack{&identity, {&tls}, &muxer};
  bool negotiates_muxer_after = false;

  Awaitable<Result<UpgradedConnection>> upgrade(std::unique_ptr<RawConnection> raw, Role role) {
    if (!negotiates_muxer_after) {
      co_return co_await upgrade_connection(stack, std::move(raw), role, std::nullopt);
    }
    // The order is fixed by what the peer expects: TLS is agreed on the raw connection, then comes
    // the handshake, and the muxer is agreed inside the encrypted stream.
    EXPECT_TRUE(co_await select(*raw, role, kProtocolId));
    auto secured = co_await tls.secure(std::move(raw), identity, role, std::nullopt);
    if (!secured) {
      co_return std::unexpected(secured.error());
    }
    // No muxer was offered to this handshake, so none may be reported even when the peer did offer
    // one.
    EXPECT_EQ((*secured)->early_muxer(), std::nullopt);
    EXPECT_TRUE(co_await select(**secured, role, yamux::kProtocolId));
    // Peer and address are copied out first, because the secured connection is moved into the
    // muxer below.
    PeerId peer = (*secured)->remote_peer();
    Multiaddr remote = (*secured)->remote_address();
    auto session = co_await muxer.start(std::move(*secured), role);
    if (!session) {
      co_return std::unexpected(session.error());
    }
    co_return UpgradedConnection{std::move(peer), std::move(remote), std::move(*session)};
  }
};

struct UpgradedEnds {
  std::optional<Result<UpgradedConnection>> dialler;
  std::optional<Result<UpgradedConnection>> listener;
};

Awaitable<UpgradedEnds> upgrade_both(UpgradeEnd& dialler, UpgradeEnd& listener,
                                     std::unique_ptr<RawConnection> dialler_raw,
                                     std::unique_ptr<RawConnection> listener_raw) {
  using namespace asio::experimental::awaitable_operators;
  auto [outbound, inbound] = co_await (dialler.upgrade(std::move(dialler_raw), Role::kInitiator) &&
                                       listener.upgrade(std::move(listener_raw), Role::kResponder));
  co_return UpgradedEnds{std::move(outbound), std::move(inbound)};
}

TEST(TlsUpgrade, UpgraderAgreesTheMuxerInTheHandshakeOrAfterItWithAnEndThatDoesNot) {
  // In the mixed cases the other end still runs upgrade_connection, which has to notice that the
  // handshake settled no muxer and fall back to selecting one.
  const struct {
    const char* name;
    bool dialler_negotiates_after;
    bool listener_negotiates_after;
  } cases[] = {
      {"both agree in the handshake", false, false},
      {"the dialler negotiates after", true, false},
      {"the listener negotiates after", false, true},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    UpgradeEnd dialler;
    UpgradeEnd listener;
    dialler.negotiates_muxer_after = c.dialler_negotiates_after;
    listener.negotiates_muxer_after = c.listener_negotiates_after;
    auto [dialler_raw, listener_raw] = make_memory_connection_pair();
    auto ends = run_on_context(
        io, upgrade_both(dialler, listener, std::move(dialler_raw), std::move(listener_raw)));
    // upgrade_both fills both optionals, so only the Results inside need checking.
    auto& outbound = *ends.dialler;
    auto& inbound = *ends.listener;
    ASSERT_TRUE(outbound) << c.name << ": " << outbound.error().text;
    ASSERT_TRUE(inbound) << c.name << ": " << inbound.error().text;
    EXPECT_EQ(outbound->peer, id_of(listener.identity)) << c.name;
    EXPECT_EQ(inbound->peer, id_of(dialler.identity)) << c.name;

    // The muxers speak to each other: a stream carries bytes and its end across.
    const Bytes payload{'m', 'u', 'x'};
    using namespace asio::experimental::awaitable_operators;
    const auto received = run_on_context(io, [&]() -> Awaitable<Bytes> {
      auto opened = co_await outbound->muxer->open_stream();
      if (!opened) {
        ADD_FAILURE() << opened.error().text;
        co_return Bytes{};
      }
      // Writer and reader run together on the two ends, while `opened` keeps the stream alive in
      // this frame.
      co_return co_await (write_and_close(**opened, payload) && accept_and_read(*inbound->muxer));
    }());
    EXPECT_EQ(received, payload) << c.name;
    // The ends close one after the other, so the inbound close must succeed even though its peer
    // has already closed.
    const bool closed = run_on_context(io, [&]() -> Awaitable<bool> {
      const bool outbound_closed = (co_await outbound->muxer->close()).has_value();
      const bool inbound_closed = (co_await inbound->muxer->close()).has_value();
      co_return outbound_closed&& inbound_closed;
    }());
    EXPECT_TRUE(closed) << c.name;
  }
}

}  // namespace
}  // namespace p2p::tls
