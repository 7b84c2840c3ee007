// Request-response on "/vx/17.0" between the node's host and a js-libp2p peer that writes and
// reads the CBOR envelope itself: {"req": text} one way, {"res": text} back, one stream each.

#include <gtest/gtest.h>

#include <future>

#include "tests/interop/js_peer.hpp"
#include "tests/interop/our_node.hpp"

namespace interop {
namespace {

namespace request_response = p2p::request_response;

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!js.available()) {
      GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
    }
    ASSERT_TRUE(node.connect(js.address()));
  }

  runtime::ThreadPool pool{3};
  OurNode node{pool};
  JsPeer js{{"--vx"}};
};

// A small request, and one of many Yamux windows' worth that both sides read to its end.
TEST_F(Exchange, OurRequestIsAnsweredByTheJsHandler) {
  const std::string large = R"({"Handshake":")" + std::string(700'000, 'h') + R"("})";
  for (const std::string& request : {std::string(R"({"Handshake":"handshake"})"), large}) {
    SCOPED_TRACE(request.size());
    const auto id = node.send_request(*p2p::PeerId::from_text(js.peer_id()), request);
    auto event = node.next_exchange_event();
    ASSERT_TRUE(event);
    const auto* response = std::get_if<request_response::Response>(&*event);
    ASSERT_NE(response, nullptr) << "event " << event->index();
    EXPECT_EQ(response->id, id);
    EXPECT_TRUE(response->response == request);  // the js handler answers with what it read
  }
}

TEST_F(Exchange, JsRequestIsAnsweredThroughOurReplyChannel) {
  const std::string request = R"({"Validator":")" + node.peer().to_text() + R"("})";
  auto reply = std::async(std::launch::async,
                          [&] { return js.command("request " + node.address() + " " + request); });
  auto event = node.next_exchange_event();
  ASSERT_TRUE(event);
  auto* inbound = std::get_if<request_response::InboundRequest>(&*event);
  ASSERT_NE(inbound, nullptr) << "event " << event->index();
  EXPECT_EQ(inbound->request, request);
  const std::string answer = R"({"status":"ok","validator":null})";
  EXPECT_TRUE(node.reply(inbound->channel, answer));

  const std::string replied = reply.get();
  EXPECT_EQ(json_field(replied, "ok"), "true") << replied;
  EXPECT_EQ(json_field(replied, "res"), answer);
  auto sent = node.next_exchange_event();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(std::holds_alternative<request_response::ResponseSent>(*sent));
}

// The node never answers the requests it receives: the js requester sees its stream reset, and
// our side reports the omission.
TEST_F(Exchange, JsRequestLeftUnansweredFailsOnTheJsSide) {
  auto reply = std::async(std::launch::async, [&] {
    return js.command("request " + node.address() + R"( {"Handshake":"handshake"})");
  });
  auto event = node.next_exchange_event();
  ASSERT_TRUE(event);
  auto* inbound = std::get_if<request_response::InboundRequest>(&*event);
  ASSERT_NE(inbound, nullptr) << "event " << event->index();
  node.drop(std::move(inbound->channel));
  event.reset();

  const std::string replied = reply.get();
  EXPECT_NE(json_field(replied, "error").find("reset"), std::string::npos) << replied;
  auto failed = node.next_exchange_event();
  ASSERT_TRUE(failed);
  const auto* failure = std::get_if<request_response::InboundFailure>(&*failed);
  ASSERT_NE(failure, nullptr) << "event " << failed->index();
  EXPECT_EQ(failure->kind, request_response::InboundFailureKind::kResponseOmission);
}

TEST(ExchangeWithoutTheProtocol, OurRequestFailsAsUnsupported) {
  JsPeer js;  // no "/vx/17.0" handler
  if (!js.available()) {
    GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
  }
  runtime::ThreadPool pool{3};
  OurNode node{pool};
  ASSERT_TRUE(node.connect(js.address()));
  const auto id = node.send_request(*p2p::PeerId::from_text(js.peer_id()), R"({"Handshake":"x"})");
  auto event = node.next_exchange_event();
  ASSERT_TRUE(event);
  const auto* failure = std::get_if<request_response::OutboundFailure>(&*event);
  ASSERT_NE(failure, nullptr) << "event " << event->index();
  EXPECT_EQ(failure->id, id);
  EXPECT_EQ(failure->kind, request_response::OutboundFailureKind::kUnsupportedProtocols);
}

}  // namespace
}  // namespace interop
