/*
 * Wraps a libbson document in an owning value type and builds documents and arrays by appending.
 * Appends report no error themselves: each passes its outcome to record, which keeps it in built_,
 * so a chain of them needs one check at the end. Array does its work through an inner Document,
 * elements_, and shares that rule. Parsing from bytes or JSON reports failure at once through
 * std::expected.
 */
#include "platform/mongo/document.hpp"

#include <limits>
#include <utility>

namespace mongo {
namespace {

// libbson takes lengths as int and reads -1 as a request to measure the key up to its NUL, so -1
// could not serve as the refusal value.
int key_length(std::string_view key) {
  // Longer keys cannot be expressed to libbson; -2 is refused by every append.
  return key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? -2
             : static_cast<int>(key.size());
}

// BSON stores keys NUL-terminated, so a key of 'a', NUL, 'b' would be read back as "a" with the
// remaining bytes taken for the value.
bool key_is_valid(std::string_view key) {
  return key.find('\0') == std::string_view::npos;
}

}  // namespace

Document::Document() : bson_(bson_new()) {}

Document Document::copy_of(const bson_t& source) {
  return Document(bson_copy(&source));
}

Document::Document(const Document& other) : bson_(bson_copy(other.bson_)), built_(other.built_) {}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    // The copy is made before the old document is released. The source must still own a document:
    // one that was moved from holds a null pointer.
    bson_t* copy = bson_copy(other.bson_);
    if (bson_ != nullptr) {
      bson_destroy(bson_);
    }
    bson_ = copy;
    built_ = other.built_;
  }
  return *this;
}

// Leaves the source with a null pointer, which the destructor and both assignments accept. It can
// be destroyed or assigned to, but must not be appended to or read.
Document::Document(Document&& other) noexcept
    : bson_(std::exchange(other.bson_, nullptr)), built_(other.built_) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    if (bson_ != nullptr) {
      bson_destroy(bson_);
    }
    bson_ = std::exchange(other.bson_, nullptr);
    built_ = other.built_;
  }
  return *this;
}

Document::~Document() {
  if (bson_ != nullptr) {
    bson_destroy(bson_);
  }
}

std::expected<Document, Error> Document::from_bytes(std::span<const std::uint8_t> bytes) {
  // The view borrows the caller's bytes, and the result is a copy, so the span need not outlive
  // the call. The smallest BSON document has 5 bytes, a 4-byte length and a closing zero; an empty
  // span thus fails the size test before its pointer is used.
  bson_t view;
  // libbson requires a non-null pointer even for an empty span.
  if (bytes.size() < 5 || !bson_init_static(&view, bytes.data(), bytes.size())) {
    return std::unexpected(Error{ErrorKind::kInvalidArgument, std::string(kBsonNotWellFormed)});
  }
  // bson_init_static looks only at the outer frame, so the elements are walked separately; offset
  // receives the position of the one that failed.
  std::size_t offset = 0;
  if (!bson_validate(&view, BSON_VALIDATE_NONE, &offset)) {
    return std::unexpected(
        Error{ErrorKind::kInvalidArgument,
              std::string(kInvalidBson) + "corrupt element at byte " + std::to_string(offset)});
  }
  return copy_of(view);
}

std::expected<Document, Error> Document::from_json(std::string_view json) {
  bson_error_t error;
  bson_t* parsed = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(json.data()),
                                      static_cast<ssize_t>(json.size()), &error);
  if (parsed == nullptr) {
    return std::unexpected(
        Error{ErrorKind::kInvalidArgument, std::string(kInvalidJson) + error.message});
  }
  return Document(parsed);
}

Document& Document::record(bool appended) {
  // Once false, built_ stays false: outcomes true, false, true end as false, so a later success
  // cannot hide a lost field.
  built_ = built_ && appended;
  return *this;
}

Document& Document::append_utf8(std::string_view key, std::string_view value) {
  // The value's length is cast to int below, so anything longer than an int can hold is refused
  // first. Passing the length also means the value needs no terminating NUL.
  if (!key_is_valid(key) ||
      value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return record(false);
  }
  return record(bson_append_utf8(bson_, key.data(), key_length(key), value.data(),
                                 static_cast<int>(value.size())));
}

Document& Document::append_int32(std::string_view key, std::int32_t value) {
  return record(key_is_valid(key) && bson_append_int32(bson_, key.data(), key_length(key), value));
}

Document& Document::append_int64(std::string_view key, std::int64_t value) {
  return record(key_is_valid(key) && bson_append_int64(bson_, key.data(), key_length(key), value));
}

Document& Document::append_double(std::string_view key, double value) {
  return record(key_is_valid(key) && bson_append_double(bson_, key.data(), key_length(key), value));
}

Document& Document::append_bool(std::string_view key, bool value) {
  return record(key_is_valid(key) && bson_append_bool(bson_, key.data(), key_length(key), value));
}

Document& Document::append_null(std::string_view key) {
  return record(key_is_valid(key) && bson_append_null(bson_, key.data(), key_length(key)));
}

Document& Document::append_document(std::string_view key, const Document& value) {
  // A nested document that is not built marks this one too and is not appended, so a failure deep
  // inside shows at the outermost document.
  return record(value.built_ && key_is_valid(key) &&
                bson_append_document(bson_, key.data(), key_length(key), value.get()));
}

Document& Document::append_array(std::string_view key, const Array& value) {
  return record(value.elements().built_ && key_is_valid(key) &&
                bson_append_array(bson_, key.data(), key_length(key), value.elements().get()));
}

std::span<const std::uint8_t> Document::bytes() const {
  // The span points into the document's own buffer, so it must not be used after a further append,
  // an assignment or the document's destruction.
  return {bson_get_data(bson_), bson_->len};
}

std::string Document::to_json() const {
  std::size_t length = 0;
  char* json = bson_as_relaxed_extended_json(bson_, &length);
  // A document that cannot be rendered gives an empty string, which differs from an empty
  // document's "{ }".
  if (json == nullptr) {
    return {};
  }
  std::string text(json, length);
  // The text was allocated by libbson and has to be released with bson_free, after it has been
  // copied.
  bson_free(json);
  return text;
}

// BSON arrays are documents keyed by decimal position: with size_ at 2 this answers "2" and leaves
// 3. The position advances even if the append then fails, but by then elements_ is marked as not
// built.
std::string Array::next_key() {
  return std::to_string(size_++);
}

Array& Array::append_utf8(std::string_view value) {
  elements_.append_utf8(next_key(), value);
  return *this;
}

Array& Array::append_int32(std::int32_t value) {
  elements_.append_int32(next_key(), value);
  return *this;
}

Array& Array::append_int64(std::int64_t value) {
  elements_.append_int64(next_key(), value);
  return *this;
}

Array& Array::append_document(const Document& value) {
  elements_.append_document(next_key(), value);
  return *this;
}

}  // namespace mongo
