// The header of a block whose body is made: its place after the newest block, the body hash, the
// Merkle root over the payouts and the coinbase's root, and the producer's signature over the
// hash text (the only field it covers).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/chain/block_date.hpp"
#include "src/records/block.hpp"

namespace chain {

inline constexpr std::string_view kGenesisPrevious = "This Is The Genesis Block";

namespace errors {
inline constexpr std::string_view kSignHeader = "Error during signing-(generator/header 82)";
inline constexpr std::string_view kSignGenesisHeader = "Error during signing-(generator/header 94)";
}  // namespace errors

// Who makes the block, and how it signs.
struct Producer {
  records::WalletAddress wallet;  // the key that belongs to `phrase`
  records::PeerId peer_id;        // this run's peer identity
  std::string phrase;
};

// The header of `body` after `last_block` (the newest block, or empty for the first block):
// number and previous from that block, `date` as the date, or for the first block number 1,
// kGenesisPrevious and a fresh reading of `clock` in the first block's own form. Fails with
// kSignHeader, or kSignGenesisHeader for the first block, when the phrase cannot sign.
std::expected<records::Header, std::string> make_header(
    const records::Body& body, const std::vector<records::Block>& last_block,
    const Producer& producer, const records::PeerId& relay, const std::string& date,
    const Clock& clock);

}  // namespace chain
