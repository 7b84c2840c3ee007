#pragma once
// The validator a relay's reply names, stored once: a peer that "validators" already holds is
// not inserted again, however often relays answer about it. Blocks on the database (a bounded
// wait); safe to call from many threads.

#include <expected>

#include "platform/mongo/client.hpp"
#include "src/records/network.hpp"

namespace node {

// True when the validator was inserted, false when its peer was stored already.
std::expected<bool, mongo::Error> insert_validator_once(const mongo::Database& db,
                                                        const records::Validator& validator);

}  // namespace node
