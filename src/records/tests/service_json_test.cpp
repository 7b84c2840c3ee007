// Replies of the web service and the balance service, and the payloads for the web interface.
#include "src/records/service_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/decimal/decimal.hpp"

namespace records {
namespace {

// The records are built by position, so this test also pins the field order of each struct:
// swapping two text fields would swap their values in the output.
TEST(ServiceJson, WrittenRecordsGiveTheirExactTexts) {
  EXPECT_EQ(encode_balance_request({"5Gw", "utxo"}), R"({"wallet":"5Gw","request":"utxo"})");
  EXPECT_EQ(encode_key_check_result({false, "The private key you entered is incorrect!"}),
            R"({"key":false,"status":"The private key you entered is incorrect!"})");
  EXPECT_EQ(encode_generated_keys({"a b c", "5Gw"}), R"({"private":"a b c","public":"5Gw"})");
  // An empty list still gives a JSON array, not null or an empty text.
  EXPECT_EQ(encode_relay_infos({}), "[]");
  EXPECT_EQ(
      encode_relay_infos({{"id", "w", "/ip4/1.2.3.4/tcp/5", true, std::nullopt},
                          {"i2", "w2", "a", false, "yesterday"}}),
      R"([{"id":"id","wallet":"w","addr":"/ip4/1.2.3.4/tcp/5","connected":true,"last_seen":null},)"
      R"({"id":"i2","wallet":"w2","addr":"a","connected":false,"last_seen":"yesterday"}])");
  const TransactionResult sent{"success", "Transaction sent successfully"};
  EXPECT_EQ(encode_transaction_result(sent),
            R"({"status":"success","description":"Transaction sent successfully"})");
  // The reply form encodes twice: the object's text becomes the content of a JSON string, so each
  // inner quote gets a backslash.
  EXPECT_EQ(encode_transaction_result_reply(sent),
            R"("{\"status\":\"success\",\"description\":\"Transaction sent successfully\"}")");
  // The service side, as the development network's relays and web service write it.
  EXPECT_EQ(encode_balance({"success", decimal::parse("12.500000000000").value()}),
            R"({"status":"success","balance":"12.500000000000"})");
  EXPECT_EQ(encode_addresses({"success", {{"/ip4/127.0.0.2/tcp/1/p2p/P", "w"}}}),
            R"({"status":"success","data":[{"addr":"/ip4/127.0.0.2/tcp/1/p2p/P","wallet":"w"}]})");
  // With no addresses the data key stays and holds an empty array.
  EXPECT_EQ(encode_addresses({"success", {}}), R"({"status":"success","data":[]})");
}

// Joins the node's writer to the service's reader. Both keys are required, and input that is not
// JSON must come back as an error.
TEST(ServiceJson, BalanceRequestReadsBackWhatTheNodeWrites) {
  const auto read = decode_balance_request(encode_balance_request({"5Gw", "utxo"}));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->wallet, "5Gw");
  EXPECT_EQ(read->request, "utxo");
  EXPECT_FALSE(decode_balance_request(R"({"wallet":"5Gw"})").has_value());
  EXPECT_FALSE(decode_balance_request("<html>").has_value());
}

TEST(ServiceJson, ReadsReplyRecordsInEitherFormWithExtraKeys) {
  // The object form takes its keys by name and skips the nested extra one. The expected record
  // stands in parentheses because the macro would otherwise split it at its commas.
  EXPECT_EQ(
      decode_tx_res(R"({"hash":"h","status":"success","description":"d","x":{"y":[1]}})").value(),
      (TxRes{"h", "success", "d"}));
  EXPECT_EQ(decode_make_zip_res(R"({"zip_name":"z.zip","url":"u","status":"s"})").value(),
            (MakeZipRes{"s", "u", "z.zip"}));
  // The array form goes by field order: status, url, zip_name. The object above lists zip_name
  // first and still gives the same record.
  EXPECT_EQ(decode_make_zip_res(R"(["s","u","z.zip"])").value(), (MakeZipRes{"s", "u", "z.zip"}));
  // The form is chosen for each element on its own, so one list may mix objects and arrays.
  const auto addresses = decode_addresses(
      R"({"status":"success","data":[{"addr":"/ip4/1.1.1.1/tcp/1","wallet":"w"},["a","b"]]})");
  ASSERT_TRUE(addresses.has_value());
  EXPECT_EQ(addresses->data, (std::vector<Address>{{"/ip4/1.1.1.1/tcp/1", "w"}, {"a", "b"}}));
  EXPECT_TRUE(decode_addresses(R"({"status":"success","data":[]})").value().data.empty());
}

TEST(ServiceJson, RefusesMalformedReplies) {
  struct Case {
    std::string name;
    bool refused;
  };
  // The decoders run while this table is built; a row holds just the name for the failure report
  // and whether an error came back. A double can hold 1e300 and 1e-40, so those two rows pin the
  // narrower limits of an Amount, while 1e400 lies beyond a double as well. The array rows show
  // that a record in array form needs its exact number of elements, one too many being refused
  // like one too few.
  const std::vector<Case> cases = {
      {"tx_res description number", !decode_tx_res(R"({"hash":"","status":"","description":1})")},
      {"tx_res missing hash", !decode_tx_res(R"({"status":"","description":""})")},
      {"tx_res repeated", !decode_tx_res(R"({"hash":"","hash":"","status":"","description":""})")},
      {"tx_res trailing", !decode_tx_res(R"({"hash":"","status":"","description":""} x)")},
      {"tx_res empty", !decode_tx_res("")},
      {"tx_res bad UTF-8",
       !decode_tx_res("{\"hash\":\"\xfe\",\"status\":\"\",\"description\":\"\"}")},
      {"zip array of 2", !decode_make_zip_res(R"(["s","u"])")},
      {"zip array of 4", !decode_make_zip_res(R"(["s","u","z","w"])")},
      {"addresses data null", !decode_addresses(R"({"status":"success","data":null})")},
      {"address wallet number",
       !decode_addresses(R"({"status":"","data":[{"addr":"","wallet":1}]})")},
      {"balance null", !decode_balance(R"({"status":"success","balance":null})")},
      {"balance missing", !decode_balance(R"({"status":"success"})")},
      {"balance array of 3", !decode_balance(R"(["success","1","x"])")},
      {"balance boolean", !decode_balance(R"({"status":"success","balance":true})")},
      {"balance bad text", !decode_balance(R"({"status":"success","balance":"1.2.3"})")},
      {"balance huge exponent", !decode_balance(R"({"status":"","balance":"1e400"})")},
      {"balance two exponent signs", !decode_balance(R"({"status":"","balance":"1e+-3"})")},
      {"balance bare exponent", !decode_balance(R"({"status":"","balance":"1e"})")},
      {"balance huge number", !decode_balance(R"({"status":"","balance":1e300})")},
      {"balance tiny number", !decode_balance(R"({"status":"","balance":1e-40})")},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused) << c.name;
  // The message gives the number of elements found, here 1, and the number the record needs.
  EXPECT_EQ(decode_balance(R"(["success"])").error().text,
            "invalid length 1, expected struct Balance with 2 elements");
}

TEST(ServiceJson, BalanceIsReadFromTextsAndNumbers) {
  struct Case {
    std::string balance;
    std::string text;  // the decimal text of the amount read
  };
  // Quotes decide what survives. The text "12.50" keeps its two decimals, while the bare number
  // 12.50 comes back as 12.5. The integer 18446744073709551615 keeps all its digits, which a
  // double could not hold. An exponent is worked out into plain digits in both forms: 1e2 gives
  // 100, and "1.5E-2" gives 0.015. Negative zero loses its sign.
  const std::vector<Case> cases = {
      {R"("12.50")", "12.50"},
      {"12.50", "12.5"},
      {"12", "12"},
      {"-3", "-3"},
      {"18446744073709551615", "18446744073709551615"},
      {"0.1", "0.1"},
      {"1e2", "100"},
      {"-0", "0"},
      {R"("1.5e2")", "150"},
      {R"("1.5E-2")", "0.015"},
      {R"("25e+0")", "25"},
      {R"("-2e-3")", "-0.002"},
  };
  for (const Case& c : cases) {
    auto read = decode_balance(R"({"status":"success","balance":)" + c.balance + "}");
    ASSERT_TRUE(read.has_value()) << c.balance << ": " << read.error().text;
    EXPECT_EQ(decimal::to_string(read->balance), c.text) << c.balance;
  }
  // Amounts compare by number, so 7.0 read from a text equals the integer 7 although their scales
  // differ. The first reply also covers the array form.
  EXPECT_EQ(decode_balance(R"(["success","7.0"])").value().balance,
            decode_balance(R"({"status":"success","balance":7})").value().balance);
}

}  // namespace
}  // namespace records
