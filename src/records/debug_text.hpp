#pragma once
// A text in the quoted, escaped form diagnostics show it in: between double quotes; a quote, a
// backslash, line feed, carriage return, tab and NUL escaped with a backslash; other control
// bytes as \u{hex} (lowercase, no leading zeros); every other byte as it is.

#include <string>
#include <string_view>

namespace records {

std::string debug_quoted(std::string_view text);

}  // namespace records
