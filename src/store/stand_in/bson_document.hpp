// TEMPORARY: an owning BSON document, until platform/mongo's is on main.
#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <span>
#include <utility>

namespace store {

// Owns one libbson document from bson_new to bson_destroy and can be moved but not copied, so two
// objects never free the same document.
class OwnedBson {
 public:
  OwnedBson() : doc_(bson_new()) {}
  // Leaves other holding null, which its destructor skips; other must not be asked for bytes()
  // afterwards.
  OwnedBson(OwnedBson&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
  OwnedBson& operator=(OwnedBson&& other) noexcept {
    // The old document passes to other and is freed when other is destroyed.
    std::swap(doc_, other.doc_);
    return *this;
  }
  OwnedBson(const OwnedBson&) = delete;
  OwnedBson& operator=(const OwnedBson&) = delete;
  ~OwnedBson() {
    if (doc_ != nullptr) {
      bson_destroy(doc_);
    }
  }

  bson_t* get() { return doc_; }
  const bson_t* get() const { return doc_; }
  // A view into the document, valid only until it is changed or destroyed.
  std::span<const std::uint8_t> bytes() const { return {bson_get_data(doc_), doc_->len}; }

 private:
  bson_t* doc_;
};

}  // namespace store
