#pragma once
// Reading one argument of a command from the JSON object the page sent, by key.
//
// A refusal is the reply text "invalid args `KEY` for command `COMMAND`: REASON", where REASON is
// "command COMMAND missing required key KEY" when the object lacks the key, and otherwise the
// JSON reader's description of what was found (a text where a number is expected, a negative or
// fractional number for an unsigned one, null, arguments that are no JSON object). Keys the
// command does not read are ignored; of a key given twice the first counts.
//
// The refusal never quotes the value, so an argument that carries the seed phrase cannot reach
// the reply through it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app {

std::expected<std::string, std::string> read_text_argument(std::string_view args_json,
                                                           std::string_view command,
                                                           std::string_view key);
std::expected<std::uint64_t, std::string> read_unsigned_argument(std::string_view args_json,
                                                                 std::string_view command,
                                                                 std::string_view key);

}  // namespace app
