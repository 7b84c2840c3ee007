#pragma once
// Texts of the runtime's failures.

#include <string_view>

namespace runtime {

// A send on a channel whose receiver is gone.
inline constexpr std::string_view kChannelClosed = "channel closed";
// The same failure as the node's command channel describes it in its logs.
inline constexpr std::string_view kSendErrorDescription = "SendError { .. }";

}  // namespace runtime
