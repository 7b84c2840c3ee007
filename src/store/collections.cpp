/*
 * Builds the store's sort and filter documents, the nested ones from the inside out.
 */
#include "src/store/collections.hpp"

namespace store {

mongo::Document newest_first() {
  mongo::Document sort;
  sort.append_int32("header.number", -1);
  return sort;
}

mongo::Document text_is(std::string_view key, std::string_view value) {
  mongo::Document filter;
  filter.append_utf8(key, value);
  return filter;
}

mongo::Document block_with_hash(std::string_view hash) {
  return text_is("header.hash", hash);
}

mongo::Document any_of(std::string_view path, std::span<const std::string_view> texts) {
  // The values are gathered before the `$in` document that takes them. Empty `texts` give an empty
  // `$in` list, which matches no document.
  mongo::Array values;
  for (std::string_view text : texts) values.append_utf8(text);
  mongo::Document in;
  in.append_array("$in", values);
  mongo::Document filter;
  filter.append_document(path, in);
  return filter;
}

}  // namespace store
