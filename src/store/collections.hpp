// The collections of the chain database and the one sort order its block queries share.
#pragma once

#include <string_view>

#include "platform/mongo/document.hpp"

namespace store {

inline constexpr std::string_view kBlocks = "Blocks";
inline constexpr std::string_view kRelay = "relay";
inline constexpr std::string_view kRelays = "relays";
inline constexpr std::string_view kValidators = "validators";
inline constexpr std::string_view kOutnodes = "outnodes";
inline constexpr std::string_view kTransactions = "transactions";
inline constexpr std::string_view kPersons = "persons";

// {"header.number": Int32 -1}: newest block first. No index backs it; the server sorts.
mongo::Document newest_first();

}  // namespace store
