// Sending coins against a stand-in for the makers' web service: what is posted, and what every
// kind of answer, refusal and failure replies.
#include "src/wallet/send.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/crypto/ed25519.hpp"
#include "platform/crypto/ss58.hpp"
#include "platform/http/errors.hpp"
#include "platform/http/testing/loopback_server.hpp"
#include "src/records/chain_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace wallet {
namespace {

using http::testing::CannedReply;
using http::testing::LoopbackServer;

constexpr std::chrono::milliseconds kTimeout{10'000};

// Each test gets a new sender, a recipient address and a local server that replies with whatever
// answer_ holds when the request arrives. A test picks the reply by assigning answer_ before it
// sends.
class SendCoins : public ::testing::Test {
 protected:
  SendCoins()
      : sender_(generate_keypair()),
        recipient_(wallet_address(generate_keypair().public_key)),
        service_([this](const http::testing::ServedRequest&) { return answer_; }) {}

  // Phrase and sender address come from the same pair, so tests through this helper vary just the
  // recipient and the amount.
  records::TransactionResult send(std::string to, std::string value) {
    const std::string from = wallet_address(sender_.public_key);
    return send_coins(service_.base_url(), {sender_.phrase, from, to, value}, kTimeout);
  }

  // The one transaction posted, read back with the node's own reader.
  records::Transaction posted() {
    // Expects exactly one request since the fixture was built, so it has to be called before a
    // test sends again. ASSERT cannot be used in a function that returns a value, hence the
    // separate check for an empty list before requests[0].
    const auto requests = service_.requests();
    EXPECT_EQ(requests.size(), 1U);
    if (requests.empty()) return {};
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/jrpc/trx");
    EXPECT_EQ(requests[0].content_type, "application/json");
    auto read = records::decode_transaction(requests[0].body);
    EXPECT_TRUE(read.has_value()) << requests[0].body;
    // An unreadable body has been reported by now; the blank transaction lets the caller's checks
    // run on instead of reading a missing value.
    return read.value_or(records::Transaction{});
  }

  GeneratedPair sender_;
  std::string recipient_;
  std::optional<CannedReply> answer_ =
      CannedReply(200, R"({"hash":"h","status":"success","description":"queued"})");
  // Declared last on purpose of order: members are built in declaration order and destroyed in
  // reverse, so answer_, which the handler reads through this, exists before the server and
  // outlives it.
  LoopbackServer service_;
};

TEST_F(SendCoins, PostsASignedTransactionWithTheFeeAndAnswersSuccess) {
  // The white space around the recipient must be gone from the posted address, which the search
  // for "to" in the body confirms.
  const auto result = send(" \n" + recipient_ + "\t ", "10");
  EXPECT_EQ(result.status, "success");
  EXPECT_EQ(result.description, "Transaction sent successfully");

  const auto body = service_.requests().at(0).body;
  const records::Transaction sent = posted();
  // Searches the raw body to pin the written form: twelve places, and value, fee and salt in that
  // order. The fee is one hundredth, 10 / 100 = 0.1.
  EXPECT_NE(body.find(R"("value":"10.000000000000","fee":"0.100000000000","salt":)"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("to":")" + recipient_ + R"(")"), std::string::npos) << body;
  EXPECT_EQ(sent.date, "");
  // The hash is worked out again by the node's own function from the data as read back.
  EXPECT_EQ(sent.hash, records::transaction_hash(sent.data));
  EXPECT_GE(sent.data.salt, 0);
  EXPECT_LT(sent.data.salt, kSaltLimit);
  EXPECT_EQ(sent.sign.key.key, sender_.public_key);
  EXPECT_EQ(sent.data.from, wallet_address(sender_.public_key));
  // The signature covers the hash text, not the data's JSON.
  EXPECT_TRUE(crypto::ed25519_verify(sender_.public_key, crypto::bytes_of(sent.hash),
                                     sent.sign.signatgure.bytes));
  // The phrase signs locally and must not appear in what is posted.
  EXPECT_EQ(body.find(sender_.phrase), std::string::npos);
}

TEST_F(SendCoins, AmountsAreCutToTwelvePlacesBeforeTheFeeIsTaken) {
  struct Case {
    std::string value, posted_value, posted_fee;
  };
  // Digits past the twelfth place are cut, not rounded: 2.0000000000019 becomes 2.000000000001.
  // The fee is a hundredth of the cut amount and is cut again, so 0.000000000199 gives
  // 0.00000000000199 and then 0.000000000001. It keeps the amount's sign.
  const std::vector<Case> cases = {
      {"1.5", "1.500000000000", "0.015000000000"},
      {"0.000000000199", "0.000000000199", "0.000000000001"},
      {"2.0000000000019", "2.000000000001", "0.020000000000"},
      {"0", "0.000000000000", "0.000000000000"},
      {"-3", "-3.000000000000", "-0.030000000000"},
  };
  const std::string from = wallet_address(sender_.public_key);
  for (const auto& c : cases) {
    // Builds without posting, so the server plays no part here.
    auto built = build_submission({sender_.phrase, from, recipient_, c.value});
    ASSERT_TRUE(built.has_value()) << c.value;
    EXPECT_EQ(decimal::to_string(built->data.value), c.posted_value) << c.value;
    EXPECT_EQ(decimal::to_string(built->data.fee), c.posted_fee) << c.value;
  }
}

TEST_F(SendCoins, TwoSubmissionsOfTheSameOrderDiffer) {
  const std::string from = wallet_address(sender_.public_key);
  const Order order{sender_.phrase, from, recipient_, "1"};
  auto first = build_submission(order);
  auto second = build_submission(order);
  ASSERT_TRUE(first && second);
  // One salt in ten million repeats; the hashes then differ only if the salts do.
  if (first->data.salt != second->data.salt) {
    // The salt is part of the hashed data and the signature covers the hash, so a new salt changes
    // both.
    EXPECT_NE(first->hash, second->hash);
    EXPECT_NE(first->sign.signatgure.bytes, second->sign.signatgure.bytes);
  }
}

// A repeated transfer whose salt meets a hash already stored or pending draws another salt
// before anything is posted; the one posted is told as taken, and so known to the next.
TEST_F(SendCoins, ASaltThatMeetsAKnownHashIsDrawnAgain) {
  const std::string from = wallet_address(sender_.public_key);
  const Order order{sender_.phrase, from, recipient_, "1"};
  // Once the hash for salt 7 is known, a send meets it three times and settles on 42, the fourth
  // draw. The index wraps round, so further draws start over instead of running off the end.
  const std::vector<std::int32_t> drawn = {7, 7, 7, 42};
  std::size_t next = 0;
  std::vector<std::string> known;
  std::vector<std::string> taken;
  // The callbacks hold references, so changing known or next between calls steers the next build
  // even though fresh itself is const.
  const Freshness fresh{
      .known = [&](std::string_view hash) { return std::ranges::count(known, hash) > 0; },
      .salts = [&] { return drawn.at(next++ % drawn.size()); },
      .taken = [&](std::string_view hash) { taken.emplace_back(hash); }};
  known.push_back(build_submission(order, fresh)->hash);  // salt 7, known from here on
  next = 0;
  const auto result = send_coins(service_.base_url(), order, kTimeout, fresh);
  EXPECT_EQ(result.status, "success");
  // Read back before the second send below, because posted() accepts a single request.
  const records::Transaction sent = posted();
  EXPECT_EQ(sent.data.salt, 42);
  EXPECT_EQ(next, 4u) << "one draw for each salt that met a known hash, one more";
  EXPECT_EQ(taken, std::vector<std::string>{sent.hash});

  // Told nothing is known, the first draw stands; a refused transaction is not taken.
  answer_ = CannedReply(200, R"({"hash":"h","status":"error","description":"refused"})");
  // Rewinding the draws and forgetting the known hash makes salt 7 acceptable again.
  next = 0;
  known.clear();
  EXPECT_EQ(build_submission(order, fresh)->data.salt, 7);
  // This send takes the second draw, 7 again, and is posted but refused, so taken still holds the
  // one hash from before.
  EXPECT_EQ(send_coins(service_.base_url(), order, kTimeout, fresh).status, "error");
  EXPECT_EQ(taken.size(), 1u);
}

TEST_F(SendCoins, ARecipientInAnotherListedVersionIsPostedAsVersion42) {
  const auto key = parse_wallet_address(recipient_).value();
  const std::string polkadot = crypto::ss58_encode(key, 0);
  // Makes sure that the same key under version 0 really reads differently; otherwise the send
  // would prove nothing about conversion.
  ASSERT_NE(polkadot, recipient_);
  EXPECT_EQ(send(polkadot, "1").status, "success");
  // Compares the key and not the text, since the posted address is written anew.
  EXPECT_EQ(posted().data.to.key, key);
}

TEST_F(SendCoins, BadInputIsAnsweredAndNothingIsSent) {
  const auto key = parse_wallet_address(recipient_).value();
  std::string bad_checksum = recipient_;
  bad_checksum.back() = bad_checksum.back() == 'a' ? 'b' : 'a';
  struct Case {
    std::string phrase, from, to, value, description;
  };
  const std::string from = wallet_address(sender_.public_key);
  // "0OIl" consists of the characters base58 leaves out. The addresses under 46 and 47 carry the
  // intact key, so it is the version that gets them refused. A bad phrase reads "Invalid seed
  // phrase" here, not the text that key derivation gives.
  const std::vector<Case> cases = {
      {sender_.phrase, from, "", "1", "Invalid recipient address format"},
      {sender_.phrase, from, "0OIl", "1", "Invalid recipient address format"},
      {sender_.phrase, from, bad_checksum, "1", "Invalid recipient address format"},
      {sender_.phrase, from, crypto::ss58_encode(key, 46), "1", "Invalid recipient address format"},
      {sender_.phrase, from, crypto::ss58_encode(key, 47), "1", "Invalid recipient address format"},
      // The recipient is read first: a bad amount or phrase does not hide a bad recipient.
      {"nonsense", from, "", "x", "Invalid recipient address format"},
      {sender_.phrase, from, recipient_, "ten", "Invalid amount"},
      {sender_.phrase, from, recipient_, "", "Invalid amount"},
      {sender_.phrase, from, recipient_, "1e3", "Invalid amount"},
      {"not a phrase at all", from, recipient_, "1", "Invalid seed phrase"},
      {sender_.phrase, "nobody", recipient_, "1", "Invalid sender address format"},
  };
  for (const auto& c : cases) {
    const auto result =
        send_coins(service_.base_url(), {c.phrase, c.from, c.to, c.value}, kTimeout);
    EXPECT_EQ(result.status, "error") << c.to << " " << c.value;
    EXPECT_EQ(result.description, c.description) << c.to << " " << c.value;
  }
  // Checked after all the cases: each refusal has to come before anything is posted.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(SendCoins, TheServicesAnswerDecides) {
  struct Case {
    CannedReply answer;
    std::string status, description;
  };
  // The body decides, not the HTTP code: a 500 that says "success" counts as sent. The status must
  // match in exact case, success replaces the service's description with a fixed text, and an
  // error passes it on. The oversized answer pads with spaces before its closing brace, so it
  // would be valid JSON and its length alone is the trouble.
  const std::vector<Case> cases = {
      {CannedReply(200, R"({"hash":"","status":"success","description":"anything"})"), "success",
       "Transaction sent successfully"},
      {CannedReply(200, R"({"hash":"","status":"Success","description":"case"})"), "error", "case"},
      {CannedReply(200, R"({"hash":"","status":"error","description":"Insufficient balance"})"),
       "error", "Insufficient balance"},
      {CannedReply(500, R"({"hash":"","status":"success","description":"x"})"), "success",
       "Transaction sent successfully"},
      {CannedReply(200, "<html>busy</html>", "text/html"), "error",
       "Invalid response from the service"},
      {CannedReply(200, R"({"status":"success"})"), "error", "Invalid response from the service"},
      // Past the limit the answer is not held, so not read either.
      {CannedReply(200, R"({"hash":"","status":"success","description":"x")" +
                            std::string(kAnswerBodyLimit, ' ') + "}"),
       "error",
       std::string(http::errors::kBodyTooLarge) + std::to_string(kAnswerBodyLimit) + " bytes"},
  };
  for (const auto& c : cases) {
    answer_ = c.answer;
    const auto result = send(recipient_, "1");
    // Cutting to 80 characters keeps the oversized answer from flooding a failure message.
    EXPECT_EQ(result.status, c.status) << c.answer.body.substr(0, 80);
    EXPECT_EQ(result.description, c.description) << c.answer.body.substr(0, 80);
  }
}

TEST_F(SendCoins, AFailedRequestAnswersTheClientsText) {
  const std::string from = wallet_address(sender_.public_key);
  // A port that was just free: nothing listens there.
  std::string closed;
  {
    // The inner block ends this server before the send, and its address is kept outside, so the
    // request goes to a port that no longer answers.
    LoopbackServer gone([](const http::testing::ServedRequest&) { return std::nullopt; });
    closed = gone.base_url();
  }
  const auto result = send_coins(closed, {sender_.phrase, from, recipient_, "1"}, kTimeout);
  EXPECT_EQ(result.status, "error");
  // Just the prefix is fixed, as the rest of the text may depend on how the connection failed.
  EXPECT_TRUE(result.description.starts_with("http: ")) << result.description;
}

TEST(TrimWhiteSpace, TakesUnicodeWhiteSpaceFromBothEndsOnly) {
  EXPECT_EQ(trim_white_space("  a b \n"), "a b");
  EXPECT_EQ(trim_white_space("\u00a0\u2003a\u3000"), "a");
  EXPECT_EQ(trim_white_space(" \t "), "");
  // A byte that is not UTF-8 counts as no white space and stays as it is, while the space after it
  // still goes.
  EXPECT_EQ(trim_white_space("a\xff "), "a\xff");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace wallet
