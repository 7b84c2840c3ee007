// A decoded document: a BSON value parsed whole from its bytes, the source of the decoded reading
// road. Decoding checks every element (lengths, terminators, strict UTF-8 of texts and document
// keys), so reading a decoded value never meets damaged bytes. Where the bytes repeat a key, the
// decoded document holds it once, at the place of its first occurrence with the value of its last.
// A Value built by hand may hold a key twice; the readers then refuse it as a duplicate field.
//
// Values are plain data: copyable, movable, safe to hand between threads.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/store/read_error.hpp"

namespace records {
class PendingAddresses;
}

namespace store {

struct Entry;

struct Value {
  bson_type_t type = BSON_TYPE_NULL;
  std::uint8_t subtype = 0;    // of a Binary
  std::int64_t integer = 0;    // Int32, Int64
  double real = 0;             // Double
  bool flag = false;           // Boolean
  std::string bytes;           // String text, Binary bytes, ObjectId bytes
  std::vector<Entry> entries;  // Document entries, or Array items (with empty keys)
};

struct Entry {
  std::string key;
  Value value;
};

// Decodes one whole document (a value of type Document), or fails when any of it is damaged.
std::expected<Value, ReadError> decode_document(std::span<const std::uint8_t> bytes);

class DecodedElement;
struct DecodedEntry;

// The entries of a decoded Document in their order; moving through them consumes their values.
class DecodedEntries {
 public:
  explicit DecodedEntries(std::vector<Entry>& entries, records::PendingAddresses* pending)
      : entries_(entries), pending_(pending) {}
  // Never fails: the entries were checked when the document was decoded.
  std::expected<std::optional<DecodedEntry>, ReadError> next();

 private:
  std::vector<Entry>& entries_;
  records::PendingAddresses* pending_;
  std::size_t at_ = 0;
};

class DecodedItems {
 public:
  explicit DecodedItems(std::vector<Entry>& items, records::PendingAddresses* pending)
      : items_(items), pending_(pending) {}
  std::expected<std::optional<DecodedElement>, ReadError> next();

 private:
  std::vector<Entry>& items_;
  records::PendingAddresses* pending_;
  std::size_t at_ = 0;
};

// One decoded value as the readers see it. Borrows the Value, whose texts and bytes the readers
// move out: the Value must outlive the element and is left spent by the read.
class DecodedElement {
 public:
  explicit DecodedElement(Value& value, records::PendingAddresses* pending = nullptr)
      : value_(&value), pending_(pending) {}

  // As RawElement's.
  records::PendingAddresses* pending_addresses() const { return pending_; }

  bson_type_t type() const { return value_->type; }
  std::uint8_t binary_subtype() const { return value_->subtype; }
  std::span<const std::uint8_t> binary() const;
  std::int32_t int32() const { return static_cast<std::int32_t>(value_->integer); }
  std::int64_t int64() const { return value_->integer; }
  double real() const { return value_->real; }
  bool flag() const { return value_->flag; }
  std::expected<void, ReadError> take_text(std::string& out) {
    out = std::move(value_->bytes);
    return {};
  }
  std::expected<std::string_view, ReadError> text_view() const { return value_->bytes; }
  std::string_view unchecked_text() const { return value_->bytes; }
  std::expected<DecodedEntries, ReadError> entries() const {
    return DecodedEntries(value_->entries, pending_);
  }
  std::expected<DecodedItems, ReadError> items() const {
    return DecodedItems(value_->entries, pending_);
  }
  // Skipping a decoded value never fails.
  std::expected<void, ReadError> check() const { return {}; }
  std::optional<std::size_t> size_hint() const { return value_->entries.size(); }

 private:
  Value* value_;
  records::PendingAddresses* pending_;
};

struct DecodedEntry {
  std::string_view key;
  DecodedElement value;
  // Decoding checked every key.
  std::expected<void, ReadError> check_key() const { return {}; }
};

}  // namespace store
