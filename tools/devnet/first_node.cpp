/*
 * Keeps one optional peer id behind a mutex: the first claim fills it, a repeated claim by that
 * peer still succeeds, and only that peer's release empties it.
 */
#include "tools/devnet/first_node.hpp"

namespace devnet {

bool FirstNode::claim(const p2p::PeerId& peer) {
  std::lock_guard lock(mutex_);
  if (!holder_) {
    holder_ = peer;
  }
  return holder_ == peer;
}

bool FirstNode::held_by_other(const p2p::PeerId& peer) const {
  std::lock_guard lock(mutex_);
  return holder_ && *holder_ != peer;
}

void FirstNode::release(const p2p::PeerId& peer) {
  std::lock_guard lock(mutex_);
  if (holder_ == peer) {
    holder_.reset();
  }
}

}  // namespace devnet
