/*
 * Turns the bytes of one BSON document into a tree of Values and hands that tree to the readers
 * piece by piece. decode_document starts at the root, then decode_children and decode_value call
 * each other down the nesting, and the first damaged element ends the whole decoding with its
 * error. DecodedEntries and DecodedItems later walk the finished tree by position, giving out
 * elements that borrow its Values, so the tree must stay in place while it is read.
 */
#include "src/store/decoded.hpp"

#include <string_view>
#include <unordered_map>

#include "src/store/errors.hpp"
#include "src/store/raw_element.hpp"

namespace store {
namespace {

// Deeper nesting than this is no document a server stores; refusing it keeps the stack bounded.
constexpr int kMaxDepth = 400;

std::expected<void, ReadError> decode_children(const RawElement& element, Value& into, int depth);

// `depth` is that of the document or array holding the element; only a nested container passes on
// a higher one, and decode_children checks it there.
std::expected<Value, ReadError> decode_value(const RawElement& given, int depth) {
  RawElement element = given;
  Value value;
  value.type = element.type();
  switch (value.type) {
    case BSON_TYPE_DOUBLE:
      value.real = element.real();
      break;
    case BSON_TYPE_UTF8: {
      if (auto text = element.take_text(value.bytes); !text) {
        return std::unexpected(text.error());
      }
      break;
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY:
      if (auto children = decode_children(element, value, depth + 1); !children) {
        return std::unexpected(children.error());
      }
      break;
    case BSON_TYPE_BINARY: {
      value.subtype = element.binary_subtype();
      const auto bytes = element.binary();
      value.bytes.assign(bytes.begin(), bytes.end());
      break;
    }
    case BSON_TYPE_OID: {
      const auto bytes = element.object_id();
      value.bytes.assign(bytes.begin(), bytes.end());
      break;
    }
    case BSON_TYPE_BOOL:
      value.flag = element.flag();
      break;
    case BSON_TYPE_INT32:
      value.integer = element.int32();
      break;
    case BSON_TYPE_INT64:
      value.integer = element.int64();
      break;
    default:
      // The remaining types are held by their type alone; their texts and scopes must still be
      // sound bytes.
      if (auto checked = element.check(); !checked) {
        return std::unexpected(checked.error());
      }
  }
  return value;
}

std::expected<void, ReadError> decode_children(const RawElement& element, Value& into, int depth) {
  // The root comes in at depth 1, so 400 containers one within another are accepted and the 401st
  // is refused before its elements are read.
  if (depth > kMaxDepth) {
    return std::unexpected(malformed(kMalformedElement));
  }
  if (element.type() == BSON_TYPE_ARRAY) {
    auto items = element.items();
    if (!items) {
      return std::unexpected(items.error());
    }
    while (true) {
      auto item = items->next();
      if (!item) {
        return std::unexpected(item.error());
      }
      if (!*item) {
        return {};
      }
      auto value = decode_value(**item, depth);
      if (!value) {
        return std::unexpected(value.error());
      }
      // An item's place in `entries` is its order in the bytes; the key stored with it is dropped.
      into.entries.push_back(Entry{{}, std::move(*value)});
    }
  }
  auto entries = element.entries();
  if (!entries) {
    return std::unexpected(entries.error());
  }
  // Keys point into the stored bytes, which outlive the decoding.
  std::unordered_map<std::string_view, std::size_t> seen;
  while (true) {
    auto entry = entries->next();
    if (!entry) {
      return std::unexpected(entry.error());
    }
    if (!*entry) {
      return {};
    }
    if (auto key = (*entry)->check_key(); !key) {
      return key;
    }
    // Decoded before the key is looked up, so a damaged value fails the document even where a
    // repeated key would have replaced it.
    auto value = decode_value((*entry)->value, depth);
    if (!value) {
      return std::unexpected(value.error());
    }
    // Positions are kept rather than pointers, since push_back may move the entries. For {a: 1, b:
    // 2, a: 3}, `a` is noted at 0 and `b` at 1; the second `a` finds 0 and overwrites there,
    // leaving {a: 3, b: 2}.
    const auto [at, fresh] = seen.try_emplace((*entry)->key, into.entries.size());
    if (fresh) {
      into.entries.push_back(Entry{std::string((*entry)->key), std::move(*value)});
    } else {
      into.entries[at->second].value = std::move(*value);
    }
  }
}

}  // namespace

std::expected<Value, ReadError> decode_document(std::span<const std::uint8_t> bytes) {
  auto whole = raw_document(bytes);
  if (!whole) {
    return std::unexpected(whole.error());
  }
  Value document;
  document.type = BSON_TYPE_DOCUMENT;
  if (auto children = decode_children(*whole, document, 1); !children) {
    return std::unexpected(children.error());
  }
  return document;
}

std::expected<std::optional<DecodedEntry>, ReadError> DecodedEntries::next() {
  if (at_ == entries_.size()) {
    return std::nullopt;
  }
  // The result holds a view of the key and a pointer to the value, so the vector must not grow or
  // go away while it is in use.
  Entry& entry = entries_[at_++];
  return DecodedEntry{entry.key, DecodedElement(entry.value, pending_)};
}

std::expected<std::optional<DecodedElement>, ReadError> DecodedItems::next() {
  if (at_ == items_.size()) {
    return std::nullopt;
  }
  return DecodedElement(items_[at_++].value, pending_);
}

std::span<const std::uint8_t> DecodedElement::binary() const {
  return {reinterpret_cast<const std::uint8_t*>(value_->bytes.data()), value_->bytes.size()};
}

}  // namespace store
