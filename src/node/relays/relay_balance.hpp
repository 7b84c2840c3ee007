#pragma once
// The relay balance query: asks the relay's balance service, POST "http://<relay IP>:<port>
// /balance" with BalanceRequest {the wallet's SS58 text, "utxo"}, for the wallet's balance.
//
// The relay IP goes into the URL as it is; an empty or unusable one fails like a refused
// connection. The whole exchange is bounded by `timeout`: the event loop takes no other input
// while it waits for it, so a silent relay must take the failure path. Blocks the calling thread;
// safe to call from many threads at once.
//
// Failures: "Failed to connect to the API!" (no reply at all: refused, broken, timed out, bad
// URL), "Failed to get balance!" (a status outside 200..299, a body longer than
// kBalanceBodyLimit, a body that is not a Balance, or a `status` other than exactly "success").

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/records/value_forms.hpp"

namespace node {

inline constexpr std::string_view kFailedToConnect = "Failed to connect to the API!";
inline constexpr std::string_view kFailedToGetBalance = "Failed to get balance!";
// A Balance is a status and one amount: a peer's longer reply is refused before it is held.
inline constexpr std::size_t kBalanceBodyLimit = 16 * 1024;

// The balance rescaled to 12 decimal places.
std::expected<records::Amount, std::string> fetch_relay_balance(
    std::string_view relay_ip, const records::WalletAddress& wallet, std::uint16_t port,
    std::chrono::milliseconds timeout);

}  // namespace node
