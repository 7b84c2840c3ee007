// TLS against js-libp2p over TCP and WebSocket, both ways. The js peer (tests/interop) is
// installed by scripts/setup; without it the suite is skipped.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/tls/tls_upgrade.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/websocket_transport.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "tests/interop/js_peer.hpp"

namespace p2p::tls {
namespace {

namespace asio = boost::asio;
// Each list names one protocol, so neither negotiation has anything to fall back on: an agreed
// security protocol can only be TLS.
const std::vector<std::string> kSecurity = {std::string(kProtocolId)};
const std::vector<std::string> kMuxer = {"/yamux/1.0.0"};

// The initiator proposes and the responder picks. Both rounds of a connection pass the same role,
// so the side that dialled also speaks first over the secured channel.
Awaitable<Result<std::string>> select(ByteStream& stream, Role role,
                                      const std::vector<std::string>& protocols) {
  // Plain ifs: g++ 12 miscompiles a co_await inside each arm of a conditional expression.
  if (role == Role::kInitiator) {
    co_return co_await multistream::select_outbound(stream, protocols);
  }
  co_return co_await multistream::select_inbound(stream, protocols);
}

// The security and muxer negotiation of a libp2p connection, TLS only; the muxer itself is not
// started: agreeing on it over the secured channel proves that both ends took the handshake.
Awaitable<Result<PeerId>> negotiate(TlsUpgrade& upgrade, const Keypair& identity,
                                    std::unique_ptr<RawConnection> raw, Role role,
                                    std::optional<PeerId> expected) {
  // This round runs on the raw connection and has to finish before the handshake, because both use
  // the same bytes of the stream.
  auto security = co_await select(*raw, role, kSecurity);
  if (!security) co_return std::unexpected(security.error());
  // The raw connection is moved away here, so every later step goes through `secured`. With
  // `expected` empty, the caller has to compare the returned id itself.
  auto secured = co_await upgrade.secure(std::move(raw), identity, role, std::move(expected));
  if (!secured) co_return std::unexpected(secured.error());
  auto muxer = co_await select(**secured, role, kMuxer);
  if (!muxer) co_return std::unexpected(muxer.error());
  // Only the id outlives this coroutine; the secured connection is a local and goes when it ends.
  co_return (*secured)->remote_peer();
}

class TlsInterop : public ::testing::Test {
 protected:
  // A skip here returns at once and also keeps the test body from running, so nothing below asks
  // an absent peer for its id.
  void SetUp() override {
    if (!peer_.available()) {
      GTEST_SKIP() << "js peer not installed (scripts/setup)";
    }
    js_id_ = PeerId::from_text(peer_.peer_id()).value();
    for (const auto& text : peer_.addresses()) {
      // The peer id is taken off first so that the last component tells the transport: an address
      // ending in "/tcp/4001/ws" goes to `js_ws_`, one ending in "/tcp/4001" to `js_tcp_`.
      auto address = Multiaddr::from_text(text).value().without_peer_id();
      (address.components().back().protocol == MultiaddrProtocol::kWs ? js_ws_ : js_tcp_) = address;
    }
  }

  // Results travel through a future, which needs a value it can make empty.
  using Outcome = std::optional<Result<PeerId>>;

  // Blocks the test's thread until the coroutine has finished on the pool, and rethrows what it
  // threw. The strand keeps one task's handlers from running on both pool threads at once.
  template <class T>
  T run(Awaitable<T> task) {
    return asio::co_spawn(asio::make_strand(pool_.executor()), std::move(task), asio::use_future)
        .get();
  }

  // Declared before the transports, which take its executor, so it is also destroyed after them.
  runtime::ThreadPool pool_{2};
  TcpTransport tcp_{pool_.executor()};
  transport::WebSocketTransport ws_{pool_.executor()};
  TlsUpgrade upgrade_;
  Keypair identity_ = Keypair::generate();
  interop::JsPeer peer_{{"--security", "tls", "--ws"}};
  std::optional<PeerId> js_id_;
  Multiaddr js_tcp_;
  Multiaddr js_ws_;
};

TEST_F(TlsInterop, WeDialTheJsPeer) {
  for (auto [transport, address] : {std::pair<Transport*, Multiaddr>{&tcp_, js_tcp_},
                                    std::pair<Transport*, Multiaddr>{&ws_, js_ws_}}) {
    // The lambda is called on the spot and its closure lives only to the end of this statement.
    // That is long enough because `run` waits; a task left running would read dangling captures.
    // Each path returns a Result, so the outer optional is filled.
    const auto remote = *run([&]() -> Awaitable<Outcome> {
      auto raw = co_await transport->dial(address);
      if (!raw) co_return std::unexpected(raw.error());
      co_return co_await negotiate(upgrade_, identity_, std::move(*raw), Role::kInitiator, js_id_);
    }());
    ASSERT_TRUE(remote) << address.to_text() << ": " << remote.error().text;
    EXPECT_EQ(*remote, *js_id_) << address.to_text();
  }
}

TEST_F(TlsInterop, TheJsPeerDialsUs) {
  const auto own_id = PeerId::from_public_key(identity_.public_key());
  // Port 0 lets the system choose a free port, so the address to dial is known only from the
  // listener.
  for (auto [transport, listen] :
       {std::pair<Transport*, std::string>{&tcp_, "/ip4/127.0.0.1/tcp/0"},
        std::pair<Transport*, std::string>{&ws_, "/ip4/127.0.0.1/tcp/0/ws"}}) {
    auto listener = run([&]() -> Awaitable<std::unique_ptr<Listener>> {
      auto made = co_await transport->listen(Multiaddr::from_text(listen).value());
      // A failed listen becomes a null pointer, which the assertion below reports with the
      // address.
      co_return made ? std::move(*made) : nullptr;
    }());
    ASSERT_TRUE(listener) << listen;
    // Accepting starts before the js peer is told to dial, since `command` holds this thread until
    // the reply. The lambda itself is handed to `co_spawn`, which keeps the closure alive while
    // the task runs beyond this statement.
    auto accepted = asio::co_spawn(
        asio::make_strand(pool_.executor()),
        [&]() -> Awaitable<Outcome> {
          auto raw = co_await listener->accept();
          if (!raw) co_return std::unexpected(raw.error());
          co_return co_await negotiate(upgrade_, identity_, std::move(*raw), Role::kResponder,
                                       std::nullopt);
        },
        asio::use_future);
    const auto address = listener->addresses().at(0).to_text() + "/p2p/" + own_id.to_text();
    const std::string reply = peer_.command("dial " + address);
    const auto remote = *accepted.get();
    ASSERT_TRUE(remote) << address << ": " << remote.error().text;
    EXPECT_EQ(*remote, *js_id_) << address;
    // The js side's view is checked too: it must have found our id in the handshake, as we found
    // its id.
    EXPECT_EQ(interop::json_field(reply, "peer"), own_id.to_text()) << address << " -> " << reply;
    listener->close();
  }
}

}  // namespace
}  // namespace p2p::tls
