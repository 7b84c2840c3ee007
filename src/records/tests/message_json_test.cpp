// Gossip messages, requests, the reply trial and YesNo.
#include "src/records/message_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/records/tests/sample_records.hpp"

namespace records {
namespace {

using namespace records::testing;

// Owning copies of the string_view constants: the expected texts below are joined with operator+,
// which in C++23 takes a std::string and a literal but not a string_view.
const std::string kP1(kPeer1);
const std::string kP2(kPeer2);
const std::string kW1(kWallet1);

// Leaves `waiting` unset, so the matching text below shows how the writer treats an absent number:
// the key stays and holds null.
VSync own_announcement() {
  return VSync{peer(kPeer1), "", wallet1(), std::nullopt, "", ""};
}
// Shared by the gossip and the request table, since both message sets carry this record under the
// same SyncMessage tag. Change it together with own_announcement().
const std::string kOwnAnnouncement = R"({"peerid":")" + kP1 + R"(","msg":"","wallet":")" + kW1 +
                                     R"(","waiting":null,"ip":"","join_date":""})";

// One table drives both directions: the record must give this exact text, and the text must read
// back to an equal record. A key order changed in writer and reader alike would still pass the
// second check, but not the first.
TEST(MessageJson, GossipVariantsWriteTheirTaggedTextsAndReadBack) {
  struct Case {
    GossipMessage message;
    std::string text;
  };
  // In each row the inner braces build the GossipMessage around one alternative. RelaySync holds
  // "any text" as its wallet because that field is free text, while the wallet of SyncMessage goes
  // through the address form.
  const std::vector<Case> cases = {
      {{BlockMessage{block(), peer(kPeer2)}},
       R"({"BlockMessage":{"block":)" + block_text() + R"(,"next_leader":")" + kP2 + "\"}}"},
      {{transaction(kPayment)}, R"({"Transaction":)" + transaction_text(kPayment) + "}"},
      {{Outnode{peer(kPeer1), true}}, R"({"Outnode":{"peerid":")" + kP1 + R"(","leader":true}})"},
      {{own_announcement()}, R"({"SyncMessage":)" + kOwnAnnouncement + "}"},
      {{ValidatorReq{peer(kPeer2)}}, R"({"ValidatorReq":{"peerid":")" + kP2 + "\"}}"},
      {{RelaySync{peer(kPeer2), "any text", "/ip4/127.0.0.1/tcp/1"}},
       R"({"RelaySync":{"peerid":")" + kP2 +
           R"(","wallet":"any text","p2p":"/ip4/127.0.0.1/tcp/1"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_gossip_message(c.message), c.text);
    auto read = decode_gossip_message(c.text);
    // Leaves the test function on failure, because *read below needs a value; the remaining rows
    // are then not run.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text;
    EXPECT_TRUE(*read == c.message) << c.text;
  }
}

TEST(MessageJson, RequestVariantsWriteTheirTaggedTextsAndReadBack) {
  struct Case {
    NodeRequest request;
    std::string text;
  };
  // The tag is OutNode here and Outnode in gossip, though both hold the same record. Handshake,
  // StartSyncing and Validator carry a bare string in place of an object, and the StartSyncing row
  // proves that quotes inside it are escaped.
  const std::vector<Case> cases = {
      {{HandshakeRequest{"handshake"}}, R"({"Handshake":"handshake"})"},
      {{transaction(kPayment)}, R"({"Transaction":)" + transaction_text(kPayment) + "}"},
      {{StartSyncingRequest{"go \"now\""}}, R"({"StartSyncing":"go \"now\""})"},
      {{Outnode{peer(kPeer1), false}}, R"({"OutNode":{"peerid":")" + kP1 + R"(","leader":false}})"},
      {{own_announcement()}, R"({"SyncMessage":)" + kOwnAnnouncement + "}"},
      {{ValidatorRequest{kP1}}, R"({"Validator":")" + kP1 + "\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_node_request(c.request), c.text);
    auto read = decode_node_request(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text;
    EXPECT_TRUE(*read == c.request) << c.text;
  }
  // Two quoted words of 11 characters each, a colon and two braces: 11 + 11 + 3 = 25, so no space
  // is written.
  EXPECT_EQ(encode_node_request({HandshakeRequest{"handshake"}}).size(), 25u);
}

TEST(MessageJson, EachDecoderRefusesWhatIsNotItsOwnMessage) {
  const std::string outnode = R"({"peerid":")" + kP1 + R"(","leader":true})";
  struct Case {
    std::string input;
    bool gossip_refuses;
    bool request_refuses;
  };
  // Tags match by exact case, so the Outnode and OutNode rows are each taken by one decoder alone.
  // The tag must be the sole key of the outer object: a second key is refused, foreign or
  // repeated. Inside a payload an unknown key is skipped, as the ValidatorReq row shows. A payload
  // may also be an array in field order: RelaySync has three fields, so three elements are read,
  // and two or four are refused. The wallet "nope" fails in SyncMessage but passes in RelaySync.
  const std::vector<Case> cases = {
      {R"({"Outnode":)" + outnode + "}", false, true},
      {R"({"OutNode":)" + outnode + "}", true, false},
      {R"("Transaction")", true, true},
      {R"("SyncMessage")", true, true},
      {R"("Nothing")", true, true},
      {R"({"Outnode":)" + outnode + R"(,"x":1})", true, true},
      {R"({"OutNode":)" + outnode + R"(,"OutNode":1})", true, true},
      {"\t{ \"Outnode\" :\n" + outnode + " \r}\n", false, true},
      {R"({"Outnode":)" + outnode + R"(}{"Outnode":)" + outnode + "}", true, true},
      {"", true, true},
      {"   ", true, true},
      {R"({"Handshake":5})", true, true},
      {R"({"Validator":")" + kP1 + "\"}", true, false},
      {R"({"ValidatorReq":{"peerid":")" + kP1 + R"(","extra":[1,{"a":null}]}})", false, true},
      {R"({"RelaySync":[")" + kP1 + R"(","w","p"]})", false, true},
      {R"({"RelaySync":[")" + kP1 + R"(","w"]})", true, true},
      {R"({"RelaySync":[")" + kP1 + R"(","w","p","q"]})", true, true},
      {R"({"SyncMessage":{"peerid":")" + kP1 +
           R"(","msg":"","wallet":"nope","ip":"","join_date":""}})",
       true, true},
      {R"({"RelaySync":{"peerid":")" + kP1 + R"(","wallet":"nope","p2p":""}})", false, true},
  };
  // Both decoders get each input, so a tag that slips from one message set into the other changes
  // a column here.
  for (const Case& c : cases) {
    EXPECT_EQ(!decode_gossip_message(c.input).has_value(), c.gossip_refuses) << c.input;
    EXPECT_EQ(!decode_node_request(c.input).has_value(), c.request_refuses) << c.input;
  }
  // The kinds tell two failures apart: OutNode and Nothing are not gossip tags, while a bare
  // "Transaction" names a real one without its payload and so counts as a wrong type.
  EXPECT_EQ(decode_gossip_message(R"({"OutNode":)" + outnode + "}").error().kind,
            ErrorKind::kUnknownVariant);
  EXPECT_EQ(decode_gossip_message(R"("Transaction")").error().kind, ErrorKind::kInvalidType);
  EXPECT_EQ(decode_gossip_message(R"("Nothing")").error().kind, ErrorKind::kUnknownVariant);
  // Gossip payloads are bytes: a string read from them must be UTF-8.
  EXPECT_FALSE(decode_gossip_message("{\"RelaySync\":{\"peerid\":\"" + kP1 +
                                     "\",\"wallet\":\"\xc3\",\"p2p\":\"\"}}")
                   .has_value());
}

// A peer's gossip reaches the base58 decoders: a megabyte of base58 characters as peer id or
// wallet must be refused by its length, never decoded (quadratic time).
TEST(MessageJson, OverlongBase58TextsAreRefusedByTheirLength) {
  // 1 << 20 is 1048576 characters. 'z' belongs to the base58 alphabet, so the refusal cannot come
  // from a foreign character.
  const std::string huge(1 << 20, 'z');
  auto wallet =
      decode_gossip_message(R"({"SyncMessage":{"peerid":")" + kP1 + R"(","msg":"","wallet":")" +
                            huge + R"(","ip":"","join_date":""}})");
  ASSERT_FALSE(wallet.has_value());
  EXPECT_EQ(wallet.error().kind, ErrorKind::kValueForm);
  // The exact text matters: it shows that the length was the reason, and not a failed checksum
  // after a full decoding.
  EXPECT_EQ(wallet.error().text, "Length is bad");
  auto peer = decode_gossip_message(R"({"ValidatorReq":{"peerid":")" + huge + "\"}}");
  ASSERT_FALSE(peer.has_value());
  // decode_peer_id_text turns every refusal into this one kind, so the error does not name the
  // length as it does for a wallet.
  EXPECT_EQ(peer.error().kind, ErrorKind::kInvalidValue);
}

TEST(MessageJson, SyncMessageWaitingIsOptionalAndKeepsItsSign) {
  // Left open after join_date: each input adds its own ending, where the two closing braces end
  // the payload and the outer object.
  const std::string base = R"({"SyncMessage":{"peerid":")" + kP1 + R"(","msg":"m","wallet":")" +
                           kW1 + R"(","ip":"1.2.3.4","join_date":"d")";
  // A missing key and an explicit null must both give an unset `waiting`.
  for (const std::string& input : {base + "}}", base + R"(,"waiting":null}})"}) {
    auto read = decode_gossip_message(input);
    ASSERT_TRUE(read.has_value()) << input;
    EXPECT_EQ(std::get<VSync>(read->value).waiting, std::nullopt);
  }
  auto negative = decode_gossip_message(base + R"(,"waiting":-7}})");
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(std::get<VSync>(negative->value).waiting, -7);
}

// `first_node` is spliced in as raw JSON, so a caller who wants a string brings the quotes along.
std::string handshake_text(const std::string& first_node) {
  return R"({"wallet":"w","first_node":)" + first_node +
         R"(,"is_alone":true,"status":"ok","blocks":[]})";
}

TEST(MessageJson, FirstNodeTakesOnlyTheExactNames) {
  // Two forms are read: the bare name, and an object with the name as its single key and null as
  // its value. Spaces between the tokens do no harm.
  for (const char* accepted : {R"("Yes")", R"("No")", R"({"Yes":null})", R"( { "No" : null } )"}) {
    EXPECT_TRUE(decode_handshake(handshake_text(accepted)).has_value()) << accepted;
  }
  // Case and inner spaces count, so "yes" and " Yes" are refused. The object form takes null alone
  // as its value, and one key, even when both keys are valid names.
  for (const char* refused :
       {R"("yes")", R"("NO")", R"(" Yes")", "1", R"({"Yes":0})", R"({"Yes":null,"No":null})",
        R"({"Maybe":null})", "null", R"({"Yes":nul})"}) {
    EXPECT_FALSE(decode_handshake(handshake_text(refused)).has_value()) << refused;
  }
  EXPECT_EQ(decode_handshake(handshake_text(R"({"Yes":null})")).value().first_node, YesNo::kYes);
}

TEST(MessageJson, HandshakeAndValidatorResWriteAndReadTheirTexts) {
  // The first_node is given as an enumerator but must be written as the bare name "No", not in the
  // object form that the reader also takes.
  const Handshake handshake{"w", YesNo::kNo, false, "ok", {block()}};
  const std::string handshake_text_ =
      R"({"wallet":"w","first_node":"No","is_alone":false,"status":"ok","blocks":[)" +
      block_text() + "]}";
  EXPECT_EQ(encode_handshake(handshake), handshake_text_);
  EXPECT_TRUE(decode_handshake(handshake_text_).value() == handshake);
  const ValidatorRes res{Validator{peer(kPeer1), wallet1(), -1, "ip", "jd"}, "found"};
  const std::string res_text = R"({"validator":{"peerid":")" + kP1 + R"(","wallet":")" + kW1 +
                               R"(","waiting":-1,"ip":"ip","join_date":"jd"},"status":"found"})";
  EXPECT_EQ(encode_validator_res(res), res_text);
  EXPECT_TRUE(decode_validator_res(res_text).value() == res);
  // An unset validator is written as null; its key is not left out.
  EXPECT_EQ(encode_validator_res(ValidatorRes{std::nullopt, "none"}),
            R"({"validator":null,"status":"none"})");
}

// The first three follow the order of the alternatives in the variant that decode_peer_reply
// returns, because road_of casts the index. Reordering either side alone makes the table below
// fail. kNone stands for a refused reply.
enum class Road { kHandshake, kValidatorRes, kText, kNone };

Road road_of(std::string_view reply) {
  auto decoded = decode_peer_reply(reply);
  if (!decoded) return Road::kNone;
  return static_cast<Road>(decoded->index());
}

// The order of the trial matters. A handshake also has a status, and ValidatorRes skips keys it
// does not know, so a handshake tried second would be taken for a ValidatorRes.
TEST(MessageJson, ReplyTrialTakesEachReplyByItsOwnRoad) {
  const std::string validator =
      R"({"peerid":")" + kP1 + R"(","wallet":")" + kW1 + R"(","waiting":3,"ip":"","join_date":""})";
  struct Case {
    std::string reply;
    Road road;
  };
  // With "no" as first_node the handshake fails and its status alone makes a ValidatorRes. A
  // missing validator counts as unset, but one that is present must be whole: `waiting` set to
  // null is refused here, unlike in SyncMessage. The outer parentheses of the raw literals are not
  // part of the reply, so the "duplicate ip!" row holds a JSON string with a space on either side.
  const std::vector<Case> cases = {
      {handshake_text(R"("No")"), Road::kHandshake},
      {R"(["w","No",false,"status",[]])", Road::kHandshake},
      {handshake_text(R"("no")"), Road::kValidatorRes},
      {R"({"status":"s"})", Road::kValidatorRes},
      {R"({"validator":null,"status":"s"})", Road::kValidatorRes},
      {R"({"validator":)" + validator + R"(,"status":"s","more":[1]})", Road::kValidatorRes},
      {"[null,\"s\"]", Road::kValidatorRes},
      {"[" + validator + ",\"s\"]", Road::kValidatorRes},
      {R"({"validator":{"peerid":")" + kP1 + R"(","wallet":")" + kW1 +
           R"(","waiting":null,"ip":"","join_date":""},"status":"s"})",
       Road::kNone},
      {R"({"status":"a","status":"b"})", Road::kNone},
      {R"({"status":5})", Road::kNone},
      {R"( "duplicate ip!" )", Road::kText},
      {"5", Road::kNone},
      {"true", Road::kNone},
      {"null", Road::kNone},
      {"", Road::kNone},
      {R"("x" "y")", Road::kNone},
      {R"("unterminated)", Road::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(road_of(c.reply), c.road) << c.reply;
  // Shows what is left of the misread handshake: its status is "ok" and the validator is unset.
  const auto validator_res = decode_peer_reply(handshake_text(R"("no")"));
  EXPECT_EQ(std::get<ValidatorRes>(*validator_res).status, "ok");
  EXPECT_EQ(std::get<ValidatorRes>(*validator_res).validator, std::nullopt);
  EXPECT_EQ(std::get<std::string>(*decode_peer_reply(" \"dupl\\u0069cate ip\\u0021\"\n")),
            "duplicate ip!");
  // A space inside the quotes belongs to the text, so this reply must stay different from the one
  // above.
  EXPECT_NE(std::get<std::string>(*decode_peer_reply(R"("duplicate ip! ")")), "duplicate ip!");
}

}  // namespace
}  // namespace records
