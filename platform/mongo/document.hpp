#pragma once

// An owned BSON document, built key by key or taken from bytes, and the array builder used for
// its array values. Keys keep the order in which they are appended, which stored records rely
// on. A Document is a value: copying copies the bytes; a moved-from Document may only be
// destroyed or assigned to.
//
// Appending never throws. An append that libbson refuses (a key holding a NUL byte, a document
// past 2 GiB) marks the document as broken; every operation that sends a broken document fails
// with kDocumentNotBuilt instead of sending a truncated one.

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/mongo/errors.hpp"

namespace mongo {

class Array;

class Document {
 public:
  // An empty document, {}.
  Document();

  // Copies and validates the bytes of one BSON document (its length prefix must match the span).
  static std::expected<Document, Error> from_bytes(std::span<const std::uint8_t> bytes);
  // Parses MongoDB extended JSON (canonical or relaxed).
  static std::expected<Document, Error> from_json(std::string_view json);
  // Copies a document that the driver owns.
  static Document copy_of(const bson_t& source);

  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  ~Document();

  Document& append_utf8(std::string_view key, std::string_view value);
  Document& append_int32(std::string_view key, std::int32_t value);
  Document& append_int64(std::string_view key, std::int64_t value);
  Document& append_double(std::string_view key, double value);
  Document& append_bool(std::string_view key, bool value);
  Document& append_null(std::string_view key);
  Document& append_document(std::string_view key, const Document& value);
  Document& append_array(std::string_view key, const Array& value);

  // The document's bytes; valid until the document changes or is destroyed.
  std::span<const std::uint8_t> bytes() const;
  // The driver's view; valid until the document changes or is destroyed.
  const bson_t* get() const { return bson_; }
  // For builders that append in place with libbson's own calls (bson_append_document_begin ...).
  // Such appends are the caller's to check: built() does not see them.
  bson_t* get() { return bson_; }
  bool empty() const { return bson_count_keys(bson_) == 0; }
  // False once an append was refused.
  bool built() const { return built_; }
  // Relaxed extended JSON, for logs and test failure messages.
  std::string to_json() const;

 private:
  explicit Document(bson_t* owned) : bson_(owned) {}
  Document& record(bool appended);

  // Owned; null only after a move. (bson_t's alignment attribute rules out std::unique_ptr.)
  bson_t* bson_;
  bool built_ = true;
};

// A BSON array: each append takes the next index ("0", "1", ...) as its key.
class Array {
 public:
  Array& append_utf8(std::string_view value);
  Array& append_int32(std::int32_t value);
  Array& append_int64(std::int64_t value);
  Array& append_document(const Document& value);

  const Document& elements() const { return elements_; }

 private:
  std::string next_key();

  Document elements_;
  std::uint32_t size_ = 0;
};

}  // namespace mongo
