/*
 * Builds the struct descriptions and the tagged-enumeration refusals that the header's reading
 * templates return; tags are copied into the error text, so it does not depend on the reader's
 * string buffer.
 */
#include "src/records/json_record.hpp"

namespace records {

std::string record_text(std::string_view name) {
  return "struct " + std::string(name);
}

std::string record_length_text(std::string_view name, std::size_t fields) {
  return record_text(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

Error unknown_variant(std::string_view tag, const std::string_view* tags, std::size_t count) {
  Error error{ErrorKind::kUnknownVariant, std::string(error_text::kUnknownVariantPrefix)};
  error.text += tag;
  error.text += error_text::kExpectedOneOf;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) error.text += ", ";
    error.text += '`';
    error.text += tags[i];
    error.text += '`';
  }
  return error;
}

// The enumeration reader calls this only once the tag has matched, so an unknown bare string gets
// unknown_variant instead.
Error bare_variant(std::string_view tag) {
  Error error{ErrorKind::kInvalidType, std::string(error_text::kBareVariantPrefix)};
  error.text += tag;
  error.text += error_text::kBareVariantSuffix;
  return error;
}

}  // namespace records
