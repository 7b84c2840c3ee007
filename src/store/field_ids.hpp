// Key matchers of the stored records: each classifies a key by the index of the field it names,
// in declaration order, or by the field count (the mark of a key to skip). Matching is exact,
// byte for byte and case-sensitive, length first; matchers allocate nothing and never fail.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "src/records/record_shapes.hpp"

namespace store {

// Whether `key` is `name`, compared a byte at a time in place: names are a few bytes long, too
// short to be worth a call to memcmp.
constexpr bool names(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != name[i]) {
      return false;
    }
  }
  return true;
}

// The index of `key` among `fields`, or fields.size() when it names none of them. The field at
// `likely` is compared first, when there is one.
template <std::size_t N>
constexpr std::size_t identify_field(std::string_view key,
                                     const std::array<std::string_view, N>& fields,
                                     std::size_t likely = 0) {
  if (likely < N && names(key, fields[likely])) {
    return likely;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names(key, fields[i])) {
      return i;
    }
  }
  return N;
}

// The field names of a record in declaration order, as its shape (record_shapes.hpp) lists them.
template <records::Record R>
inline constexpr auto kFieldNames = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.name...};
    },
    records::RecordShape<R>::kFields);

// `number` 0 ... `date` 7; any other key 8.
constexpr std::size_t identify_header_field(std::string_view key) {
  return identify_field(key, kFieldNames<records::Header>);
}
// `reward` 0 ... `validator_fee` 4; any other key 5.
constexpr std::size_t identify_coinbase_data_field(std::string_view key) {
  return identify_field(key, kFieldNames<records::CoinbaseData>);
}
// `from` 0 ... `salt` 4; any other key 5.
constexpr std::size_t identify_trx_data_field(std::string_view key) {
  return identify_field(key, kFieldNames<records::TrxData>);
}

}  // namespace store
