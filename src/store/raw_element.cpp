/*
 * Walks BSON bytes in place with libbson's iterators, without building a decoded copy.
 * raw_document wraps the bytes of a whole document; entries() and items() open a document or an
 * array, and their next() steps through it, telling a proper end from a damaged element. Structure
 * is checked while stepping, but UTF-8 only on request, through text_view, take_text, check_key or
 * check. Texts and binaries are views into the caller's bytes, which must outlive them.
 */
#include "src/store/raw_element.hpp"

#include "src/store/errors.hpp"
#include "src/store/utf8.hpp"

namespace store {
namespace {

// True when `iter`, after bson_iter_next returned false, ended at the terminating zero of a
// document of `length` bytes rather than at a damaged element.
bool ended_cleanly(const bson_iter_t& iter, std::uint32_t length) {
  // An empty document is 5 bytes, a 4-byte length and the zero: the walk stops at offset 4, and 4
  // + 1 equals the length. Stopping anywhere else means damage.
  return iter.err_off == 0 && iter.off + 1 == length;
}

// Positions `children` before the first element of the document or array `element`, and gives
// its length, which libbson's iterator holds as the length of the bytes it walks. (An iterator
// is returned through a reference: a template argument would drop the alignment that libbson's
// iterator type asks for.)
bool recurse(const bson_iter_t& element, bson_iter_t& children, std::uint32_t& length) {
  if (!bson_iter_recurse(&element, &children)) {
    return false;
  }
  length = children.len;
  return true;
}

std::expected<void, ReadError> check_text(const char* text, std::size_t length) {
  if (!valid_utf8(text, length)) {
    return std::unexpected(malformed(kInvalidUtf8));
  }
  return {};
}

// Declared ahead because check_children and check_element call each other, one round for each
// level of nesting.
std::expected<void, ReadError> check_element(const bson_iter_t& iter);

// Walks the elements of one document or array to its terminating zero.
std::expected<void, ReadError> check_children(const bson_iter_t& first, std::uint32_t length,
                                              bool keys_are_texts) {
  bson_iter_t children = first;
  while (bson_iter_next(&children)) {
    if (keys_are_texts) {
      if (auto key = check_text(bson_iter_key(&children), bson_iter_key_len(&children)); !key) {
        return key;
      }
    }
    if (auto checked = check_element(children); !checked) {
      return checked;
    }
  }
  if (!ended_cleanly(children, length)) {
    return std::unexpected(malformed(kMalformedElement));
  }
  return {};
}

std::expected<void, ReadError> check_element(const bson_iter_t& iter) {
  std::uint32_t length = 0;
  switch (bson_iter_type(&iter)) {
    case BSON_TYPE_UTF8: {
      const char* text = bson_iter_utf8(&iter, &length);
      return check_text(text, length);
    }
    case BSON_TYPE_SYMBOL: {
      const char* text = bson_iter_symbol(&iter, &length);
      return check_text(text, length);
    }
    case BSON_TYPE_CODE: {
      const char* text = bson_iter_code(&iter, &length);
      return check_text(text, length);
    }
    case BSON_TYPE_REGEX: {
      const char* options = nullptr;
      const char* pattern = bson_iter_regex(&iter, &options);
      // BSON stores a regex as two zero-terminated strings without lengths, and the iterator found
      // both terminators when it stepped here, so strlen stays within the element.
      if (auto checked = check_text(pattern, strlen(pattern)); !checked) {
        return checked;
      }
      return check_text(options, strlen(options));
    }
    case BSON_TYPE_DBPOINTER: {
      const char* collection = nullptr;
      const bson_oid_t* oid = nullptr;
      bson_iter_dbpointer(&iter, &length, &collection, &oid);
      return check_text(collection, length);
    }
    case BSON_TYPE_CODEWSCOPE: {
      std::uint32_t scope_length = 0;
      const std::uint8_t* scope = nullptr;
      const char* code = bson_iter_codewscope(&iter, &length, &scope_length, &scope);
      if (auto checked = check_text(code, length); !checked) {
        return checked;
      }
      // The scope is a complete document inside the value, so it is opened as one and walked
      // against its own length, not that of the code text.
      bson_t scope_document;
      bson_iter_t children;
      if (!bson_init_static(&scope_document, scope, scope_length) ||
          !bson_iter_init(&children, &scope_document)) {
        return std::unexpected(malformed(kMalformedElement));
      }
      return check_children(children, scope_length, true);
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY: {
      bson_iter_t children;
      if (!recurse(iter, children, length)) {
        return std::unexpected(malformed(kMalformedElement));
      }
      // Array keys are mere positions and RawItems::next does not hand them out, so only a
      // document's keys are checked as text.
      return check_children(children, length, bson_iter_type(&iter) == BSON_TYPE_DOCUMENT);
    }
    // The remaining types carry no text or children to check here, and bson_iter_next has already
    // made sure that their bytes fit.
    default:
      return {};
  }
}

bool open_whole(std::span<const std::uint8_t> bytes, bson_iter_t& children) {
  // This local only describes the bytes: the iterator keeps a pointer to the bytes themselves, so
  // it stays usable after the return.
  bson_t document;
  return bson_init_static(&document, bytes.data(), bytes.size()) &&
         bson_iter_init(&children, &document);
}

}  // namespace

std::expected<std::optional<RawEntry>, ReadError> RawEntries::next() {
  if (!bson_iter_next(&iter_)) {
    if (!ended_cleanly(iter_, length_)) {
      return std::unexpected(malformed(kMalformedElement));
    }
    return std::optional<RawEntry>{};
  }
  // The key ends one byte before the value starts, as bson_iter_key_len counts it.
  const std::size_t key_length = iter_.d1 - iter_.key - 1;
  // For a first key "hash" the key starts at offset 5 and the value at 10, and 10 - 5 - 1 gives 4.
  // The element refers to this walk's own iterator, so it must be used before the next call of
  // next() moves that on.
  return RawEntry{std::string_view(bson_iter_key_unsafe(&iter_), key_length),
                  RawElement(iter_, pending_)};
}

// next() hands out the key without a UTF-8 check, so a caller that needs it to be valid text asks
// here.
std::expected<void, ReadError> RawEntry::check_key() const {
  return check_text(key.data(), key.size());
}

std::expected<std::optional<RawElement>, ReadError> RawItems::next() {
  if (!bson_iter_next(&iter_)) {
    if (!ended_cleanly(iter_, length_)) {
      return std::unexpected(malformed(kMalformedElement));
    }
    return std::optional<RawElement>{};
  }
  return RawElement(iter_, pending_);
}

std::uint8_t RawElement::binary_subtype() const {
  bson_subtype_t subtype = BSON_SUBTYPE_BINARY;
  std::uint32_t length = 0;
  const std::uint8_t* data = nullptr;
  bson_iter_binary(iter_, &subtype, &length, &data);
  return static_cast<std::uint8_t>(subtype);
}

// On an element that is not binary the span is empty, just as for a binary of length zero, so the
// type has to be known beforehand.
std::span<const std::uint8_t> RawElement::binary() const {
  bson_subtype_t subtype = BSON_SUBTYPE_BINARY;
  std::uint32_t length = 0;
  const std::uint8_t* data = nullptr;
  bson_iter_binary(iter_, &subtype, &length, &data);
  return {data, length};
}

std::span<const std::uint8_t> RawElement::object_id() const {
  // REQUIRES: the element is an ObjectId, since libbson gives a null pointer for any other type.
  // The 12 bytes are viewed in place, not copied.
  const bson_oid_t* oid = bson_iter_oid(iter_);
  return {oid->bytes, sizeof oid->bytes};
}

// The iterator checked the string's length and terminator when it stepped onto it, so its text is
// read without libbson's checks again.
std::string_view RawElement::unchecked_text() const {
  std::size_t length = 0;
  const char* text = bson_iter_utf8_unsafe(iter_, &length);
  return std::string_view(text, length);
}

std::expected<std::string_view, ReadError> RawElement::text_view() const {
  const std::string_view text = unchecked_text();
  if (!valid_utf8(text.data(), text.size())) {
    return std::unexpected(malformed(kInvalidUtf8));
  }
  return text;
}

std::expected<void, ReadError> RawElement::take_text(std::string& out) const {
  auto text = text_view();
  if (!text) {
    return std::unexpected(text.error());
  }
  // Assigned only once the text has passed, so on failure `out` keeps its old value. The copy also
  // frees the caller from the lifetime of the document's bytes.
  out.assign(*text);
  return {};
}

// The children are opened inside the returned value, which every path returns, so the iterator
// libbson has just written is never copied.
std::expected<RawEntries, ReadError> RawElement::entries() const {
  std::expected<RawEntries, ReadError> entries(std::in_place, pending_);
  bool opened = false;
  // An element from raw_document carries its bytes in whole_ and is opened from them; any other is
  // opened through the iterator that stands on it.
  if (!whole_.empty()) {
    opened = open_whole(whole_, entries->iter_);
    entries->length_ = static_cast<std::uint32_t>(whole_.size());
  } else {
    opened = recurse(*iter_, entries->iter_, entries->length_);
  }
  if (!opened) entries = std::unexpected(malformed(kMalformedElement));
  return entries;
}

std::expected<RawItems, ReadError> RawElement::items() const {
  std::expected<RawItems, ReadError> items(std::in_place, pending_);
  // Unlike entries(), this does not look at whole_, so it is meant for an array met inside a
  // document and not for the element raw_document returns.
  if (!recurse(*iter_, items->iter_, items->length_)) {
    items = std::unexpected(malformed(kMalformedElement));
  }
  return items;
}

std::optional<std::size_t> RawElement::size_hint() const {
  bson_iter_t items;
  std::uint32_t length = 0;
  if (!recurse(*iter_, items, length)) {
    return std::nullopt;
  }
  std::size_t count = 0;
  // Counts on an iterator of its own, so a later items() still starts at the first element. A
  // damaged array gives the count up to the damage and no error, which makes this fit for
  // reserving space but not for validation.
  while (bson_iter_next(&items)) {
    ++count;
  }
  return count;
}

std::expected<void, ReadError> RawElement::check() const {
  if (whole_.empty()) {
    return check_element(*iter_);
  }
  auto entries_of_whole = entries();
  if (!entries_of_whole) {
    return std::unexpected(entries_of_whole.error());
  }
  // The whole document's entries are stepped through here; each value's own check() then takes the
  // iterator branch above and descends through check_element.
  while (true) {
    auto entry = entries_of_whole->next();
    if (!entry) {
      return std::unexpected(entry.error());
    }
    if (!*entry) {
      return {};
    }
    if (auto key = (*entry)->check_key(); !key) {
      return key;
    }
    if (auto checked = (*entry)->value.check(); !checked) {
      return checked;
    }
  }
}

std::expected<RawElement, ReadError> raw_document(std::span<const std::uint8_t> bytes) {
  bson_t document;
  // Five bytes is the smallest document, a 4-byte length and the terminating zero. The test also
  // keeps whole_ from being empty, which entries() and check() rely on to recognise a whole
  // document. The elements themselves are not looked at yet.
  if (bytes.size() < 5 || !bson_init_static(&document, bytes.data(), bytes.size())) {
    return std::unexpected(malformed(kMalformedElement));
  }
  return RawElement(bytes);
}

}  // namespace store
