// One element of stored BSON bytes, read in place: the source of the raw-bytes reading road.
// Nothing is decoded before a reader asks for it, so an element that no reader reaches is never
// examined. Texts and document keys must be strict UTF-8; a damaged element or a text that is not
// UTF-8 is refused as malformed where it is met.
//
// A RawElement borrows the bytes of its document: they must outlive it and every element, entry
// and item taken from it. An entry or item stands on the iterator of the entries or items it came
// from, so it is read before their next `next()` (libbson's iterator is not copied per element:
// reading one back right after libbson wrote it stalls the processor). Not thread-safe; each
// reader uses its own.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/store/read_error.hpp"

namespace records {
class PendingAddresses;
}

namespace store {

class RawElement;

struct RawEntry;

// The elements of one embedded document, in stored order, repeated keys included.
class RawEntries {
 public:
  // Positioned by RawElement::entries, which opens the iterator in place.
  explicit RawEntries(records::PendingAddresses* pending) : iter_{}, pending_(pending) {}
  // The next entry, none at the end of the document, or a malformed element. Its key is not
  // checked as UTF-8 yet (see RawEntry::check_key).
  std::expected<std::optional<RawEntry>, ReadError> next();

 private:
  friend class RawElement;
  bson_iter_t iter_;
  std::uint32_t length_ = 0;
  records::PendingAddresses* pending_;
};

// The elements of one array, in stored order; their keys are not looked at.
class RawItems {
 public:
  // Positioned by RawElement::items, which opens the iterator in place.
  explicit RawItems(records::PendingAddresses* pending) : iter_{}, pending_(pending) {}
  std::expected<std::optional<RawElement>, ReadError> next();

 private:
  friend class RawElement;
  bson_iter_t iter_;
  std::uint32_t length_ = 0;
  records::PendingAddresses* pending_;
};

class RawElement {
 public:
  // REQUIRES: `iter` stands on an element (bson_iter_next returned true for it) and stays there
  // while the element is read.
  explicit RawElement(const bson_iter_t& iter, records::PendingAddresses* pending = nullptr)
      : iter_(&iter), pending_(pending) {}
  // A whole document as an element of type Document. REQUIRES: `bytes` passed bson_init_static.
  explicit RawElement(std::span<const std::uint8_t> bytes) : whole_(bytes) {}

  // Where the wallet addresses read from this element and the elements within it leave their
  // checksums (see records::PendingAddresses); null: each is compared as it is read.
  records::PendingAddresses* pending_addresses() const { return pending_; }
  RawElement holding_addresses_in(records::PendingAddresses* pending) const {
    RawElement element = *this;
    element.pending_ = pending;
    return element;
  }

  // The iterator checked the element's length when it stepped onto it, so its value is read with
  // libbson's inline accessors, which check nothing again.
  bson_type_t type() const {
    return whole_.empty() ? bson_iter_type_unsafe(iter_) : BSON_TYPE_DOCUMENT;
  }
  // REQUIRES: type() is BSON_TYPE_BINARY.
  std::uint8_t binary_subtype() const;
  std::span<const std::uint8_t> binary() const;
  // REQUIRES: type() is BSON_TYPE_OID.
  std::span<const std::uint8_t> object_id() const;
  // REQUIRES: type() is BSON_TYPE_INT32, BSON_TYPE_INT64, BSON_TYPE_DOUBLE, BSON_TYPE_BOOL.
  std::int32_t int32() const { return bson_iter_int32_unsafe(iter_); }
  std::int64_t int64() const { return bson_iter_int64_unsafe(iter_); }
  double real() const { return bson_iter_double_unsafe(iter_); }
  bool flag() const { return bson_iter_bool_unsafe(iter_); }
  // The text into `out`. REQUIRES: type() is BSON_TYPE_UTF8. Fails when the text is not UTF-8.
  std::expected<void, ReadError> take_text(std::string& out) const;
  // take_text's text seen in place, for readers that keep nothing of it; lives as the bytes do.
  std::expected<std::string_view, ReadError> text_view() const;
  // text_view's text before its UTF-8 is checked, for parsers that take ASCII only.
  std::string_view unchecked_text() const;
  // REQUIRES: type() is BSON_TYPE_DOCUMENT.
  std::expected<RawEntries, ReadError> entries() const;
  // REQUIRES: type() is BSON_TYPE_ARRAY.
  std::expected<RawItems, ReadError> items() const;
  // Walks the whole value (nested documents and arrays, the scope of code with scope, every
  // text and document key) and fails when any of it is damaged; used for skipped values and
  // for the special element types.
  std::expected<void, ReadError> check() const;
  // The number of items of an array, counted by stepping over them with an iterator of its own,
  // which looks at each item's length only: a damaged item ends the count, and the read that
  // follows refuses it. REQUIRES: type() is BSON_TYPE_ARRAY.
  std::optional<std::size_t> size_hint() const;

 private:
  const bson_iter_t* iter_ = nullptr;
  std::span<const std::uint8_t> whole_;
  records::PendingAddresses* pending_ = nullptr;
};

struct RawEntry {
  std::string_view key;
  RawElement value;
  // Fails when the key is not UTF-8. Checked only when asked: a reader that compares keys with
  // names of ASCII checks only a key that matches none of them.
  std::expected<void, ReadError> check_key() const;
};

// Positions an element on the whole document `bytes` (type Document), or fails when the total
// length or the terminating zero does not fit.
std::expected<RawElement, ReadError> raw_document(std::span<const std::uint8_t> bytes);

}  // namespace store
