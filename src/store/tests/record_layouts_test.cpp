// Every stored record written with a value of its own in every field: each value is found under
// its own key with its element type, and the record reads back equal on both roads. A field whose
// name and member were paired or ordered wrongly shows as a value under another key.
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/decoded.hpp"
#include "src/store/document_readers.hpp"
#include "src/store/documents.hpp"
#include "src/store/raw_readers.hpp"

namespace store {
namespace {

// Values told apart by their number: no two fields below hold equal values.
records::WalletAddress wallet(std::uint8_t n) {
  // Filling the whole key with one byte makes two wallets equal exactly when their numbers are
  // equal.
  records::WalletAddress address;
  address.key.fill(n);
  return address;
}
records::Signature signature(std::uint8_t n) {
  records::Signature made;
  made.bytes.fill(n);
  return made;
}
records::PeerId peer(std::uint8_t n) {
  // Two prefix bytes, the hash code and the digest length, stand before 32 digest bytes, which
  // makes 34. Only the digest carries n. The result of from_bytes is dereferenced at once, so the
  // prefix has to stay one that it accepts.
  std::vector<std::uint8_t> multihash(34, n);
  multihash[0] = 0x12;  // SHA-256
  multihash[1] = 32;
  return *records::PeerId::from_bytes(multihash);
}
records::Amount amount(int n) {
  return *records::parse_amount_text(std::to_string(n) + ".25");
}
std::string text(const char* what, int n) {
  return std::string(what) + "-" + std::to_string(n);
}

// One call uses the numbers n to n + 4: transaction(10) holds wallet 10, amounts 11.25 and 12.25,
// salt 13 and signing key 14. Callers therefore start at least five apart, and n + 4 has to fit in
// a byte or the wallet numbers wrap.
records::Transaction transaction(int n) {
  const auto b = static_cast<std::uint8_t>(n);
  return {text("hash", n),
          {text("from", n), wallet(b), amount(n + 1), amount(n + 2), n + 3},
          {signature(b), wallet(static_cast<std::uint8_t>(n + 4))},
          text("date", n)};
}

records::Block block() {
  records::Block made;
  // The initializers are matched to members by position. Two neighbours of one type could be
  // swapped and still compile, which is why the header's texts and peers each differ and why the
  // header uses number 1 where the coinbase uses 2.
  made.header = {7,       text("hash", 1),   text("previous", 1),       peer(2),
                 peer(3), text("merkel", 1), {signature(4), wallet(5)}, text("date", 1)};
  made.body.coinbase = {
      text("hash", 2),
      text("merkel", 2),
      6,
      {transaction(10), amount(20), wallet(21), transaction(30), transaction(40)}};
  made.body.transactions = {transaction(50), transaction(60)};
  return made;
}

// The canonical extended JSON of a document: every element with its type.
std::string canonical(const mongo::Document& document) {
  // The returned string is allocated by libbson and belongs to the caller, so it is copied before
  // bson_free releases it. Canonical mode writes the width of integers, which lets the comparison
  // tell an int32 from an int64 of the same value.
  char* json = bson_as_canonical_extended_json(document.get(), nullptr);
  std::string out(json);
  bson_free(json);
  return out;
}

// The stored forms, key by key, as this test states them apart from the record shapes.
std::string quoted(const std::string& value) {
  return "\"" + value + "\"";
}
// The number stands in quotes and the spaces follow libbson's own output, because the whole JSON
// is compared as one string. For 13 this gives { "$numberInt" : "13" }.
std::string int32_json(std::int64_t n) {
  return "{ \"$numberInt\" : \"" + std::to_string(n) + "\" }";
}
std::string int64_json(std::int64_t n) {
  return "{ \"$numberLong\" : \"" + std::to_string(n) + "\" }";
}
std::string wallet_json(std::uint8_t n) {
  return quoted(records::wallet_address_text(wallet(n)));
}
std::string amount_json(int n) {
  return quoted(std::to_string(n) + ".25");
}
// Key spelling and key order are part of the comparison, so both keys here have to match the
// stored document character for character.
std::string sign_json(std::uint8_t signature_n, std::uint8_t key_n) {
  return "{ \"signatgure\" : " + quoted(records::signature_text(signature(signature_n))) +
         ", \"key\" : " + wallet_json(key_n) + " }";
}
// Repeats the offsets of transaction() by hand: for 70 it expects value 71.25, fee 72.25, salt 73
// and key wallet 74. A change to the offsets there has to be made here too. The outer braces are
// left to transaction_json.
std::string transaction_fields_json(int n) {
  const auto b = static_cast<std::uint8_t>(n);
  return "\"hash\" : " + quoted(text("hash", n)) +
         ", \"data\" : { \"from\" : " + quoted(text("from", n)) + ", \"to\" : " + wallet_json(b) +
         ", \"value\" : " + amount_json(n + 1) + ", \"fee\" : " + amount_json(n + 2) +
         ", \"salt\" : " + int32_json(n + 3) +
         " }, \"sign\" : " + sign_json(b, static_cast<std::uint8_t>(n + 4)) +
         ", \"date\" : " + quoted(text("date", n));
}
std::string transaction_json(int n) {
  return "{ " + transaction_fields_json(n) + " }";
}

TEST(RecordLayouts, EveryValueIsStoredUnderItsOwnKeyAndReadsBackOnBothRoads) {
  const auto the_block = block();
  const auto block_document = block_to_document(the_block);
  // The block's conversion yields a result that has to be checked before it is dereferenced, so a
  // failure ends the test here. The other conversions below return their document directly.
  ASSERT_TRUE(block_document);
  // One string comparison covers names, nesting, order and element types together. The block
  // number and the coinbase size are expected as int64, while the salt inside each transaction is
  // int32.
  EXPECT_EQ(canonical(*block_document),
            "{ \"header\" : { \"number\" : " + int64_json(7) + ", \"hash\" : " +
                quoted(text("hash", 1)) + ", \"previous\" : " + quoted(text("previous", 1)) +
                ", \"validator\" : " + quoted(peer(2).to_text()) + ", \"relay\" : " +
                quoted(peer(3).to_text()) + ", \"merkel\" : " + quoted(text("merkel", 1)) +
                ", \"signature\" : " + sign_json(4, 5) + ", \"date\" : " + quoted(text("date", 1)) +
                " }, \"body\" : { \"coinbase\" : { \"hash\" : " + quoted(text("hash", 2)) +
                ", \"merkel\" : " + quoted(text("merkel", 2)) + ", \"size\" : " + int64_json(6) +
                ", \"data\" : { \"reward\" : " + transaction_json(10) +
                ", \"fees\" : " + amount_json(20) + ", \"relay_wallet\" : " + wallet_json(21) +
                ", \"relay_fee\" : " + transaction_json(30) +
                ", \"validator_fee\" : " + transaction_json(40) + " } }, \"transactions\" : [ " +
                transaction_json(50) + ", " + transaction_json(60) + " ] } }");
  // Both roads start from the same bytes: one reads them directly, the other decodes them into a
  // document first. Comparing each with the_block also shows that the two agree.
  EXPECT_EQ(read_block_bytes(block_document->bytes()), the_block);
  EXPECT_EQ(read_block_document(*decode_document(block_document->bytes())), the_block);

  const auto the_transaction = transaction(70);
  const auto transaction_document = transaction_to_document(the_transaction);
  EXPECT_EQ(canonical(transaction_document), transaction_json(70));
  EXPECT_EQ(read_transaction_bytes(transaction_document.bytes()), the_transaction);
  EXPECT_EQ(read_transaction_document(*decode_document(transaction_document.bytes())),
            the_transaction);

  // An absent peer id is expected as an explicit null under its key, not as a missing key. Only
  // that part of the JSON differs in form between the two cases, so it is carried beside the
  // record.
  const struct {
    const char* name;
    records::Relay relay;
    std::string peerid_json;
  } relays[] = {
      {"with a peer id",
       {peer(80), text("wallet", 81), text("addr", 82)},
       quoted(peer(80).to_text())},
      {"without", {std::nullopt, text("wallet", 83), text("addr", 84)}, "null"},
  };
  for (const auto& c : relays) {
    // Adds the case name to any failure in the loop, since both relays go through the same
    // assertions.
    SCOPED_TRACE(c.name);
    const auto document = relay_to_document(c.relay);
    EXPECT_EQ(canonical(document), "{ \"peerid\" : " + c.peerid_json +
                                       ", \"wallet\" : " + quoted(c.relay.wallet) +
                                       ", \"addr\" : " + quoted(c.relay.addr) + " }");
    EXPECT_EQ(read_relay_document(*decode_document(document.bytes())), c.relay);
  }

  // The text "joined-94" is expected under join_date, and 92 as an int64 under waiting.
  const records::Validator validator{peer(90), wallet(91), 92, text("ip", 93), text("joined", 94)};
  const auto validator_document = validator_to_document(validator);
  EXPECT_EQ(canonical(validator_document),
            "{ \"peerid\" : " + quoted(peer(90).to_text()) + ", \"wallet\" : " + wallet_json(91) +
                ", \"waiting\" : " + int64_json(92) + ", \"ip\" : " + quoted(text("ip", 93)) +
                ", \"join_date\" : " + quoted(text("joined", 94)) + " }");
  EXPECT_EQ(read_validator_document(*decode_document(validator_document.bytes())), validator);

  // This record takes its wallet as text, so the address is converted first; the stored form is
  // the same string that wallet_json gives. Two hashes are used so that a lost or reordered array
  // item would show.
  const records::Person person{
      records::wallet_address_text(wallet(100)), amount(101), {text("trx", 102), text("trx", 103)}};
  const auto person_document = person_to_document(person);
  EXPECT_EQ(canonical(person_document), "{ \"wallet\" : " + wallet_json(100) +
                                            ", \"balance\" : " + amount_json(101) +
                                            ", \"trxs_hashes\" : [ " + quoted(text("trx", 102)) +
                                            ", " + quoted(text("trx", 103)) + " ] }");
  EXPECT_EQ(read_person_document(*decode_document(person_document.bytes())), person);
}

}  // namespace
}  // namespace store
