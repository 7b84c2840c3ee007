#pragma once
// A text in the quoted, escaped form diagnostics show it in: between double quotes; a quote, a
// backslash, line feed, carriage return, tab and NUL escaped with a backslash; other control
// bytes as \u{hex} (lowercase, no leading zeros); every other byte as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace records {

std::string debug_quoted(std::string_view text);

// A text that came from outside (a peer, a service, a stored record) as a log line or an event
// shows it: whole up to kShownTextMax bytes; a longer one as its first kShownTextKept bytes (cut
// before a UTF-8 sequence, never inside one) followed by "... (" + its length + " bytes)", so that
// whatever another side sends, no line or event it reaches grows long.
inline constexpr std::size_t kShownTextMax = 100;
inline constexpr std::size_t kShownTextKept = 64;
std::string shown_text(std::string_view text);

}  // namespace records
