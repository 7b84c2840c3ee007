// The stored records as the record reader and the document writer see them, derived from their
// shapes (record_shapes.hpp), the one place where a record's fields are named and ordered. The
// shape gives the field names in declaration order, the members they fill, and which may be absent
// (the optional members); the store adds only the rule by which each member's value is stored,
// chosen by the member's type (kept_as below), and its description texts, "struct <Name>" and
// "struct <Name> with <n> elements".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/records/block.hpp"
#include "src/records/json_record.hpp"
#include "src/records/network.hpp"
#include "src/records/record_shapes.hpp"
#include "src/store/field_ids.hpp"
#include "src/store/record_reader.hpp"
#include "src/store/value_rules.hpp"

namespace store {

// How a member's value is kept in a stored document.
enum class Kept {
  kByType,      // as its type says: see read_kept and the document writer
  kWalletText,  // a std::string holding a wallet address: read as SS58, kept as its canonical text
};

// The rule of a member whose type alone does not say how its value is kept.
template <auto Member>
inline constexpr Kept kept_as = Kept::kByType;
template <>
inline constexpr Kept kept_as<&records::Person::wallet> = Kept::kWalletText;

template <records::Record R>
struct Layout;

template <class T>
inline constexpr bool kIsList = false;
template <class Item>
inline constexpr bool kIsList<std::vector<Item>> = true;

// Reads one element as a member of type T kept as `how`, into `out`, which is in its default
// state.
template <class T, Kept how, class E>
std::expected<void, ReadError> read_kept(E& element, T& out) {
  if constexpr (how == Kept::kWalletText) {
    static_assert(std::is_same_v<T, std::string>);
    return read_wallet_text(element, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(element, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return assign(out, read_i64(element));
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return assign(out, read_i32(element));
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return assign(out, read_u64(element));
  } else if constexpr (std::is_same_v<T, records::Amount>) {
    return assign(out, read_amount(element));
  } else if constexpr (std::is_same_v<T, records::WalletAddress>) {
    return assign(out, read_wallet(element));
  } else if constexpr (std::is_same_v<T, records::Signature>) {
    return assign(out, read_signature(element));
  } else if constexpr (std::is_same_v<T, records::PeerId>) {
    return assign(out, read_peer_id(element));
  } else if constexpr (std::is_same_v<T, std::optional<records::PeerId>>) {
    return assign(out, read_optional_peer_id(element));
  } else if constexpr (kIsList<T>) {
    using Item = typename T::value_type;
    return read_list(element, out, [](E& item, Item& into) {
      return read_kept<Item, Kept::kByType>(item, into);
    });
  } else {
    static_assert(records::Record<T>, "no stored form for this member type");
    return read_record<Layout<T>>(element, out);
  }
}

template <records::Record R>
struct Layout {
  using Record = R;
  static constexpr const auto& kShape = records::RecordShape<R>::kFields;
  using Fields = std::remove_cvref_t<decltype(kShape)>;
  static constexpr std::size_t kCount = records::kFieldCount<R>;
  static constexpr const auto& kFields = kFieldNames<R>;
  static_assert(kCount <= 32);

  // Bit i set: field i may be absent (an optional member).
  static constexpr std::uint32_t kOptional = []<std::size_t... I>(std::index_sequence<I...>) {
    return ((records::kIsOptional<typename std::tuple_element_t<I, Fields>::Member>
                 ? std::uint32_t{1} << I
                 : 0u) |
            ... | 0u);
  }
  (std::make_index_sequence<kCount>{});

  static std::string type_text() { return records::record_text(records::RecordShape<R>::kName); }
  static std::string length_text() {
    return records::record_length_text(records::RecordShape<R>::kName, kCount);
  }

  // Field I's member type and how its value is kept.
  template <std::size_t I>
  using MemberOf = typename std::tuple_element_t<I, Fields>::Member;
  template <std::size_t I>
  static constexpr Kept kKept = kept_as<std::get<I>(kShape).member>;

  // Reads field `index` from `value` into `out`.
  template <class E>
  static std::expected<void, ReadError> read_field(std::size_t index, E& value, R& out) {
    return read_field_from<0>(index, value, out);
  }

  // Calls visit(name, value) for every field of `record` in declaration order.
  template <class Visit>
  static void for_each_field(const R& record, Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field.name, record.*(field.member)), ...); },
               kShape);
  }

 private:
  // read_field of the fields from I on.
  template <std::size_t I, class E>
  static std::expected<void, ReadError> read_field_from(std::size_t index, E& value, R& out) {
    if constexpr (I + 1 < kCount) {
      if (index != I) {
        return read_field_from<I + 1>(index, value, out);
      }
    }
    return read_kept<MemberOf<I>, kKept<I>>(value, out.*(std::get<I>(kShape).member));
  }
};

}  // namespace store
