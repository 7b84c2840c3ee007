// The rules by which a stored element is read as each value kind, shared by both reading roads.
// `E` is an element source (RawElement or DecodedElement); every rule consumes the element it is
// given and returns the value or the refusal. Numbers are never converted between floating point
// and integer, and no element type is coerced into a text.
#pragma once

#include <bson/bson.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/identity/peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/errors.hpp"
#include "src/store/read_error.hpp"
#include "src/store/utf8.hpp"

namespace store {

// Where a value kind does not accept the element: the description of what was found. Texts are
// decoded for the description, and special values walked, so damaged bytes are refused as such.
template <class E>
std::expected<std::string, ReadError> describe_found(E& element) {
  switch (element.type()) {
    case BSON_TYPE_DOUBLE:
      return describe_double(element.real());
    case BSON_TYPE_UTF8: {
      auto text = element.text_view();
      if (!text) {
        return std::unexpected(text.error());
      }
      return describe_string(*text);
    }
    case BSON_TYPE_BOOL:
      return describe_boolean(element.flag());
    case BSON_TYPE_NULL:
      return std::string(kFoundNull);
    case BSON_TYPE_INT32:
      return describe_integer(element.int32());
    case BSON_TYPE_INT64:
      return describe_integer(element.int64());
    case BSON_TYPE_ARRAY:
      return std::string(kFoundArray);
    case BSON_TYPE_DOCUMENT:
      return std::string(kFoundMap);
    case BSON_TYPE_BINARY:
      if (element.binary_subtype() == BSON_SUBTYPE_BINARY) {
        return std::string(kFoundBytes);
      }
      [[fallthrough]];
    default:
      // The special types reach a reader as a document of "$" keys.
      if (auto checked = element.check(); !checked) {
        return std::unexpected(checked.error());
      }
      return std::string(kFoundMap);
  }
}

template <class E>
ReadError refuse_type(E& element, std::string_view expected) {
  auto found = describe_found(element);
  return found ? invalid_type(*found, expected) : found.error();
}

template <class T>
std::expected<void, ReadError> assign(T& target, std::expected<T, ReadError> value) {
  if (!value) {
    return std::unexpected(value.error());
  }
  target = std::move(*value);
  return {};
}

// String, or Binary of subtype 0 holding UTF-8, seen in place: for the value forms, which parse
// the text and keep nothing of it.
template <class E>
std::expected<std::string_view, ReadError> view_text(E& element) {
  if (element.type() == BSON_TYPE_UTF8) {
    return element.text_view();
  }
  if (element.type() == BSON_TYPE_BINARY && element.binary_subtype() == BSON_SUBTYPE_BINARY) {
    const auto bytes = element.binary();
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (!valid_utf8(text, bytes.size())) {
      return std::unexpected(invalid_value(kFoundBytes, kExpectText));
    }
    return std::string_view(text, bytes.size());
  }
  return std::unexpected(refuse_type(element, kExpectText));
}

// String, or Binary of subtype 0 holding UTF-8, into `out`.
template <class E>
std::expected<void, ReadError> read_text(E& element, std::string& out) {
  if (element.type() == BSON_TYPE_UTF8) {
    return element.take_text(out);
  }
  auto text = view_text(element);
  if (!text) {
    return std::unexpected(text.error());
  }
  out.assign(*text);
  return {};
}

// Int64 as is, Int32 widened.
template <class E>
std::expected<std::int64_t, ReadError> read_i64(E& element) {
  if (element.type() == BSON_TYPE_INT64) {
    return element.int64();
  }
  if (element.type() == BSON_TYPE_INT32) {
    return element.int32();
  }
  return std::unexpected(refuse_type(element, kExpectI64));
}

// Int32 or Int64 of 0 or more.
template <class E>
std::expected<std::uint64_t, ReadError> read_u64(E& element) {
  if (element.type() != BSON_TYPE_INT64 && element.type() != BSON_TYPE_INT32) {
    return std::unexpected(refuse_type(element, kExpectUsize));
  }
  const std::int64_t value = element.type() == BSON_TYPE_INT64 ? element.int64() : element.int32();
  if (value < 0) {
    return std::unexpected(invalid_value(describe_integer(value), kExpectUsize));
  }
  return static_cast<std::uint64_t>(value);
}

// Int32 as is; Int64 within the 32-bit range narrowed.
template <class E>
std::expected<std::int32_t, ReadError> read_i32(E& element) {
  if (element.type() == BSON_TYPE_INT32) {
    return element.int32();
  }
  if (element.type() == BSON_TYPE_INT64) {
    const std::int64_t value = element.int64();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(invalid_value(describe_integer(value), kExpectI32));
    }
    return static_cast<std::int32_t>(value);
  }
  return std::unexpected(refuse_type(element, kExpectI32));
}

// A String handed to a value form's parser before its UTF-8 is checked: every such parser takes
// ASCII only, so a text it accepts is UTF-8, and the check is made only for a text it refuses,
// whose malformed bytes are refused as such first. `refuse(text)` gives the refusal of a text
// that is UTF-8 but does not parse.
template <class E, class Parse, class Refuse>
auto parse_string(E& element, Parse parse, Refuse refuse)
    -> std::expected<typename decltype(parse(std::string_view{}))::value_type, ReadError> {
  auto value = parse(element.unchecked_text());
  if (value) {
    return std::move(*value);
  }
  auto text = element.text_view();
  if (!text) {
    return std::unexpected(text.error());
  }
  return std::unexpected(refuse(*text, value.error()));
}

// A String only, parsed as decimal text and kept at its scale.
template <class E>
std::expected<records::Amount, ReadError> read_amount(E& element) {
  if (element.type() != BSON_TYPE_UTF8) {
    return std::unexpected(refuse_type(element, kExpectText));
  }
  return parse_string(
      element, records::parse_amount_text,
      [](std::string_view, records::Error& error) { return custom_error(std::move(error.text)); });
}

// A text handed to `parse`, whose failure text becomes a custom refusal.
template <class E, class Parse>
auto read_parsed_text(E& element, Parse parse)
    -> std::expected<typename decltype(parse(std::string_view{}))::value_type, ReadError> {
  if (element.type() == BSON_TYPE_UTF8) {
    return parse_string(element, parse, [](std::string_view, records::Error& error) {
      return custom_error(std::move(error.text));
    });
  }
  auto text = view_text(element);
  if (!text) {
    return std::unexpected(text.error());
  }
  auto value = parse(*text);
  if (!value) {
    return std::unexpected(custom_error(std::move(value.error().text)));
  }
  return std::move(*value);
}

// A text holding an SS58 address; its checksum is left with the element's pending addresses,
// when it has them.
template <class E>
std::expected<records::WalletAddress, ReadError> read_wallet(E& element) {
  records::PendingAddresses* pending = element.pending_addresses();
  return read_parsed_text(element, [pending](std::string_view text) {
    return records::read_wallet_address_text(text, pending);
  });
}

// A wallet address held as its text: the canonical SS58 text (version 42) of the key it carries.
template <class E>
std::expected<void, ReadError> read_wallet_text(E& element, std::string& out) {
  auto wallet = read_wallet(element);
  if (!wallet) {
    return std::unexpected(wallet.error());
  }
  out = records::wallet_address_text(*wallet);
  return {};
}

// A text holding hexadecimal digits of exactly 64 bytes.
template <class E>
std::expected<records::Signature, ReadError> read_signature(E& element) {
  return read_parsed_text(
      element, [](std::string_view text) { return records::decode_signature_text(text); });
}

// A String holding the base58 text, or a Binary of subtype 0 holding the multihash bytes; a
// an ObjectId is refused like every other type, on both roads.
template <class E>
std::expected<records::PeerId, ReadError> read_peer_id(E& element) {
  if (element.type() == BSON_TYPE_UTF8) {
    return parse_string(element, p2p::PeerId::from_text, [](std::string_view text, const auto&) {
      return invalid_value(describe_string(text), kExpectPeerId);
    });
  }
  const bool bytes =
      element.type() == BSON_TYPE_BINARY && element.binary_subtype() == BSON_SUBTYPE_BINARY;
  if (bytes) {
    auto peer = p2p::PeerId::from_bytes(element.binary());
    if (!peer) {
      return std::unexpected(invalid_value(kFoundBytes, kExpectPeerId));
    }
    return std::move(*peer);
  }
  return std::unexpected(refuse_type(element, kExpectPeerId));
}

// Null (or, in the map form, a missing key) is absent; any other value is a peer id.
template <class E>
std::expected<std::optional<records::PeerId>, ReadError> read_optional_peer_id(E& element) {
  if (element.type() == BSON_TYPE_NULL) {
    return std::optional<records::PeerId>{};
  }
  auto peer = read_peer_id(element);
  if (!peer) {
    return std::unexpected(peer.error());
  }
  return std::optional<records::PeerId>(std::move(*peer));
}

// An Array whose items are each read by `read_item(item, into)` into a new last entry of `list`,
// which is empty; the first refusal ends the read. Room is reserved for the known item count,
// but never for more than 1 MiB of items.
template <class Item, class E, class ReadItem>
std::expected<void, ReadError> read_list(E& element, std::vector<Item>& list, ReadItem read_item) {
  if (element.type() != BSON_TYPE_ARRAY) {
    return std::unexpected(refuse_type(element, kExpectList));
  }
  auto items = element.items();
  if (!items) {
    return std::unexpected(items.error());
  }
  if (const auto hint = element.size_hint()) {
    constexpr std::size_t kMaxReserved = (std::size_t{1} << 20) / sizeof(Item);
    list.reserve(std::min(*hint, kMaxReserved));
  }
  while (true) {
    auto item = items->next();
    if (!item) {
      return std::unexpected(item.error());
    }
    if (!*item) {
      return {};
    }
    if (auto read = read_item(**item, list.emplace_back()); !read) {
      return read;
    }
  }
}

}  // namespace store
