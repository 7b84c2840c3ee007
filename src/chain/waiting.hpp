#pragma once
// The waiting counter of a validator: after a block is stored, the number of that block becomes
// the `waiting` of the validator that made it, which leader choice reads. Blocks on the database
// (the node runs it through its offload); safe from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/mongo/client.hpp"
#include "src/records/value_forms.hpp"

namespace chain {

inline constexpr std::string_view kUpdateFailed = "Failed to update validator waiting";

// Sets `waiting` of the validator with `peer` in "validators" (no upsert: a peer without a
// document stays without one), replacing what was stored. Fails only when the update fails.
std::expected<void, std::string> update_waiting(const mongo::Database& db,
                                                const records::PeerId& peer, std::int64_t waiting);

}  // namespace chain
