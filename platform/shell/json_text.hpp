#pragma once
// The few JSON and script texts the shell writes itself.

#include <string>
#include <string_view>

namespace shell {

// `text` as a JSON string literal (also a valid JavaScript string literal).
std::string json_string(std::string_view text);

}  // namespace shell
