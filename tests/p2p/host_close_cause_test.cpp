// Under the host: a remote that breaks the Yamux session, or says we broke it, ends the
// connection with that cause in ConnectionClosed (and a broken session is answered with a
// protocol-error go-away); an orderly go-away ends it without one. The
// remote here speaks Yamux by hand over the host's own TCP, multistream-select and Noise.

#include <gtest/gtest.h>

#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/testing/session_pair.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"

namespace p2p::yamux {
namespace {

using p2p::testing::listen_on_loopback;
using p2p::testing::next_event_of;
using p2p::testing::run_blocking;

// Dials `address` and negotiates Noise and then Yamux as a dialling host would, but hands back
// the secured connection with no session on it.
Awaitable<std::unique_ptr<SecureConnection>> dial_up_to_yamux(Multiaddr address,
                                                              const Keypair& identity) {
  TcpTransport tcp(co_await boost::asio::this_coro::executor);
  auto raw = co_await tcp.dial(address);
  if (!raw) {
    throw std::runtime_error("dial: " + raw.error().text);
  }
  const std::vector<std::string> securities{"/noise"};
  auto security = co_await multistream::select_outbound(**raw, securities);
  if (!security) {
    throw std::runtime_error("security: " + security.error().text);
  }
  noise::NoiseUpgrade noise;
  auto secured = co_await noise.secure(std::move(*raw), identity, p2p::Role::kInitiator, {});
  if (!secured) {
    throw std::runtime_error("noise: " + secured.error().text);
  }
  const std::vector<std::string> muxers{std::string(kProtocolId)};
  auto muxer = co_await multistream::select_outbound(**secured, muxers);
  if (!muxer) {
    throw std::runtime_error("muxer: " + muxer.error().text);
  }
  co_return std::move(*secured);
}

// Sends `frames`; then, to hear the host out, reads until the host closes (closing the TCP
// connection ends both its directions), or else closes at once.
Awaitable<Bytes> send(SecureConnection& connection, Bytes frames, bool hear_out) {
  const auto written = co_await connection.write_all(frames);
  EXPECT_TRUE(written);
  if (!hear_out) {
    (void)co_await connection.close();
    co_return Bytes{};
  }
  auto answer = co_await p2p::testing::read_to_end(connection);
  co_return answer ? std::move(*answer) : Bytes{};
}

TEST(YamuxUnderTheHost, ConnectionClosedCarriesAProtocolViolationAsItsCause) {
  using testing::raw_frame;
  const auto go_away = [](GoAwayCode code) {
    return raw_frame(FrameType::kGoAway, 0, 0, static_cast<std::uint32_t>(code));
  };
  struct Case {
    const char* name;
    Bytes frames;
    std::optional<Error> cause;
    // The code of the go-away the host ends with, heard out before it closes; none: the remote
    // closes at once.
    std::optional<GoAwayCode> answer;
  };
  const Case cases[] = {
      {"the remote opens an id of the host's parity",
       raw_frame(FrameType::kWindowUpdate, flags::kSyn, 2, 0),
       Error{ErrorKind::kProtocol, std::string(errors::kWrongParity)}, GoAwayCode::kProtocolError},
      {"the remote goes away for a protocol error", go_away(GoAwayCode::kProtocolError),
       Error{ErrorKind::kProtocol, std::string(errors::kRemoteFoundProtocolError)}, std::nullopt},
      {"the remote goes away normally", go_away(GoAwayCode::kNormal), std::nullopt, std::nullopt},
  };
  runtime::ThreadPool pool(2);
  // A host with no behaviour sends nothing unasked: a remote that closed with a ping stream's
  // opening unread would reset the connection, and its go-away could be lost with it.
  auto host = std::make_unique<Host>(pool.executor(),
                                     standard_host_parts(pool.executor(), Keypair::generate(), {}));
  const Multiaddr address = listen_on_loopback(pool, *host).without_peer_id();
  const Keypair remote = Keypair::generate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = run_blocking(pool, dial_up_to_yamux(address, remote));
    const Bytes answer = run_blocking(pool, send(*connection, c.frames, c.answer.has_value()));
    const auto closed = next_event_of<ConnectionClosed>(pool, *host);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->peer, PeerId::from_public_key(remote.public_key()));
    EXPECT_EQ(closed->cause, c.cause);
    if (c.answer) {
      const auto headers = testing::headers_of(answer);
      ASSERT_FALSE(headers.empty());
      EXPECT_EQ(headers.back(),
                (FrameHeader{FrameType::kGoAway, 0, 0, static_cast<std::uint32_t>(*c.answer)}));
    }
  }
  run_blocking(pool, host->stop());
}

}  // namespace
}  // namespace p2p::yamux
