// Reading a record from a stored element, the same steps on both roads. `RecordLayout`
// (record_layouts.hpp) describes one record: its type `Record`, its field names `kFields` in
// declaration order, its description texts `type_text()` and `length_text()`, the mask
// `kOptional` of fields that may be absent, and `read_field(index, element, record)`, which reads
// one field's value into the record.
//
// A record is read in place, into a record in its default state that the caller gives: a refusal
// leaves it part read, and every reader around it hands out the refusal and drops the record.
//
//   Document       the map form: entries in stored order; a key that names no field is skipped
//                  with its value; a field met twice is refused before its second value is read;
//                  at the end the first absent field in declaration order is refused as missing.
//   Array          the array form: one item per field in declaration order; too few items are
//                  refused with their count and the length text; further items are never read.
//   Double, String, Boolean, Null, Int32, Int64, Binary of subtype 0
//                  invalid type, naming the record's type text.
//   any other type a special value: it reaches the record as a document of "$" keys, none of
//                  which names a field, so the read ends with the first field missing.
//
// The first refusal ends the read of the record and of every record around it; no partial
// record is ever returned.
#pragma once

#include <bitset>
#include <expected>
#include <optional>

#include "src/store/field_ids.hpp"
#include "src/store/read_error.hpp"
#include "src/store/value_rules.hpp"

namespace store {

// The first field in declaration order that was not met and may not be absent, if any.
template <class RecordLayout>
std::optional<ReadError> first_missing(const std::bitset<RecordLayout::kFields.size()>& met) {
  for (std::size_t i = 0; i < RecordLayout::kFields.size(); ++i) {
    if (!met[i] && ((RecordLayout::kOptional >> i) & 1u) == 0) {
      return missing_field(RecordLayout::kFields[i]);
    }
  }
  return std::nullopt;
}

template <class RecordLayout, class E>
std::expected<void, ReadError> read_record_map(E& element, typename RecordLayout::Record& record) {
  constexpr std::size_t kCount = RecordLayout::kFields.size();
  auto entries = element.entries();
  if (!entries) {
    return std::unexpected(entries.error());
  }
  std::bitset<kCount> met;
  // Stored records keep declaration order, so the field after the last one met comes next.
  std::size_t likely = 0;
  while (true) {
    auto entry = entries->next();
    if (!entry) {
      return std::unexpected(entry.error());
    }
    if (!*entry) {
      break;
    }
    // Field names are ASCII: a key that names a field is UTF-8.
    const std::size_t index = identify_field((*entry)->key, RecordLayout::kFields, likely);
    if (index == kCount) {
      if (auto key = (*entry)->check_key(); !key) {
        return std::unexpected(key.error());
      }
      if (auto skipped = (*entry)->value.check(); !skipped) {
        return std::unexpected(skipped.error());
      }
      continue;
    }
    if (met[index]) {
      return std::unexpected(duplicate_field(RecordLayout::kFields[index]));
    }
    met.set(index);
    likely = index + 1;
    if (auto read = RecordLayout::read_field(index, (*entry)->value, record); !read) {
      return std::unexpected(read.error());
    }
  }
  if (auto missing = first_missing<RecordLayout>(met)) {
    return std::unexpected(std::move(*missing));
  }
  return {};
}

template <class RecordLayout, class E>
std::expected<void, ReadError> read_record_array(E& element,
                                                 typename RecordLayout::Record& record) {
  auto items = element.items();
  if (!items) {
    return std::unexpected(items.error());
  }
  for (std::size_t i = 0; i < RecordLayout::kFields.size(); ++i) {
    auto item = items->next();
    if (!item) {
      return std::unexpected(item.error());
    }
    if (!*item) {
      return std::unexpected(invalid_length(i, RecordLayout::length_text()));
    }
    if (auto read = RecordLayout::read_field(i, **item, record); !read) {
      return std::unexpected(read.error());
    }
  }
  return {};
}

template <class RecordLayout, class E>
std::expected<void, ReadError> read_record(E& element, typename RecordLayout::Record& record);

// read_record of a whole record that no reader around it continues: the checksums of its wallet
// addresses are compared side by side (records::PendingAddresses) and settled before the
// record or the first refusal is handed out. `holding(pending)` gives the element to read,
// holding its addresses in `pending`.
template <class RecordLayout, class Holding>
std::expected<typename RecordLayout::Record, ReadError> read_whole_record(Holding holding) {
  records::PendingAddresses pending;
  auto element = holding(&pending);
  typename RecordLayout::Record record{};
  auto read = read_record<RecordLayout>(element, record);
  if (auto checked = pending.check(); !checked) {
    return std::unexpected(custom_error(std::move(checked.error().text)));
  }
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return record;
}

template <class RecordLayout, class E>
std::expected<void, ReadError> read_record(E& element, typename RecordLayout::Record& record) {
  switch (element.type()) {
    case BSON_TYPE_DOCUMENT:
      return read_record_map<RecordLayout>(element, record);
    case BSON_TYPE_ARRAY:
      return read_record_array<RecordLayout>(element, record);
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_UTF8:
    case BSON_TYPE_BOOL:
    case BSON_TYPE_NULL:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
      return std::unexpected(refuse_type(element, RecordLayout::type_text()));
    case BSON_TYPE_BINARY:
      if (element.binary_subtype() == BSON_SUBTYPE_BINARY) {
        return std::unexpected(refuse_type(element, RecordLayout::type_text()));
      }
      [[fallthrough]];
    default:
      if (auto walked = element.check(); !walked) {
        return std::unexpected(walked.error());
      }
      return std::unexpected(
          first_missing<RecordLayout>({}).value_or(missing_field(RecordLayout::kFields[0])));
  }
}

}  // namespace store
