/*
 * Writes records as BSON documents by walking their layouts at compile time. Each public function
 * passes a filling step to built, which runs it on a temporary libbson document and returns an
 * owned copy. append_fields visits the fields of a record and append_value picks the element by
 * the member's C++ type, calling back into append_fields for nested records. Only the block's
 * coinbase size is checked for range, and that happens before anything is written.
 */
#include "src/store/documents.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "src/records/value_forms_json.hpp"
#include "src/store/errors.hpp"
#include "src/store/record_layouts.hpp"

namespace store {
namespace {

// libbson takes key lengths as int and measures a key up to its terminator when given a negative
// one; the explicit length lets keys be views without a terminator.
int key_length(std::string_view key) {
  return static_cast<int>(key.size());
}

void append_text(bson_t* doc, std::string_view key, std::string_view text) {
  bson_append_utf8(doc, key.data(), key_length(key), text.data(), static_cast<int>(text.size()));
}

// Declared ahead because append_fields and append_value call each other for nested records.
template <class T>
void append_value(bson_t* doc, std::string_view key, const T& value);

// Every field of `record` under its name, in declaration order.
template <records::Record R>
void append_fields(bson_t* doc, const R& record) {
  Layout<R>::for_each_field(
      record, [doc](std::string_view key, const auto& value) { append_value(doc, key, value); });
}

// The element of one value, by its type (see documents.hpp). A member kept as a wallet text is a
// std::string and is written as one.
template <class T>
void append_value(bson_t* doc, std::string_view key, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_text(doc, key, value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    bson_append_int64(doc, key.data(), key_length(key), value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    bson_append_int32(doc, key.data(), key_length(key), value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // block_to_document has refused every value beyond Int64.
    bson_append_int64(doc, key.data(), key_length(key), static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, records::Amount>) {
    append_text(doc, key, decimal::to_string(value));
  } else if constexpr (std::is_same_v<T, records::WalletAddress>) {
    append_text(doc, key, records::wallet_address_text(value));
  } else if constexpr (std::is_same_v<T, records::Signature>) {
    append_text(doc, key, records::signature_text(value));
  } else if constexpr (std::is_same_v<T, records::PeerId>) {
    append_text(doc, key, records::peer_id_text(value));
  } else if constexpr (records::kIsOptional<T>) {
    // The key is written either way: a held value takes the form of its own type, an empty one
    // becomes Null.
    if (value) {
      append_value(doc, key, *value);
    } else {
      bson_append_null(doc, key.data(), key_length(key));
    }
  } else if constexpr (kIsList<T>) {
    // Array items are keyed "0", "1", ...
    bson_t list;
    // The child writes into the parent's buffer, so `doc` must not be appended to until the
    // matching end call has closed the array; the same holds for the nested document below.
    bson_append_array_begin(doc, key.data(), key_length(key), &list);
    // Room for the longest index, the ten digits of 4294967295, and its terminator.
    char index_buffer[16];
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char* index = nullptr;
      // The digits may lie in a table of libbson's own instead of index_buffer, so they are read
      // through `index` alone.
      const auto length = bson_uint32_to_string(static_cast<std::uint32_t>(i), &index, index_buffer,
                                                sizeof index_buffer);
      append_value(&list, std::string_view(index, length), value[i]);
    }
    bson_append_array_end(doc, &list);
  } else {
    // A member type with no branch above and no record shape stops the build here instead of being
    // left out of the stored document.
    static_assert(records::Record<T>, "no stored form for this member type");
    bson_t child;
    bson_append_document_begin(doc, key.data(), key_length(key), &child);
    append_fields(&child, value);
    bson_append_document_end(doc, &child);
  }
}

// Builds in a libbson document of its own, whose nested appends need no copies, then hands the
// bytes over as the caller's document.
template <class Fill>
mongo::Document built(Fill fill) {
  // The document may have grown onto the heap, so it needs bson_destroy, and the copy has to be
  // taken before that frees the bytes.
  bson_t doc = BSON_INITIALIZER;
  fill(&doc);
  auto owned = mongo::Document::copy_of(doc);
  bson_destroy(&doc);
  return owned;
}

}  // namespace

std::expected<mongo::Document, ConversionError> block_to_document(const records::Block& block) {
  // Checked up front because append_value has no way to report a failure. 9223372036854775807
  // passes; 9223372036854775808 is returned as an error whose text ends in that number.
  const std::uint64_t size = block.body.coinbase.size;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(ConversionError{std::string(kSizeOutOfRange) + std::to_string(size)});
  }
  return built([&](bson_t* doc) { append_fields(doc, block); });
}

mongo::Document transaction_to_document(const records::Transaction& transaction) {
  return built([&](bson_t* doc) { append_fields(doc, transaction); });
}

mongo::Document relay_to_document(const records::Relay& relay) {
  return built([&](bson_t* doc) { append_fields(doc, relay); });
}

mongo::Document validator_to_document(const records::Validator& validator) {
  return built([&](bson_t* doc) { append_fields(doc, validator); });
}

mongo::Document person_to_document(const records::Person& person) {
  return built([&](bson_t* doc) { append_fields(doc, person); });
}

mongo::Document outnode_to_document(const records::PeerId& peerid) {
  // The key is spelled out here because a lone peer id is no record with a layout to name it.
  return built([&](bson_t* doc) { append_text(doc, "peerid", records::peer_id_text(peerid)); });
}

}  // namespace store
