/*
 * Runs the negotiation over in-memory connection pairs, with the real dialer and listener against
 * each other or with one side replaced by scripted bytes. Where both sides are live, the listener
 * is spawned on a thread pool and the dialer is driven by run_blocking, so that each can wait for
 * the other. Closing a stream is how a test releases a side that is still waiting for input, and
 * the listener's future is collected before its connection goes away.
 */
#include "platform/p2p/multistream/negotiate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "platform/p2p/core/testing/memory_connection.hpp"
#include "platform/p2p/multistream/errors.hpp"
#include "platform/p2p/multistream/message.hpp"
#include "platform/runtime/tests/run_blocking.hpp"

namespace p2p::multistream {
namespace {

using runtime::testing::run_blocking;

// What each side returned, kept separately because a refusal gives the two sides different errors.
struct Outcome {
  Result<std::string> dialer;
  Result<std::string> listener;
};

// Runs both sides at once over an in-memory pair.
Outcome negotiate(std::vector<std::string> offered, std::vector<std::string> supported) {
  runtime::ThreadPool pool(2);
  auto [a, b] = make_memory_connection_pair();
  // Captures nothing and takes the ids by value, so the coroutine frame owns the list while the
  // coroutine runs. Only the stream is held by reference.
  auto listener_side = [](ByteStream& s,
                          std::vector<std::string> ids) -> Awaitable<Result<std::string>> {
    auto chosen = co_await select_inbound(s, ids);
    if (!chosen) {
      // After a failure the dialer may still be waiting for an answer; the close ends that wait.
      co_await s.close();
    }
    co_return chosen;
  };
  // The listener has to be started before run_blocking, which holds this thread until the dialer
  // is done.
  auto future =
      boost::asio::co_spawn(pool.executor(), listener_side(*b, supported), boost::asio::use_future);
  auto dialer = run_blocking(
      pool, [](ByteStream& s, std::vector<std::string> ids) -> Awaitable<Result<std::string>> {
        auto chosen = co_await select_outbound(s, ids);
        // Closes on success and failure alike. A listener that has refused everything is waiting
        // for another proposal and would otherwise not finish.
        co_await s.close();
        co_return chosen;
      }(*a, offered));
  // get() waits for the listener while the pool and both connection ends still exist, since the
  // locals are destroyed only after the return value is built.
  return {dialer, future.get()};
}

TEST(Negotiate, DialerAndListenerAgree) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    std::vector<std::string> supported;
    std::string chosen;
  };
  // The second entry makes the dialer send a further proposal after "na"; the third puts the match
  // behind another id in the listener's list.
  const Case cases[] = {
      {"first offer", {"/noise"}, {"/noise"}, "/noise"},
      {"second offer after na", {"/tls/1.0.0", "/noise"}, {"/noise"}, "/noise"},
      {"listener's order does not matter",
       {"/yamux/1.0.0"},
       {"/mplex/6.7.0", "/yamux/1.0.0"},
       "/yamux/1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = negotiate(c.offered, c.supported);
    // Both outcomes are asserted before they are dereferenced below.
    ASSERT_TRUE(outcome.dialer.has_value()) << outcome.dialer.error().text;
    ASSERT_TRUE(outcome.listener.has_value()) << outcome.listener.error().text;
    EXPECT_EQ(*outcome.dialer, c.chosen);
    EXPECT_EQ(*outcome.listener, c.chosen);
  }
}

TEST(Negotiate, EveryOfferRefusedFailsTheDialerCleanly) {
  auto outcome = negotiate({"/ipfs/id/1.0.0", "/ipfs/id/push/1.0.0"}, {"/ipfs/ping/1.0.0"});
  ASSERT_FALSE(outcome.dialer.has_value());
  EXPECT_EQ(outcome.dialer.error().kind, ErrorKind::kUnsupported);
  EXPECT_EQ(outcome.dialer.error().text, multistream_errors::kRefused);
  // The listener answered "na" twice and then saw the stream end.
  ASSERT_FALSE(outcome.listener.has_value());
  // kClosed, not kProtocol: the stream ended between messages, so the listener passes on the
  // stream's own error.
  EXPECT_EQ(outcome.listener.error().kind, ErrorKind::kClosed);
}

// Bytes a peer sends after the negotiation (an optimistic dialer) stay on the stream.
TEST(Negotiate, ListenerReadsNothingPastTheNegotiation) {
  runtime::ThreadPool pool(2);
  auto [a, b] = make_memory_connection_pair();
  // The script is what a dialer would send, header and proposal, with four bytes of application
  // data directly behind them.
  auto script = encode_message(kProtocolHeader);
  auto proposal = encode_message("/ipfs/ping/1.0.0");
  script.insert(script.end(), proposal.begin(), proposal.end());
  script.insert(script.end(), {'d', 'a', 't', 'a'});
  auto result = run_blocking(pool,
                             [](ByteStream& dialer, ByteStream& listener,
                                std::vector<std::uint8_t> bytes) -> Awaitable<Result<std::string>> {
                               // The whole script is written before the listener starts in this
                               // same coroutine, so the write must finish without a reader.
                               co_await dialer.write_all(bytes);
                               std::vector<std::string> supported{"/ipfs/ping/1.0.0"};
                               auto chosen = co_await select_inbound(listener, supported);
                               std::array<std::uint8_t, 4> rest{};
                               // Had select_inbound read ahead, some of these four bytes would be
                               // gone and the read would fail or give other text.
                               auto read = co_await read_exact(listener, rest);
                               EXPECT_TRUE(read.has_value());
                               EXPECT_EQ(std::string(rest.begin(), rest.end()), "data");
                               co_return chosen;
                             }(*a, *b, script));
  // value_or turns a failed negotiation into a plain mismatch instead of dereferencing an error.
  EXPECT_EQ(result.value_or(""), "/ipfs/ping/1.0.0");
}

// The lazy dialer's opening and first bytes go out in one write; the listener picks the protocol
// and finds the bytes behind it, and the dialer reads the answer ahead of the reply. A refusal
// reaches the dialer as select_outbound's.
TEST(Negotiate, LazyDialerSendsItsDataWithTheProposal) {
  struct Case {
    const char* name;
    std::vector<std::string> supported;
    std::optional<std::string_view> failure;  // the lazy dialer's, on reading the answer
  };
  const Case cases[] = {
      {"accepted", {"/vx/17.0"}, std::nullopt},
      {"refused", {"/ipfs/ping/1.0.0"}, multistream_errors::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ThreadPool pool(2);
    auto [a, b] = make_memory_connection_pair();
    // On acceptance the listener goes straight on to the request, which was already sent behind
    // the proposal, and answers it on the same stream.
    auto listener_side = [](ByteStream& s,
                            std::vector<std::string> ids) -> Awaitable<Result<std::string>> {
      auto chosen = co_await select_inbound(s, ids);
      if (chosen) {
        // Exactly the length of "request"; a different size would leave bytes over or wait for
        // more.
        std::array<std::uint8_t, 7> request{};
        const auto read = co_await read_exact(s, request);
        EXPECT_TRUE(read.has_value());
        EXPECT_EQ(std::string(request.begin(), request.end()), "request");
        const std::vector<std::uint8_t> reply{'r', 'e', 'p', 'l', 'y'};
        co_await s.write_all(reply);
      }
      co_await s.close();
      co_return chosen;
    };
    auto listener = boost::asio::co_spawn(pool.executor(), listener_side(*b, c.supported),
                                          boost::asio::use_future);
    auto answered = run_blocking(pool, [](ByteStream& s) -> Awaitable<Result<std::string>> {
      auto opening = outbound_opening("/vx/17.0");
      const std::string_view request = "request";
      // Appended by hand here; the second argument of outbound_opening would put the same bytes in
      // the same place.
      opening.insert(opening.end(), request.begin(), request.end());
      if (auto sent = co_await s.write_all(opening); !sent) {
        co_return std::unexpected(sent.error());
      }
      // The listener's header and answer come ahead of the reply, so reading the reply first would
      // return negotiation bytes.
      if (auto answer = co_await read_answer(s, "/vx/17.0"); !answer) {
        // The 'r' of "request" is 0x72, which the listener takes as a length of 114. Only six
        // bytes follow, so without this close it would keep waiting and listener.get() below would
        // block.
        co_await s.close();  // the listener read the request as a proposal and waits for more
        co_return std::unexpected(answer.error());
      }
      std::array<std::uint8_t, 5> reply{};
      if (auto read = co_await read_exact(s, reply); !read) {
        co_return std::unexpected(read.error());
      }
      co_return std::string(reply.begin(), reply.end());
    }(*a));
    // Collected before the assertions, because a failing ASSERT returns at once and would destroy
    // the connection under a running listener.
    const auto chosen = listener.get();
    if (c.failure) {
      ASSERT_FALSE(answered.has_value());
      EXPECT_EQ(answered.error().kind, ErrorKind::kUnsupported);
      EXPECT_EQ(answered.error().text, *c.failure);
      // The listener fails as well, since its read of the supposed second proposal is cut off.
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(answered.has_value()) << answered.error().text;
      EXPECT_EQ(*answered, "reply");
      EXPECT_EQ(chosen.value_or(""), "/vx/17.0");
    }
  }
}

TEST(Negotiate, BrokenExchangesFailWithAClearError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> peer_sends;
    std::string_view error;
  };
  // Takes the first part by value and extends that copy, so the shared header stays intact for
  // other cases.
  auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto header = encode_message(kProtocolHeader);
  // The garbage entry announces 5 bytes and has them, but the last is '/' and not a newline. The
  // last entry announces 16 bytes and delivers two before the stream closes.
  const Case cases[] = {
      {"another header", encode_message("/multistream/2.0.0"), multistream_errors::kWrongHeader},
      {"garbage", {0x05, 'G', 'E', 'T', ' ', '/'}, multistream_errors::kNoNewline},
      {"answer names another protocol", join(header, encode_message("/tls/1.0.0")),
       multistream_errors::kUnexpectedAnswer},
      {"stream ends mid-message", {0x10, '/', 'm'}, kUnexpectedEndOfStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ThreadPool pool(2);
    auto [a, b] = make_memory_connection_pair();
    auto result =
        run_blocking(pool,
                     [](ByteStream& dialer, ByteStream& peer,
                        std::vector<std::uint8_t> bytes) -> Awaitable<Result<std::string>> {
                       co_await peer.write_all(bytes);
                       // Everything the peer will say is written and the stream closed before the
                       // dialer starts. The dialer therefore meets either the scripted bytes or
                       // the end of the stream, and cannot wait forever.
                       co_await peer.close();
                       std::vector<std::string> offered{"/noise"};
                       co_return co_await select_outbound(dialer, offered);
                     }(*a, *b, c.peer_sends));
    ASSERT_FALSE(result.has_value());
    // Compares only the beginning, because an error can carry detail after its fixed text, such as
    // the unexpected answer.
    EXPECT_TRUE(result.error().text.starts_with(c.error)) << result.error().text;
  }
}

}  // namespace
}  // namespace p2p::multistream
