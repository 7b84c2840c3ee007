// Blocks, transactions and the coinbase: exact texts, the hashes over them, the other accepted
// forms, and the refusals.
#include "src/records/chain_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/records/tests/sample_records.hpp"

namespace records {
namespace {

using namespace records::testing;

// Pins the exact bytes of each chain record, from the innermost to the whole block, so that a
// changed key, order or spacing shows up at the smallest record that has it.
TEST(ChainJson, EveryRecordWritesItsExactTextAndReadsBackToIt) {
  expect_canonical(sign(), sign_text());
  expect_canonical(transaction(kPayment).data, trx_data_text(kPayment));
  expect_canonical(transaction(kPayment), transaction_text(kPayment));
  expect_canonical(coinbase_data(), coinbase_data_text());
  expect_canonical(coinbase(), coinbase_text());
  expect_canonical(header(), header_text());
  expect_canonical(body(), body_text());
  expect_canonical(block(), block_text());
  // The header and the coinbase hash stay as they were, since clearing the list recomputes
  // nothing. That is why the expected text can reuse header_text() and still holds the hash "c".
  Block empty = block();
  empty.body.transactions.clear();
  empty.body.coinbase.merkel = "First";
  empty.body.coinbase.size = 0;
  const std::string empty_text =
      R"({"header":)" + header_text() +
      R"(,"body":{"coinbase":{"hash":"c","merkel":"First","size":0,"data":)" +
      coinbase_data_text() + R"(},"transactions":[]}})";
  expect_canonical(empty, empty_text);
}

// The named encoders write into a buffer the caller owns, so it is cleared between calls to leave
// one text to compare.
TEST(ChainJson, NamedEncodersWriteTheSameBytesAsTheRecordForm) {
  std::string out;
  encode_block(out, block());
  EXPECT_EQ(out, block_text());
  out.clear();
  encode_body(out, body());
  EXPECT_EQ(out, body_text());
  out.clear();
  // An empty list must still give a valid array, not an empty text.
  encode_transactions(out, {});
  EXPECT_EQ(out, "[]");
}

// The expected digests are fixed values. If one of them has to change, the same content hashes
// differently than before, and hashes already stored or sent no longer match.
TEST(ChainJson, HashesCoverTheCompactTexts) {
  EXPECT_EQ(transaction_hash(transaction(kPayment).data),
            "6157e19988c4b734a34c310b8c8586a24d82adf6c394f3af321f8a6c3a97794e");
  EXPECT_EQ(coinbase_hash(coinbase_data()),
            "f1904f9f982e8e8a78fb1cd8c5a615d36df5018faaaea7ce008b236a39ee9184");
  EXPECT_EQ(block_hash(body()), "67bb94f64e9f3ea484fa0f09a2c62e3ab1dde3a18bc6078bce4ea1d864fc5095");
  // The amount's scale is part of the text, and so of the hash.
  const TrxData coarse{std::string(kWallet1), wallet2(), amount("1.5"), amount("0"), 0};
  // Checks the text before its hash, so a failure tells whether the writing or the hashing moved.
  // "1.5" keeps one decimal and "0" none.
  EXPECT_EQ(write_whole(coarse), R"({"from":")" + std::string(kWallet1) + R"(","to":")" +
                                     std::string(kWallet2) +
                                     R"(","value":"1.5","fee":"0","salt":0})");
  EXPECT_EQ(transaction_hash(coarse),
            "03992edad2b42e922ef813bf5b939c2706d25fe2bc21aa06754915a2db044fbd");
}

// Pairs inputs that are accepted but not in canonical form with the single text they must be
// written back as. Hashes are taken over the written form, so a wrong rewrite here would give a
// wrong hash.
TEST(ChainJson, OtherAcceptedFormsWriteBackCanonically) {
  const std::string w1(kWallet1);
  const std::string w2(kWallet2);
  struct Case {
    std::string input;
    std::string canonical;
  };
  // The first input has spaces, reversed keys and an unknown nested key, which is skipped;
  // "+001.50" loses its sign and leading zeros but keeps both decimals. The second is the array
  // form with an address in another version: "1_000.0" drops the underscore and "-0.0" its sign.
  // The third undoes string escapes and turns ".5" into "0.5" and "5." into "5". The last two also
  // carry the largest and smallest salt.
  const std::vector<Case> trx_data = {
      {" {\"salt\" : -5 ,\"fee\":\"0\", \"value\":\"+001.50\",\"to\":\"" + w2 +
           "\",\"from\":\"x\",\"x\":[[{}]]}",
       R"({"from":"x","to":")" + w2 + R"(","value":"1.50","fee":"0","salt":-5})"},
      {R"(["Coinbase",")" + std::string(kWallet1Version0) + R"(","1_000.0","-0.0",2147483647])",
       R"({"from":"Coinbase","to":")" + w1 +
           R"(","value":"1000.0","fee":"0.0","salt":2147483647})"},
      {R"({"from":"\u0041\/","to":")" + std::string(kWallet1Version2) +
           R"(","value":".5","fee":"5.","salt":-2147483648})",
       R"({"from":"A/","to":")" + w1 + R"(","value":"0.5","fee":"5","salt":-2147483648})"},
  };
  // The assertion has to stop the test on a refusal, because the next line dereferences the
  // result.
  for (const Case& c : trx_data) {
    auto read = read_whole<TrxData>(c.input);
    ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error().text;
    EXPECT_EQ(write_whole(*read), c.canonical);
  }
  // A "0x" prefix and capital digits are accepted in a signature; it is written back as 128
  // lower-case digits without the prefix, and the keys return to declaration order.
  const std::string upper_sign =
      R"({"key":")" + w1 + R"(","signatgure":"0x)" + std::string(128, 'A') + "\"}";
  EXPECT_EQ(write_whole(read_whole<Sign>(upper_sign).value()),
            R"({"signatgure":")" + std::string(128, 'a') + R"(","key":")" + w1 + "\"}");
  // A record in array form may hold nested records in object form. The last element is the empty
  // date, which the sample's text must have too for the two to be equal.
  const std::string array_form =
      R"([")" + kPayment.hash + R"(",)" + trx_data_text(kPayment) + "," + sign_text() + R"(,""])";
  EXPECT_EQ(write_whole(read_whole<Transaction>(array_form).value()), transaction_text(kPayment));
  // A body received with its keys swapped is hashed from the canonical text, not the received one.
  const std::string swapped = R"({"transactions":[)" + transaction_text(kPayment) +
                              R"(],"coinbase":)" + coinbase_text() + "}";
  // Reading the swapped body and writing it again must give the sample's bytes, which are the ones
  // the block hash covers.
  auto read_body = read_whole<Body>(swapped);
  ASSERT_TRUE(read_body.has_value());
  EXPECT_EQ(write_whole(*read_body), body_text());
  // Texts are taken as they come, the empty one included.
  Header any_date = header();
  // `hash` and `date` are plain strings: reading neither checks their form nor compares the hash
  // with the content.
  any_date.date = "";
  any_date.hash = "not a hash";
  expect_canonical(any_date, R"({"number":2,"hash":"not a hash","previous":"p","validator":")" +
                                 std::string(kPeer1) + R"(","relay":")" + std::string(kPeer2) +
                                 R"(","merkel":"mk","signature":)" + sign_text() +
                                 R"(,"date":""})");
}

// Each case pairs a faulty text with the kind of its refusal and, where it is fixed, the wording.
// Many inputs are incomplete on purpose: a faulty value is reported as soon as it is read, before
// missing fields can be noticed, so {"validator":5} gives a type fault.
TEST(ChainJson, RefusesWhatTheFieldsCannotHold) {
  const std::string w1(kWallet1);
  const std::string sig = signature_hex();
  const std::string s = sign_text();
  const std::string d = trx_data_text(kPayment);
  // Holds seven elements and no closing bracket, so that the cases below can close it as it is or
  // add two more first.
  std::string header_array =
      R"([2,"b","p",")" + std::string(kPeer1) + R"(",")" + std::string(kPeer2) + R"(","mk",)" + s;
  // The last character is swapped for another base58 letter, so the address still decodes and it
  // is the checksum that fails. The choice between 'p' and 'q' makes sure that the character
  // really changes.
  std::string bad_last = w1;
  bad_last.back() = bad_last.back() == 'p' ? 'q' : 'p';
  // `read` is a std::function so that refusal<T> for different records can share one table.
  struct Case {
    std::string name;
    std::function<Error(std::string_view)> read;
    std::string input;
    ErrorKind kind;
    std::string text;  // empty: the kind alone is checked
  };
  // The limits are tested from just outside: signatures of 126, 127 and 130 digits around the
  // accepted 128, and salt 2147483648, one above the largest i32. "0OIl" consists of the four
  // letters and digits that base58 leaves out. Too few array elements is a length fault that names
  // the count, whereas too many is a syntax fault.
  const std::vector<Case> cases = {
      {"header without signature", refusal<Header>,
       R"({"number":1,"hash":"","previous":"","validator":")" + std::string(kPeer1) +
           R"(","relay":")" + std::string(kPeer1) + R"(","merkel":"","date":""})",
       ErrorKind::kMissingField, "missing field `signature`"},
      {"header without hash and date", refusal<Header>,
       R"({"number":1,"previous":"","validator":")" + std::string(kPeer1) + R"(","relay":")" +
           std::string(kPeer1) + R"(","merkel":"","signature":)" + s + "}",
       ErrorKind::kMissingField, "missing field `hash`"},
      {"header array of 7", refusal<Header>, header_array + "]", ErrorKind::kInvalidLength,
       "invalid length 7, expected struct Header with 8 elements"},
      {"header array of 9", refusal<Header>, header_array + R"(,"d","e"])", ErrorKind::kSyntax, ""},
      {"validator not base58", refusal<Header>,
       R"({"number":1,"hash":"","previous":"","validator":"0OIl","relay":"")",
       ErrorKind::kInvalidValue, "invalid value: string, expected valid peer id"},
      {"relay with unknown multihash code", refusal<Header>,
       R"({"relay":")" + std::string(kPeerUnknownCode) + "\"}", ErrorKind::kInvalidValue, ""},
      {"validator as number", refusal<Header>, R"({"validator":5})", ErrorKind::kInvalidType,
       "invalid type: integer 5, expected valid peer id"},
      {"number as 1.0", refusal<Header>, R"({"number":1.0})", ErrorKind::kInvalidType, ""},
      {"signature of 126 digits", refusal<Sign>,
       R"({"signatgure":")" + sig.substr(2) + R"(","key":")" + w1 + "\"}", ErrorKind::kValueForm,
       ""},
      {"signature of 127 digits", refusal<Sign>,
       R"({"signatgure":")" + sig.substr(1) + R"(","key":")" + w1 + "\"}", ErrorKind::kValueForm,
       ""},
      {"signature of 130 digits", refusal<Sign>,
       R"({"signatgure":")" + sig + R"(ab","key":")" + w1 + "\"}", ErrorKind::kValueForm, ""},
      {"signature with 0X", refusal<Sign>,
       R"({"signatgure":"0X)" + sig + R"(","key":")" + w1 + "\"}", ErrorKind::kValueForm, ""},
      {"signature spelt correctly", refusal<Sign>,
       R"({"signature":")" + sig + R"(","key":")" + w1 + "\"}", ErrorKind::kMissingField,
       "missing field `signatgure`"},
      {"key with changed last character", refusal<Sign>,
       R"({"signatgure":")" + sig + R"(","key":")" + bad_last + "\"}", ErrorKind::kValueForm, ""},
      {"key in reserved version", refusal<Sign>,
       R"({"signatgure":")" + sig + R"(","key":")" + std::string(kWallet1Version46) + "\"}",
       ErrorKind::kValueForm, ""},
      {"to Coinbase", refusal<TrxData>,
       R"({"from":"Coinbase","to":"Coinbase","value":"1","fee":"1","salt":1})",
       ErrorKind::kValueForm, ""},
      {"value as a number", refusal<TrxData>,
       R"({"from":"","to":")" + w1 + R"(","value":1.5,"fee":"1","salt":1})",
       ErrorKind::kInvalidType, "invalid type: number 1.5, expected a string"},
      {"fee with exponent", refusal<TrxData>,
       R"({"from":"","to":")" + w1 + R"(","value":"1","fee":"1e3","salt":1})",
       ErrorKind::kValueForm, ""},
      {"fee with space", refusal<TrxData>,
       R"({"from":"","to":")" + w1 + R"(","value":"1","fee":" 1","salt":1})", ErrorKind::kValueForm,
       ""},
      {"salt beyond i32", refusal<TrxData>,
       R"({"from":"","to":")" + w1 + R"(","value":"1","fee":"1","salt":2147483648})",
       ErrorKind::kInvalidValue, "invalid value: integer 2147483648, expected i32"},
      {"salt twice", refusal<TrxData>,
       R"({"salt":1,"from":"","to":")" + w1 + R"(","value":"1","fee":"1","salt":1})",
       ErrorKind::kDuplicateField, "duplicate field `salt`"},
      {"transaction without date", refusal<Transaction>,
       R"({"hash":"","data":)" + d + R"(,"sign":)" + s + "}", ErrorKind::kMissingField,
       "missing field `date`"},
      {"transaction without sign and date", refusal<Transaction>, R"({"hash":"","data":)" + d + "}",
       ErrorKind::kMissingField, "missing field `sign`"},
      {"transaction array of 3", refusal<Transaction>, R"(["",)" + d + "," + s + "]",
       ErrorKind::kInvalidLength, "invalid length 3, expected struct Transaction with 4 elements"},
      {"transaction array of 5", refusal<Transaction>, R"(["",)" + d + "," + s + R"(,"",""])",
       ErrorKind::kSyntax, ""},
      {"coinbase size -1", refusal<Coinbase>, R"({"hash":"","merkel":"","size":-1})",
       ErrorKind::kInvalidValue, "invalid value: integer -1, expected usize"},
      {"coinbase data as text", refusal<Coinbase>, R"({"data":"x"})", ErrorKind::kInvalidType,
       "invalid type: string, expected struct CoinbaseData"},
      {"transactions null", refusal<Body>, R"({"transactions":null})", ErrorKind::kInvalidType,
       "invalid type: null, expected a sequence"},
      {"block as array of 1", refusal<Block>, R"([)" + header_text() + "]",
       ErrorKind::kInvalidLength, "invalid length 1, expected struct Block with 2 elements"},
  };
  for (const Case& c : cases) {
    // The kind is compared for every case; the text only where the case gives one.
    const Error error = c.read(c.input);
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.text;
    if (!c.text.empty()) {
      EXPECT_EQ(error.text, c.text) << c.name;
    }
  }
}

// decode_block compares address checksums several at once, after it has read past them; its
// refusal must still be the one that reading each address in turn gives (read_whole), which is
// the first in text order: a bad checksum before another fault, after it, or in a later group.
TEST(ChainJson, ChecksumsComparedTogetherKeepTheFirstRefusal) {
  // Twelve more transactions add a recipient and a signing key each, 24 addresses, enough to
  // spread over several groups. Recipients are built from the numbers 64 to 75, so they differ
  // from one another.
  Block many = block();
  for (int i = 0; i < 12; ++i) {
    Transaction t = transaction(kPayment);
    t.data.to = wallet(static_cast<std::uint8_t>(64 + i));
    many.body.transactions.push_back(t);
  }
  std::string text;
  encode_block(text, many);
  // The unspoilt text must decode first, or the refusals below would prove nothing about the
  // faults put in.
  ASSERT_EQ(decode_block(text).value(), many);
  // Where each address text ends, in text order.
  std::vector<std::size_t> ends;
  // These are the keys whose values are parsed as addresses. `from` is left out because it is
  // plain text with no checksum to compare.
  for (std::string_view key : {"\"to\":\"", "\"key\":\"", "\"relay_wallet\":\""}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      // Stores the position of the closing quote, so the address's last character is one before
      // it.
      ends.push_back(text.find('"', at + key.size()));
    }
  }
  // The search runs key by key, so the positions come out in three sorted runs; sorting them makes
  // an index mean the place in text order.
  std::ranges::sort(ends);
  // The cases below go up to index 19, so more than 20 addresses have to be there.
  ASSERT_GT(ends.size(), 20u);
  // Works on a copy and changes one character in place. The length stays the same, so `ends`
  // remains valid for the result and the edits can be chained.
  const auto bad_checksum = [&](std::string input, std::size_t address) {
    char& last = input[ends[address] - 1];
    last = last == 'p' ? 'q' : 'p';
    return input;
  };
  const std::string_view unlisted = "6yFAKSS6cwPwg68sYuZpEY2f4MdtAXzfae7kf1YVfpNchR5R";
  // Replaces as many characters as it puts in, which keeps the later positions valid as well.
  const auto unlisted_at = [&](std::string input, std::size_t address) {
    return input.replace(ends[address] - unlisted.size(), unlisted.size(), unlisted);
  };
  const std::size_t first_signature = text.find(signature_hex());
  // Looks up the position in the unspoilt `text`, which works because the edits keep every offset.
  // 'x' is not a hexadecimal digit, so the signature itself is refused.
  const auto bad_signature_after = [&](std::string input) {
    input[text.rfind(signature_hex()) + 5] = 'x';
    return input;
  };
  // Each case with two faults fixes which one must win: the earlier in the text, even though
  // checksums are compared later than the bytes are read. Index ends.size() - 2 is the last
  // recipient, as its transaction's signing key is the last address of all. Cutting three
  // characters removes the final `]}}`, so the syntax fault comes after every address.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"third address", bad_checksum(text, 2)},
      {"address in the third group", bad_checksum(text, 19)},
      // The last transaction's recipient, in the group that is compared only at the end.
      {"address, then a bad signature", bad_signature_after(bad_checksum(text, ends.size() - 2))},
      {"address, then the text cut short",
       bad_checksum(text, ends.size() - 2).substr(0, text.size() - 3)},
      {"unlisted version, then a bad checksum", bad_checksum(unlisted_at(text, 1), 3)},
      {"bad checksum, then an unlisted version", unlisted_at(bad_checksum(text, 1), 3)},
      {"bad signature first", bad_checksum(
                                  [&] {
                                    // Edits a copy, since the other cases and lookups rely on
                                    // `text` staying as it was encoded.
                                    std::string input = text;
                                    input[first_signature + 3] = 'x';
                                    return input;
                                  }(),
                                  9)},
  };
  for (const auto& [name, input] : cases) {
    const auto decoded = decode_block(input);
    ASSERT_FALSE(decoded) << name;
    // The expected refusal is worked out from the same input by the reader that goes address by
    // address, so both kind and wording must agree without being written down here.
    const Error one_by_one = refusal<Block>(input);
    EXPECT_EQ(decoded.error().kind, one_by_one.kind) << name;
    EXPECT_EQ(decoded.error().text, one_by_one.text) << name;
  }
}

// UINT64_MAX is beyond both a signed 64-bit integer and the whole numbers a double holds exactly,
// so the digits must be read as unsigned.
TEST(ChainJson, IntegerFieldsTakeTheirWholeRanges) {
  Coinbase widest = coinbase();
  widest.size = UINT64_MAX;
  auto read = read_whole<Coinbase>(write_whole(widest));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size, UINT64_MAX);
  Header lowest = header();
  // INT64_MIN has no positive counterpart in 64 bits; a reader that took the digits as a signed
  // number and then negated it would fail here.
  lowest.number = INT64_MIN;
  EXPECT_EQ(read_whole<Header>(write_whole(lowest)).value().number, INT64_MIN);
}

// The records are built from positional initializers, so the test also breaks if a struct's
// members are reordered without its shape.
TEST(ChainJson, StoredNetworkRecordsHaveTheSameFieldOrder) {
  expect_canonical(Relay{std::nullopt, "w", "/ip4/127.0.0.1/tcp/1"},
                   R"({"peerid":null,"wallet":"w","addr":"/ip4/127.0.0.1/tcp/1"})");
  // The same relay type with a peer id: the optional is written as the bare id text, with nothing
  // around it.
  expect_canonical(Relay{peer(kPeer2), "w", "a"},
                   R"({"peerid":")" + std::string(kPeer2) + R"(","wallet":"w","addr":"a"})");
  expect_canonical(Person{"w", amount("2.50"), {"h1", "h2"}},
                   R"({"wallet":"w","balance":"2.50","trxs_hashes":["h1","h2"]})");
  expect_canonical(Validator{peer(kPeer1), wallet1(), 9, "ip", "jd"},
                   R"({"peerid":")" + std::string(kPeer1) + R"(","wallet":")" +
                       std::string(kWallet1) + R"(","waiting":9,"ip":"ip","join_date":"jd"})");
}

// The result is the field's position, and a name that is not a field gives the field count: 8 for
// a header, 5 for the other two. Names match whole and by case, so "Date" is unknown, and so is
// "fee" where the field is `fees`.
TEST(ChainJson, IdentifiesDocumentKeysByExactName) {
  EXPECT_EQ(identify_header_field("number"), 0u);
  EXPECT_EQ(identify_header_field("date"), 7u);
  EXPECT_EQ(identify_header_field("Date"), 8u);
  EXPECT_EQ(identify_header_field("_id"), 8u);
  EXPECT_EQ(identify_coinbase_data_field("relay_wallet"), 2u);
  EXPECT_EQ(identify_coinbase_data_field("validator_fee"), 4u);
  EXPECT_EQ(identify_coinbase_data_field("fee"), 5u);
  EXPECT_EQ(identify_trx_data_field("salt"), 4u);
  // "signatgure" is a key of Sign, not of TrxData, so here it counts as unknown.
  EXPECT_EQ(identify_trx_data_field("signatgure"), 5u);
}

}  // namespace
}  // namespace records
