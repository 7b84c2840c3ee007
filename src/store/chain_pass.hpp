// One pass over the whole stored chain, block after block on the raw road, for what sums the
// chain up without holding it (the node's ledger at the start of a run and after a restore). The
// blocks come in the server's order, not by number: what is summed does not depend on it.
// Changes nothing. Safe to call from many threads at once.
// Blocking: the node awaits it through its offload (platform/runtime/offload.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>

#include "platform/mongo/client.hpp"
#include "src/records/block.hpp"
#include "src/store/read_error.hpp"
#include "src/store/store_error.hpp"

namespace store {

// What the pass met: the blocks handed over, and the documents that are no Block (counted and
// skipped, the first refusal kept).
struct ChainPass {
  std::size_t blocks = 0;
  std::size_t unreadable = 0;
  std::optional<ReadError> first_refusal;
};

// Hands every readable block of "Blocks" to `visit`, once each. Failures: kQuery (the find),
// kCursor (a later batch).
std::expected<ChainPass, Error> for_each_stored_block(
    const mongo::Database& db, const std::function<void(const records::Block&)>& visit);

}  // namespace store
