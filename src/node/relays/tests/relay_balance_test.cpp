/*
 * Runs fetch_relay_balance against an HTTP server on the loopback address and checks both the
 * request it sends and what it makes of the reply. Each server's handler returns a canned reply or
 * none, and the lookup is pointed at it through the server's port. Two failures are told apart: a
 * reply that came but is no success gives kFailedToGetBalance, while no reply at all gives
 * kFailedToConnect.
 */
#include "src/node/relays/relay_balance.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/http/testing/loopback_server.hpp"
#include "src/records/value_forms_json.hpp"

namespace node {
namespace {

using http::testing::CannedReply;
using http::testing::LoopbackServer;
using http::testing::ServedRequest;

constexpr std::chrono::milliseconds kLimit{2'000};

// The key bytes count up from 1, so no two neighbours are equal and every call gives the same
// address; the expected body below relies on that.
records::WalletAddress wallet() {
  records::WalletAddress address;
  for (std::size_t i = 0; i < address.key.size(); ++i) {
    address.key[i] = static_cast<std::uint8_t>(i + 1);
  }
  return address;
}

TEST(RelayBalance, ASuccessIsRescaledToTwelvePlacesFromTextOrNumber) {
  // Each text is spliced into the JSON as it stands: the first brings its own quotes and is a
  // string, the second is a bare number.
  for (std::string balance : {"\"12.5\"", "12.5"}) {
    LoopbackServer relay([&](const ServedRequest&) {
      return CannedReply{200, "{\"status\":\"success\",\"balance\":" + balance + "}"};
    });
    auto answer = fetch_relay_balance("127.0.0.1", wallet(), relay.port(), kLimit);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // One decimal place becomes twelve: the 5 is followed by eleven zeros.
    EXPECT_EQ(decimal::to_string(*answer), "12.500000000000");
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/balance");
    EXPECT_EQ(seen[0].body, "{\"wallet\":\"" + records::wallet_address_text(wallet()) +
                                "\",\"request\":\"utxo\"}");
  }
}

TEST(RelayBalance, AReplyThatIsNoSuccessFailsToGetTheBalance) {
  // The first entry differs from a success only in the capital S, so the status is compared with
  // case. The 404 and 500 entries carry a good body, so the HTTP status counts too.
  const std::vector<CannedReply> replies = {
      {200, "{\"status\":\"Success\",\"balance\":\"1\"}"},
      {200, "{\"status\":\"error\",\"balance\":\"1\"}"},
      {200, "not json"},
      {200, "{\"status\":\"success\"}"},
      {404, "{\"status\":\"success\",\"balance\":\"1\"}"},
      {500, "{\"status\":\"success\",\"balance\":\"1\"}"},
      // A good answer past the limit: a peer's reply is never held whole whatever its length.
      {200,
       "{\"status\":\"success\",\"balance\":\"1\"" + std::string(kBalanceBodyLimit, ' ') + "}"},
  };
  for (const auto& reply : replies) {
    LoopbackServer relay([&](const ServedRequest&) { return reply; });
    auto answer = fetch_relay_balance("127.0.0.1", wallet(), relay.port(), kLimit);
    ASSERT_FALSE(answer.has_value()) << reply.status << " " << reply.body.substr(0, 60);
    EXPECT_EQ(answer.error(), kFailedToGetBalance)
        << reply.status << " " << reply.body.substr(0, 60);
  }
}

TEST(RelayBalance, NoReplyFailsToConnectAndASilentRelayIsBoundedByTheTimeLimit) {
  std::uint16_t closed = 0;
  {
    // The server is gone when this scope ends, which leaves a port number where nothing listens.
    LoopbackServer gone([](const ServedRequest&) { return CannedReply{}; });
    closed = gone.port();
  }
  EXPECT_EQ(fetch_relay_balance("127.0.0.1", wallet(), closed, kLimit).error(), kFailedToConnect);
  EXPECT_EQ(fetch_relay_balance("", wallet(), closed, kLimit).error(), kFailedToConnect);

  // An empty optional means the request is taken but never answered, so only the time limit ends
  // the call.
  LoopbackServer silent([](const ServedRequest&) { return std::optional<CannedReply>(); });
  auto answer =
      fetch_relay_balance("127.0.0.1", wallet(), silent.port(), std::chrono::milliseconds(300));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kFailedToConnect);
}

}  // namespace
}  // namespace node
