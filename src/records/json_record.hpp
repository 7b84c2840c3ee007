// The one generic JSON form of records, lists, optional values and tagged enumerations.
//
// A record type opts in with a `RecordShape` specialisation that names it and lists its fields
// in declaration order:
//
//   template <> struct RecordShape<Sign> {
//     static constexpr std::string_view kName = "Sign";
//     static constexpr auto kFields = std::make_tuple(field("signatgure", &Sign::signatgure),
//                                                     field("key", &Sign::key));
//   };
//
// Writing gives the compact object form: "{", each field as its name, ":" and its value in
// declaration order, separated by ",", then "}"; an absent optional field is written as null.
//
// Reading takes the object form (keys in any order, each compared byte for byte after escapes
// are resolved; unknown keys skipped whatever their value, and they may repeat; a field given
// twice refused as soon as its second key is met; after "}", the first missing field in
// declaration order refused unless it is optional, which leaves it absent) or the array form
// (one element per field in declaration order, optional ones included as null; too few
// elements refused with the count and "struct <Name> with <n> elements"; one more refused as
// trailing characters). Any other value is refused as an invalid type of "struct <Name>". Every
// object or array read into a value spends one level of the reader's nesting budget. The first
// problem ends the read; a refused record may be left partly filled, so callers that hand a
// record out read into a fresh value and drop it on failure.
//
// A tagged enumeration opts in with an `EnumShape` specialisation: a type holding a
// `std::variant` member `value` and the tags of its alternatives in order. Every variant
// carries a payload and is written {"<Tag>":<payload>}; reading accepts exactly that shape
// (whitespace between tokens), refuses an unknown tag naming the tags, a bare-string tag, and
// any second key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "src/records/json_reader.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/value_kinds.hpp"

namespace records {

template <typename R, typename M>
struct Field {
  using Record = R;
  using Member = M;
  std::string_view name;
  M R::*member;
  // A reading rule of the field's own in place of the kind's; null for the kind's rule.
  Status (*read)(JsonReader&, M&) = nullptr;
};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view name, M R::*member,
                            Status (*read)(JsonReader&, M&) = nullptr) {
  return Field<R, M>{name, member, read};
}

template <typename T>
struct RecordShape;

template <typename T>
concept Record = requires {
  RecordShape<T>::kName;
  std::tuple_size<std::remove_const_t<decltype(RecordShape<T>::kFields)>>::value;
};

template <typename T>
struct EnumShape;

template <typename T>
concept TaggedEnum = requires(T t) {
  EnumShape<T>::kName;
  EnumShape<T>::kTags;
  t.value.index();
};

// A variant payload that is a bare JSON string: a type `{ std::string text; }` marked here.
template <typename T>
inline constexpr bool kIsTextPayload = false;

// The value a reader starts from before it fills it; a type without a default constructor
// specialises this.
template <typename T>
struct BlankValue {
  static T make() { return T{}; }
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// "struct <Name>" and "struct <Name> with <n> elements" ("element" when n is 1).
std::string record_text(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t fields);
Error unknown_variant(std::string_view tag, const std::string_view* tags, std::size_t count);
Error bare_variant(std::string_view tag);

template <Record T>
constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_const_t<decltype(RecordShape<T>::kFields)>>;

// The index of the field that `key` names, or kFieldCount<T> when it names none.
template <Record T>
std::size_t field_index(std::string_view key) {
  std::size_t found = kFieldCount<T>;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((found = (found == kFieldCount<T> && f.name == key) ? i : found, ++i), ...);
      },
      RecordShape<T>::kFields);
  return found;
}

// ---- Writing --------------------------------------------------------------------------------

template <typename T>
void write_value(JsonWriter& writer, const std::optional<T>& value);
template <typename T>
void write_value(JsonWriter& writer, const std::vector<T>& list);
template <Record T>
void write_value(JsonWriter& writer, const T& record);
template <TaggedEnum T>
void write_value(JsonWriter& writer, const T& message);

template <typename T>
void write_value(JsonWriter& writer, const std::optional<T>& value) {
  if (value) {
    write_value(writer, *value);
  } else {
    write_json_null(writer.out());
  }
}

template <typename T>
void write_value(JsonWriter& writer, const std::vector<T>& list) {
  writer.out() += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) writer.out() += ',';
    write_value(writer, list[i]);
  }
  writer.out() += ']';
}

template <Record T>
void write_value(JsonWriter& writer, const T& record) {
  std::string& out = writer.out();
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((out += first ? std::string_view("\"") : std::string_view(",\""), first = false,
          out += f.name, out += std::string_view("\":"), write_value(writer, record.*(f.member))),
         ...);
      },
      RecordShape<T>::kFields);
  out += '}';
}

template <TaggedEnum T>
void write_value(JsonWriter& writer, const T& message) {
  std::string& out = writer.out();
  out += "{\"";
  out += EnumShape<T>::kTags[message.value.index()];
  out += "\":";
  std::visit(
      [&](const auto& payload) {
        using P = std::remove_cvref_t<decltype(payload)>;
        if constexpr (kIsTextPayload<P>) {
          write_value(writer, payload.text);
        } else {
          write_value(writer, payload);
        }
      },
      message.value);
  out += '}';
}

// ---- Reading --------------------------------------------------------------------------------

template <typename T>
Status read_value(JsonReader& reader, std::optional<T>& out);
template <typename T>
Status read_value(JsonReader& reader, std::vector<T>& out);
template <Record T>
Status read_value(JsonReader& reader, T& out);
template <TaggedEnum T>
Status read_value(JsonReader& reader, T& out);

template <typename T>
Status read_value(JsonReader& reader, std::optional<T>& out) {
  if (reader.peek() == 'n') {
    out.reset();
    return reader.read_literal("null");
  }
  out.emplace(BlankValue<T>::make());
  return read_value(reader, *out);
}

template <typename T>
Status read_value(JsonReader& reader, std::vector<T>& out) {
  if (reader.peek() != '[') return std::unexpected(invalid_type(reader, description::kList));
  if (Status s = reader.enter(); !s) return s;
  reader.consume('[');
  out.clear();
  if (!reader.consume(']')) {
    while (true) {
      out.push_back(BlankValue<T>::make());
      if (Status s = read_value(reader, out.back()); !s) return s;
      if (reader.consume(',')) {
        if (reader.peek() == ']')
          return std::unexpected(reader.syntax_error(error_text::kTrailingComma));
        continue;
      }
      if (Status s = reader.expect(']', error_text::kExpectedCommaOrBracket); !s) return s;
      break;
    }
  }
  reader.leave();
  return {};
}

template <typename F>
Status read_field(JsonReader& reader, typename F::Record& record, const F& f) {
  auto& member = record.*(f.member);
  if (f.read != nullptr) return f.read(reader, member);
  return read_value(reader, member);
}

// Reads the field with runtime index `index` of `record`.
template <Record T>
Status read_field_at(JsonReader& reader, T& record, std::size_t index) {
  Status result;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((i++ == index ? (result = read_field(reader, record, f), 0) : 0), ...);
      },
      RecordShape<T>::kFields);
  return result;
}

template <Record T>
Status read_object_form(JsonReader& reader, T& record) {
  constexpr std::size_t kCount = kFieldCount<T>;
  static_assert(kCount <= 32);
  std::uint32_t seen = 0;
  reader.consume('{');
  if (!reader.consume('}')) {
    while (true) {
      if (reader.peek() != '"') {
        return std::unexpected(reader.syntax_error(reader.at_end() ? error_text::kUnexpectedEnd
                                                                   : error_text::kKeyMustBeString));
      }
      auto key = reader.read_string();
      if (!key) return std::unexpected(key.error());
      const std::size_t index = field_index<T>(*key);
      if (index < kCount) {
        const std::uint32_t bit = std::uint32_t{1} << index;
        if ((seen & bit) != 0) return std::unexpected(duplicate_field(*key));
        seen |= bit;
      }
      if (Status s = reader.expect(':', error_text::kExpectedColon); !s) return s;
      Status s = index < kCount ? read_field_at(reader, record, index) : reader.skip_value();
      if (!s) return s;
      if (reader.consume(',')) {
        if (reader.peek() == '}')
          return std::unexpected(reader.syntax_error(error_text::kTrailingComma));
        continue;
      }
      if (Status e = reader.expect('}', error_text::kExpectedCommaOrBrace); !e) return e;
      break;
    }
  }
  Status missing;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((missing && (seen & (std::uint32_t{1} << i)) == 0 &&
                  !kIsOptional<typename std::remove_cvref_t<decltype(f)>::Member>
              ? (missing = std::unexpected(missing_field(f.name)), 0)
              : 0,
          ++i),
         ...);
      },
      RecordShape<T>::kFields);
  return missing;
}

template <Record T>
Status read_array_form(JsonReader& reader, T& record) {
  constexpr std::size_t kCount = kFieldCount<T>;
  reader.consume('[');
  for (std::size_t i = 0; i < kCount; ++i) {
    if (reader.peek() == ']') {
      return std::unexpected(invalid_length(i, record_length_text(RecordShape<T>::kName, kCount)));
    }
    if (i != 0) {
      if (Status s = reader.expect(',', error_text::kExpectedCommaOrBracket); !s) return s;
      if (reader.peek() == ']')
        return std::unexpected(reader.syntax_error(error_text::kTrailingComma));
    }
    if (Status s = read_field_at(reader, record, i); !s) return s;
  }
  if (reader.peek() == ',')
    return std::unexpected(reader.syntax_error(error_text::kTrailingCharacters));
  return reader.expect(']', error_text::kExpectedCommaOrBracket);
}

template <Record T>
Status read_value(JsonReader& reader, T& out) {
  const char c = reader.peek();
  if (c != '{' && c != '[') {
    return std::unexpected(invalid_type(reader, record_text(RecordShape<T>::kName)));
  }
  if (Status s = reader.enter(); !s) return s;
  Status s = c == '{' ? read_object_form(reader, out) : read_array_form(reader, out);
  if (s) reader.leave();
  return s;
}

// Sets `out.value` to its alternative `index` and reads the payload into it.
template <TaggedEnum T, std::size_t... I>
Status read_payload(JsonReader& reader, T& out, std::size_t index, std::index_sequence<I...>) {
  Status result;
  ((I == index ? (
                     result =
                         [&] {
                           auto& payload = out.value.template emplace<I>();
                           using P = std::remove_cvref_t<decltype(payload)>;
                           if constexpr (kIsTextPayload<P>) {
                             return read_value(reader, payload.text);
                           } else {
                             return read_value(reader, payload);
                           }
                         }(),
                     0)
               : 0),
   ...);
  return result;
}

template <TaggedEnum T>
Status read_value(JsonReader& reader, T& out) {
  constexpr auto& kTags = EnumShape<T>::kTags;
  const auto match = [&](std::string_view tag) -> Result<std::size_t> {
    for (std::size_t i = 0; i < kTags.size(); ++i) {
      if (kTags[i] == tag) return i;
    }
    return std::unexpected(unknown_variant(tag, kTags.data(), kTags.size()));
  };
  const char c = reader.peek();
  if (c == '"') {
    auto tag = reader.read_string();
    if (!tag) return std::unexpected(tag.error());
    auto index = match(*tag);
    if (!index) return std::unexpected(index.error());
    return std::unexpected(bare_variant(*tag));
  }
  if (c != '{') {
    return std::unexpected(reader.syntax_error(reader.at_end() ? error_text::kUnexpectedEnd
                                                               : error_text::kExpectedValue));
  }
  if (Status s = reader.enter(); !s) return s;
  reader.consume('{');
  if (reader.peek() != '"') {
    return std::unexpected(reader.syntax_error(reader.at_end() ? error_text::kUnexpectedEnd
                                                               : error_text::kKeyMustBeString));
  }
  auto tag = reader.read_string();
  if (!tag) return std::unexpected(tag.error());
  auto index = match(*tag);
  if (!index) return std::unexpected(index.error());
  if (Status s = reader.expect(':', error_text::kExpectedColon); !s) return s;
  using Variant = decltype(out.value);
  if (Status s = read_payload(reader, out, *index,
                              std::make_index_sequence<std::variant_size_v<Variant>>{});
      !s) {
    return s;
  }
  if (Status s = reader.expect('}', error_text::kExpectedClosingBrace); !s) return s;
  reader.leave();
  return {};
}

// Reads one whole input holding exactly one value of type T, with only whitespace around it.
template <typename T>
Result<T> read_whole(std::string_view input) {
  JsonReader reader(input);
  T value = BlankValue<T>::make();
  if (Status s = read_value(reader, value); !s) return std::unexpected(s.error());
  if (Status s = reader.finish(); !s) return std::unexpected(s.error());
  return value;
}

// The compact JSON text of `value`.
template <typename T>
std::string write_whole(const T& value) {
  std::string out;
  out.reserve(128);
  JsonWriter writer(out);
  write_value(writer, value);
  return out;
}

}  // namespace records
