#include <gtest/gtest.h>

#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "tests/interop/js_peer.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;
using interop::json_field;

class JsInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!js.available()) {
      GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
    }
    our_address = listen_on_loopback(pool, *host);
    js_address = *Multiaddr::from_text(js.address());
  }
  void TearDown() override { run_blocking(pool, host->stop()); }

  std::string ok_reply(const std::string& command) {
    const std::string reply = js.command(command);
    EXPECT_EQ(json_field(reply, "ok"), "true") << command << " -> " << reply;
    return reply;
  }

  runtime::ThreadPool pool{3};
  std::unique_ptr<Host> host = make_host(pool);
  interop::JsPeer js;
  Multiaddr our_address;
  Multiaddr js_address;
};

TEST_F(JsInterop, WeDialTheJsPeerAndPingIt) {
  auto peer = run_blocking(pool, host->connect(js_address));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;
  EXPECT_EQ(peer->to_text(), js.peer_id());
  auto ping = next_event_of<BehaviourEvent>(pool, *host);
  ASSERT_TRUE(ping.has_value());
  const auto* outcome = ping::HostBehaviour::event_of(*ping);
  ASSERT_NE(outcome, nullptr);
  EXPECT_TRUE(outcome->round_trip.has_value()) << outcome->round_trip.error().text;
}

TEST_F(JsInterop, JsPeerDialsUsAndPingsUs) {
  ok_reply("dial " + our_address.to_text());
  auto established = next_event_of<ConnectionEstablished>(pool, *host);
  ASSERT_TRUE(established.has_value());
  EXPECT_EQ(established->peer.to_text(), js.peer_id());
  EXPECT_EQ(established->role, Role::kResponder);
  const std::string reply = ok_reply("ping " + our_address.to_text());
  EXPECT_FALSE(json_field(reply, "rtt").empty());
}

TEST_F(JsInterop, IdentifyIsRefusedWithoutBreakingTheConnection) {
  ok_reply("dial " + our_address.to_text());
  const std::string refused = js.command("open " + our_address.to_text() + " /ipfs/id/1.0.0");
  EXPECT_EQ(json_field(refused, "ok"), "false") << refused;
  ok_reply("ping " + our_address.to_text());
  EXPECT_EQ(json_field(ok_reply("connections"), "count"), "1");
}

TEST_F(JsInterop, LargeAndConcurrentTransfersBothWays) {
  auto echo = serve_echo(pool, *host);
  ok_reply("echo " + our_address.to_text() + " 1500000 1");
  ok_reply("echo " + our_address.to_text() + " 65536 16");

  auto peer = run_blocking(pool, host->connect(js_address));
  ASSERT_TRUE(peer.has_value()) << peer.error().text;
  auto large = pattern(1'500'000, 3);
  auto back = run_blocking(pool, echo_through(*host, *peer, large));
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_TRUE(*back == large);
  std::vector<std::future<Result<std::vector<std::uint8_t>>>> results;
  for (int i = 0; i < 16; ++i) {
    results.push_back(boost::asio::co_spawn(
        boost::asio::make_strand(pool.executor()),
        echo_through(*host, *peer, pattern(65'536, static_cast<std::uint8_t>(i))),
        boost::asio::use_future));
  }
  for (int i = 0; i < 16; ++i) {
    auto got = results[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_TRUE(*got == pattern(65'536, static_cast<std::uint8_t>(i))) << "stream " << i;
  }
  echo.abort();
}

TEST_F(JsInterop, WrongExpectedPeerIdFailsTheDial) {
  const PeerId other = PeerId::from_public_key(Keypair::generate().public_key());
  auto wrong = js_address.without_peer_id().with({MultiaddrProtocol::kP2p, other});
  auto dialled = run_blocking(pool, host->connect(wrong));
  ASSERT_FALSE(dialled.has_value());
  EXPECT_EQ(dialled.error().kind, ErrorKind::kSecurity);
  EXPECT_NE(dialled.error().text.find("expected"), std::string::npos) << dialled.error().text;
}

}  // namespace
}  // namespace p2p
