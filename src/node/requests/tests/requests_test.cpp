// The request branch, called as the loop calls it: a SyncMessage request registers the validator
// it announces only when a relay the node holds sent it.

#include "src/node/requests/requests.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/tests/run_blocking.hpp"
#include "src/node/loop/testing/loop_test.hpp"
#include "src/records/message_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/store/relays.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"

namespace node {
namespace {

using records::testing::random_peer_id;

class InboundRequests : public testing::LoopTest {
 protected:
  InboundRequests() : LoopTest("mvtest_requests_") {}

  // `requester` (its peer id's bytes) asks the node to register a fresh validator; whether the
  // node registered it. The branch goes on to the next input either way.
  bool registers_from(p2p::request_response::PeerKey requester) {
    const records::PeerId announced = random_peer_id();
    records::WalletAddress wallet{wallet::generate_keypair().public_key};
    const records::NodeRequest request{records::VSync{announced, "hello", wallet, std::nullopt,
                                                      "127.0.0.9", "2026-12-16T22:00:00+00:00"}};
    const p2p::request_response::InboundRequest inbound{
        std::move(requester), 1, records::encode_node_request(request), {{}, 1}};
    EXPECT_EQ(runtime::testing::run_blocking(pool_, on_inbound_request(*state_, inbound)),
              Flow::kNext);
    auto held = store::holds_validator(*db_, announced);
    EXPECT_TRUE(held.has_value());
    return held && *held;
  }
};

TEST_F(InboundRequests, OnlyARelayTheNodeHoldsRegistersOtherValidators) {
  const records::PeerId current = random_peer_id();
  const records::PeerId connected = random_peer_id();
  const records::PeerId listed = random_peer_id();
  state_->current_relay = records::Relay{current, "current-wallet", "/ip4/127.0.0.2/tcp/4001"};
  ASSERT_TRUE(store::insert_relay(*db_, store::RelayList::kInUse,
                                  {connected, "connected-wallet", "/ip4/127.0.0.3/tcp/4001"}));
  ASSERT_TRUE(store::insert_relay(
      *db_, store::RelayList::kKnown,
      {std::nullopt, "listed-wallet", "/ip4/127.0.0.4/tcp/4001/p2p/" + listed.to_text()}));
  struct Case {
    const char* name;
    p2p::request_response::PeerKey requester;
    bool registers;
  };
  const Case cases[] = {
      {"the current relay", current.bytes(), true},
      {"a relay of \"relay\", by its peer id", connected.bytes(), true},
      {"a relay of \"relays\", by its address", listed.bytes(), true},
      {"an ordinary peer", random_peer_id().bytes(), false},
      {"bytes that are no peer id", {1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registers_from(c.requester), c.registers) << c.name;
  }
  // Only the three registrations reported a joining validator.
  EXPECT_EQ(sink_->values_of("status").size(), 3u);
}

}  // namespace
}  // namespace node
