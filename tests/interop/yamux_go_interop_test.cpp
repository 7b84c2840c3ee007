// Noise and Yamux against go-libp2p (the node of bench/p2p/go, which `scripts/go-tools --bench`
// builds; skipped where it is not built) over TCP on loopback. go-yamux carries a reset's error
// code in the length of the reset frame: a reset with any code ends its stream, and the
// connection goes on.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/transport/upgrader.hpp"
#include "platform/p2p/yamux/yamux_upgrade.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "tests/interop/js_peer.hpp"
#include "tests/interop/yamux_interop_stack.hpp"

namespace p2p::yamux {
namespace {

using testing::kEcho;
const std::string kReset = "/test/reset/1.0.0";  // resets with the code of its first 4 bytes

using testing::Stack;

Awaitable<Result<std::unique_ptr<ByteStream>>> open(Muxer& muxer, const std::string& protocol) {
  auto stream = co_await muxer.open_stream();
  if (!stream) {
    co_return std::unexpected(stream.error());
  }
  const std::vector<std::string> protocols{protocol};
  auto selected = co_await multistream::select_outbound(**stream, protocols);
  if (!selected) {
    co_return std::unexpected(selected.error());
  }
  co_return std::move(*stream);
}

// What became of a stream the go node reset with `code`: "reset", or what went wrong.
Awaitable<std::string> reset_by_go(Muxer& muxer, std::uint32_t code) {
  auto stream = co_await open(muxer, kReset);
  if (!stream) {
    co_return "open: " + stream.error().text;
  }
  const Bytes code_bytes{static_cast<std::uint8_t>(code >> 24),
                         static_cast<std::uint8_t>(code >> 16),
                         static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  if (!co_await (*stream)->write_all(code_bytes)) {
    co_return "write failed";
  }
  Bytes buffer(16);
  auto got = co_await (*stream)->read_some(buffer);
  if (got) {
    co_return "read " + std::to_string(*got) + " bytes";
  }
  co_return got.error().kind == ErrorKind::kReset ? "reset" : "read: " + got.error().text;
}

// One echoed round on a new stream of the same connection: "echoed", or what went wrong.
Awaitable<std::string> echo_once(Muxer& muxer) {
  auto stream = co_await open(muxer, kEcho);
  if (!stream) {
    co_return "open: " + stream.error().text;
  }
  const Bytes sent{'a', 'f', 't', 'e', 'r'};
  if (!co_await (*stream)->write_all(sent) || !co_await (*stream)->close()) {
    co_return "write failed";
  }
  Bytes echoed;
  Bytes buffer(64);
  for (;;) {
    auto got = co_await (*stream)->read_some(buffer);
    if (!got) {
      co_return "read: " + got.error().text;
    }
    if (*got == 0) {
      break;
    }
    echoed.insert(echoed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  co_return echoed == sent ? "echoed" : "echo differs";
}

struct Outcome {
  std::string reset;
  std::string after;
};

Awaitable<std::vector<Outcome>> resets_then_echoes(Stack& stack, Multiaddr address, PeerId peer,
                                                   std::vector<std::uint32_t> codes) {
  TcpTransport tcp(co_await boost::asio::this_coro::executor);
  auto raw = co_await tcp.dial(address);
  if (!raw) {
    co_return std::vector<Outcome>{{"dial: " + raw.error().text, ""}};
  }
  auto upgraded =
      co_await upgrade_connection(stack.upgrade, std::move(*raw), p2p::Role::kInitiator, peer);
  if (!upgraded) {
    co_return std::vector<Outcome>{{"upgrade: " + upgraded.error().text, ""}};
  }
  std::vector<Outcome> outcomes;
  for (const std::uint32_t code : codes) {
    Outcome outcome;
    outcome.reset = co_await reset_by_go(*upgraded->muxer, code);
    outcome.after = co_await echo_once(*upgraded->muxer);
    outcomes.push_back(std::move(outcome));
  }
  (void)co_await upgraded->muxer->close();
  co_return outcomes;
}

TEST(GoInterop, AResetWithAnyErrorCodeEndsOnlyItsStream) {
  interop::JsPeer go(interop::JsPeer::Program{{MV_GO_NODE}, "."});
  if (!go.available()) {
    GTEST_SKIP() << "go-libp2p node not built (scripts/go-tools --bench)";
  }
  const auto address = Multiaddr::from_text(go.address());
  const auto peer = PeerId::from_text(go.peer_id());
  ASSERT_TRUE(address && peer) << go.address();
  const std::vector<std::uint32_t> codes{0, 0x1001, 0xffffffff};
  Stack stack;
  runtime::ThreadPool pool(2);
  const auto outcomes =
      boost::asio::co_spawn(pool.executor(), resets_then_echoes(stack, *address, *peer, codes),
                            boost::asio::use_future)
          .get();
  ASSERT_EQ(outcomes.size(), codes.size()) << outcomes.front().reset;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "error code " << codes[i]);
    EXPECT_EQ(outcomes[i].reset, "reset");
    EXPECT_EQ(outcomes[i].after, "echoed");  // on the same connection
  }
}

}  // namespace
}  // namespace p2p::yamux
