#include "src/wallet/transaction.hpp"

#include "platform/crypto/ss58.hpp"
#include "src/records/json_record.hpp"
#include "src/records/value_forms_json.hpp"

namespace mv_transaction {

// Found by argument-dependent lookup from the generic record writer; amounts and signatures
// take the node's own value writers.
void write_value(records::JsonWriter& writer, const PublicKey& key) {
  records::write_json_string(writer.out(), crypto::ss58_encode(key.bytes));
}

}  // namespace mv_transaction

namespace records {

template <>
struct RecordShape<mv_transaction::TrxData> {
  using T = mv_transaction::TrxData;
  static constexpr std::string_view kName = "TrxData";
  static constexpr auto kFields =
      std::make_tuple(field("from", &T::from), field("to", &T::to), field("value", &T::value),
                      field("fee", &T::fee), field("salt", &T::salt));
};

template <>
struct RecordShape<mv_transaction::Sign> {
  using T = mv_transaction::Sign;
  static constexpr std::string_view kName = "Sign";
  static constexpr auto kFields =
      std::make_tuple(field("signatgure", &T::signatgure), field("key", &T::key));
};

template <>
struct RecordShape<mv_transaction::Transaction> {
  using T = mv_transaction::Transaction;
  static constexpr std::string_view kName = "Transaction";
  static constexpr auto kFields = std::make_tuple(field("hash", &T::hash), field("data", &T::data),
                                                  field("sign", &T::sign), field("date", &T::date));
};

}  // namespace records

namespace mv_transaction {

void encode_submitted_trx_data(std::string& out, const TrxData& data) {
  records::JsonWriter writer(out);
  records::write_value(writer, data);
}

void encode_submitted_sign(std::string& out, const Sign& sign) {
  records::JsonWriter writer(out);
  records::write_value(writer, sign);
}

void encode_submitted_transaction(std::string& out, const Transaction& transaction) {
  records::JsonWriter writer(out);
  records::write_value(writer, transaction);
}

}  // namespace mv_transaction
