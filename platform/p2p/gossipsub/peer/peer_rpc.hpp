#pragma once

// Conversions between the codec's RPC values and the reference protobuf library's, and a
// generator of random RPCs, for the tests and benchmarks that compare the two codecs.

#include <cstdint>
#include <random>

#include "platform/p2p/gossipsub/protocol.hpp"
#include "rpc.pb.h"

namespace p2p::gossipsub::peer {

peer_rpc::RPC to_peer(const Rpc& rpc);
Rpc from_peer(const peer_rpc::RPC& rpc);

// An RPC with every kind of field, sized by `rng`; every message has a topic and every
// optional field is either absent or set, as on the wire.
Rpc random_rpc(std::mt19937_64& rng);

}  // namespace p2p::gossipsub::peer
