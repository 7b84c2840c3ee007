/*
 * Pulls one member out of a JSON object without parsing the object as a whole. Both public
 * functions go through read_argument, which has find_key walk the text up to the wanted key and
 * then lets the records reader decode the value there into the requested type. One JsonReader
 * serves both steps, so its position is the state they share. A failure in either step passes
 * through refusal, which adds the key and the command.
 */
#include "src/app/command_args.hpp"

#include "src/records/json_reader.hpp"
#include "src/records/value_kinds.hpp"

namespace app {
namespace {

std::string refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// Leaves `reader` at the value of `key`; false when the object has no such key. A syntax or
// type refusal of the arguments themselves is the error.
std::expected<bool, std::string> find_key(records::JsonReader& reader, std::string_view key) {
  if (reader.peek() != '{') return std::unexpected(records::invalid_type(reader, "a map").text);
  reader.consume('{');
  if (reader.consume('}')) return false;
  while (true) {
    if (reader.peek() != '"')
      return std::unexpected(reader.syntax_error("key must be a string").text);
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error().text);
    // Only remembered here, since the colon still has to be consumed before the reader stands at
    // the value.
    const bool wanted = *name == key;
    if (auto colon = reader.expect(':', "expected `:`"); !colon)
      return std::unexpected(colon.error().text);
    if (wanted) return true;
    if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error().text);
    // A comma commits the loop to another key, so `{"a":1,}` is refused with "key must be a
    // string" and not taken as a finished object.
    if (reader.consume(',')) continue;
    if (auto closed = reader.expect('}', "expected `,` or `}`"); !closed)
      return std::unexpected(closed.error().text);
    return false;
  }
}

template <class T>
std::expected<T, std::string> read_argument(std::string_view args_json, std::string_view command,
                                            std::string_view key) {
  records::JsonReader reader(args_json);
  auto found = find_key(reader, key);
  if (!found) return std::unexpected(refusal(command, key, found.error()));
  // Asking for `page` in `{}` ends here, while `[]` has already been refused above as a wrong
  // type.
  if (!*found) {
    return std::unexpected(
        refusal(command, key,
                "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  T value{};
  if (auto read = records::read_value(reader, value); !read)
    return std::unexpected(refusal(command, key, read.error().text));
  return value;
}

}  // namespace

std::expected<std::string, std::string> read_text_argument(std::string_view args_json,
                                                           std::string_view command,
                                                           std::string_view key) {
  return read_argument<std::string>(args_json, command, key);
}

std::expected<std::uint64_t, std::string> read_unsigned_argument(std::string_view args_json,
                                                                 std::string_view command,
                                                                 std::string_view key) {
  return read_argument<std::uint64_t>(args_json, command, key);
}

}  // namespace app
