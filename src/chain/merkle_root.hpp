// The Merkle root over hash texts, which block making puts in the header and the coinbase.
//
// Thread safety: a free function without shared state.
#pragma once

#include <string>
#include <vector>

namespace chain {

// Folds the texts as a queue: while more than one is left, the first two are taken off, and the
// SHA-256 hex of their bytes joined with nothing between them goes to the back. The texts are
// used by their bytes, never decoded. Answers nothing for an empty list and exactly one text,
// the root, otherwise (one input is answered unchanged). Nothing is duplicated to make pairs, so
// "a", "b", "c" give H(c H(ab)).
std::vector<std::string> merkle_root(std::vector<std::string> hashes);

}  // namespace chain
