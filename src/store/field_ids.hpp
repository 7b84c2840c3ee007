// Key matchers of the stored records: each classifies a key by the index of the field it names,
// in declaration order, or by the field count (the mark of a key to skip). Matching is exact,
// byte for byte and case-sensitive, length first; matchers allocate nothing and never fail.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace store {

// The index of `key` among `fields`, or fields.size() when it names none of them.
template <std::size_t N>
constexpr std::size_t identify_field(std::string_view key,
                                     const std::array<std::string_view, N>& fields) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key.size() == fields[i].size() && key == fields[i]) {
      return i;
    }
  }
  return N;
}

inline constexpr std::array<std::string_view, 2> kBlockFields = {"header", "body"};
inline constexpr std::array<std::string_view, 8> kHeaderFields = {
    "number", "hash", "previous", "validator", "relay", "merkel", "signature", "date"};
inline constexpr std::array<std::string_view, 2> kSignFields = {"signatgure", "key"};
inline constexpr std::array<std::string_view, 2> kBodyFields = {"coinbase", "transactions"};
inline constexpr std::array<std::string_view, 4> kCoinbaseFields = {"hash", "merkel", "size",
                                                                    "data"};
inline constexpr std::array<std::string_view, 5> kCoinbaseDataFields = {
    "reward", "fees", "relay_wallet", "relay_fee", "validator_fee"};
inline constexpr std::array<std::string_view, 4> kTransactionFields = {"hash", "data", "sign",
                                                                       "date"};
inline constexpr std::array<std::string_view, 5> kTrxDataFields = {"from", "to", "value", "fee",
                                                                   "salt"};
inline constexpr std::array<std::string_view, 3> kRelayFields = {"peerid", "wallet", "addr"};
inline constexpr std::array<std::string_view, 5> kValidatorFields = {"peerid", "wallet", "waiting",
                                                                     "ip", "join_date"};
inline constexpr std::array<std::string_view, 3> kPersonFields = {"wallet", "balance",
                                                                  "trxs_hashes"};

// `number` 0 ... `date` 7; any other key 8.
constexpr std::size_t identify_header_field(std::string_view key) {
  return identify_field(key, kHeaderFields);
}
// `reward` 0 ... `validator_fee` 4; any other key 5.
constexpr std::size_t identify_coinbase_data_field(std::string_view key) {
  return identify_field(key, kCoinbaseDataFields);
}
// `from` 0 ... `salt` 4; any other key 5.
constexpr std::size_t identify_trx_data_field(std::string_view key) {
  return identify_field(key, kTrxDataFields);
}

}  // namespace store
