// The stored records as the record reader sees them: for each, its fields in declaration order,
// its description texts, and the value rule of every field.
#pragma once

#include <cstdint>
#include <expected>

#include "src/records/block.hpp"
#include "src/records/network.hpp"
#include "src/store/errors.hpp"
#include "src/store/field_ids.hpp"
#include "src/store/record_reader.hpp"
#include "src/store/value_rules.hpp"

namespace store {

// Each spec ties one record type to its field table, its two texts and a read_field that turns the
// element at a given field index into the matching member. The specs hold no state, and all their
// members are static or types, so a spec is handed over as a template argument, as in
// read_record<SignSpec>. Nesting runs through that call: BlockSpec leads to a header and a body,
// and the body leads down to single transactions. Inner specs stand first because outer ones name
// them. The indexes in read_field must keep the order of kFields.
struct SignSpec {
  using Record = records::Sign;
  static constexpr const auto& kFields = kSignFields;
  static constexpr std::string_view kTypeText = kSignText;
  static constexpr std::string_view kLengthText = kSignLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    // Index 0 is signatgure and any other index is taken as key, so the caller must pass only
    // positions that kFields has; an index of 5 would also be read into key.
    if (index == 0) {
      return assign(out.signatgure, read_signature(value));
    }
    return assign(out.key, read_wallet(value));
  }
};

struct TrxDataSpec {
  using Record = records::TrxData;
  // Binds a reference to the table, so its exact type, length included, is deduced and nothing is
  // copied.
  static constexpr const auto& kFields = kTrxDataFields;
  static constexpr std::string_view kTypeText = kTrxDataText;
  static constexpr std::string_view kLengthText = kTrxDataLengthText;
  static constexpr std::uint32_t kOptional = 0;

  // E is deduced from value, so one set of rules serves every element type that the read functions
  // accept.
  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        // from uses the text rule and to the wallet rule, because the record keeps the first as a
        // string and the second as a WalletAddress.
        return assign(out.from, read_text(value));
      case 1:
        return assign(out.to, read_wallet(value));
      case 2:
        return assign(out.value, read_amount(value));
      case 3:
        return assign(out.fee, read_amount(value));
      // default stands for the last field. If a field is added after salt, salt needs its own case
      // 4 first; otherwise indexes 4 and 5 would both be written to salt.
      default:
        return assign(out.salt, read_i32(value));
    }
  }
};

struct TransactionSpec {
  using Record = records::Transaction;
  static constexpr const auto& kFields = kTransactionFields;
  static constexpr std::string_view kTypeText = kTransactionText;
  static constexpr std::string_view kLengthText = kTransactionLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        return assign(out.hash, read_text(value));
      case 1:
        // The nested spec has its own numbering: index 1 here is data, while inside TrxDataSpec
        // the count starts again at 0 with from.
        return assign(out.data, read_record<TrxDataSpec>(value));
      case 2:
        return assign(out.sign, read_record<SignSpec>(value));
      default:
        return assign(out.date, read_text(value));
    }
  }
};

// reward, relay_fee and validator_fee are complete transactions with a hash and sign of their own,
// whereas fees is a bare amount.
struct CoinbaseDataSpec {
  using Record = records::CoinbaseData;
  static constexpr const auto& kFields = kCoinbaseDataFields;
  static constexpr std::string_view kTypeText = kCoinbaseDataText;
  static constexpr std::string_view kLengthText = kCoinbaseDataLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        return assign(out.reward, read_record<TransactionSpec>(value));
      case 1:
        return assign(out.fees, read_amount(value));
      case 2:
        return assign(out.relay_wallet, read_wallet(value));
      case 3:
        return assign(out.relay_fee, read_record<TransactionSpec>(value));
      default:
        return assign(out.validator_fee, read_record<TransactionSpec>(value));
    }
  }
};

struct CoinbaseSpec {
  using Record = records::Coinbase;
  static constexpr const auto& kFields = kCoinbaseFields;
  static constexpr std::string_view kTypeText = kCoinbaseText;
  static constexpr std::string_view kLengthText = kCoinbaseLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        return assign(out.hash, read_text(value));
      case 1:
        return assign(out.merkel, read_text(value));
      case 2:
        // The rule has to fit the member: size is unsigned 64-bit, unlike the signed number of a
        // header or waiting of a validator.
        return assign(out.size, read_u64(value));
      default:
        return assign(out.data, read_record<CoinbaseDataSpec>(value));
    }
  }
};

struct BodySpec {
  using Record = records::Body;
  static constexpr const auto& kFields = kBodyFields;
  static constexpr std::string_view kTypeText = kBodyText;
  static constexpr std::string_view kLengthText = kBodyLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    if (index == 0) {
      return assign(out.coinbase, read_record<CoinbaseSpec>(value));
    }
    // The lambda reads one item of the list. It takes the same E as the list itself, so a list and
    // its items must share one element type.
    return assign(out.transactions, read_list<records::Transaction>(value, [](E& item) {
                    return read_record<TransactionSpec>(item);
                  }));
  }
};

struct HeaderSpec {
  using Record = records::Header;
  static constexpr const auto& kFields = kHeaderFields;
  static constexpr std::string_view kTypeText = kHeaderText;
  static constexpr std::string_view kLengthText = kHeaderLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        return assign(out.number, read_i64(value));
      case 1:
        return assign(out.hash, read_text(value));
      case 2:
        return assign(out.previous, read_text(value));
      case 3:
        // Both ids go into plain PeerId members, which have no absent state, so they take the
        // required rule and not the optional one used by RelaySpec.
        return assign(out.validator, read_peer_id(value));
      case 4:
        return assign(out.relay, read_peer_id(value));
      case 5:
        return assign(out.merkel, read_text(value));
      case 6:
        // signature is a whole Sign, key included, and not just the signature bytes.
        return assign(out.signature, read_record<SignSpec>(value));
      default:
        return assign(out.date, read_text(value));
    }
  }
};

// The outermost spec. A transfer amount, for example, is reached through index 1 here (body),
// index 1 of BodySpec (transactions), index 1 of TransactionSpec (data) and index 2 of TrxDataSpec
// (value).
struct BlockSpec {
  using Record = records::Block;
  static constexpr const auto& kFields = kBlockFields;
  static constexpr std::string_view kTypeText = kBlockText;
  static constexpr std::string_view kLengthText = kBlockLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    if (index == 0) {
      return assign(out.header, read_record<HeaderSpec>(value));
    }
    return assign(out.body, read_record<BodySpec>(value));
  }
};

struct RelaySpec {
  using Record = records::Relay;
  static constexpr const auto& kFields = kRelayFields;
  static constexpr std::string_view kTypeText = kRelayText;
  static constexpr std::string_view kLengthText = kRelayLengthText;
  // The bit position is the field index: peerid is index 0, so the mask is 1. If the fields are
  // reordered, the shift must move with them.
  static constexpr std::uint32_t kOptional = 1u << 0;  // peerid

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        // This rule and the bit in kOptional belong together; a field made required again has to
        // lose both, along with the std::optional of its member.
        return assign(out.peerid, read_optional_peer_id(value));
      case 1:
        // wallet stays a string here, while ValidatorSpec reads its wallet into a WalletAddress,
        // so the two cannot be compared without a conversion.
        return assign(out.wallet, read_text(value));
      default:
        return assign(out.addr, read_text(value));
    }
  }
};

struct ValidatorSpec {
  using Record = records::Validator;
  static constexpr const auto& kFields = kValidatorFields;
  static constexpr std::string_view kTypeText = kValidatorText;
  static constexpr std::string_view kLengthText = kValidatorLengthText;
  // No bit is set, so peerid is required here, unlike in RelaySpec.
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        return assign(out.peerid, read_peer_id(value));
      case 1:
        return assign(out.wallet, read_wallet(value));
      case 2:
        return assign(out.waiting, read_i64(value));
      case 3:
        return assign(out.ip, read_text(value));
      default:
        return assign(out.join_date, read_text(value));
    }
  }
};

struct PersonSpec {
  using Record = records::Person;
  static constexpr const auto& kFields = kPersonFields;
  static constexpr std::string_view kTypeText = kPersonText;
  static constexpr std::string_view kLengthText = kPersonLengthText;
  static constexpr std::uint32_t kOptional = 0;

  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, Record& out) {
    switch (index) {
      case 0:
        // The member is a WalletAddress, as in ValidatorSpec, but it is filled by a different
        // rule. Since both rules fit the same member type, the compiler may not notice if they are
        // swapped.
        return assign(out.wallet, read_wallet_text(value));
      case 1:
        return assign(out.balance, read_amount(value));
      default:
        // Built like the list in BodySpec, but the items are plain texts, so no nested spec is
        // involved.
        return assign(out.trxs_hashes,
                      read_list<std::string>(value, [](E& item) { return read_text(item); }));
    }
  }
};

}  // namespace store
