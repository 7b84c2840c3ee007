/*
 * Converts between RPCs and stream bytes in both directions. Received chunks go through reader_,
 * which holds partial frames between calls, and whole bodies are decoded in order. Outgoing RPCs
 * are framed into outbound_ and wait there for take_outbound; one too large for a single frame is
 * first broken into smaller RPCs.
 */
#include "platform/p2p/gossipsub/rpc_framing.hpp"

#include <utility>

namespace p2p::gossipsub {
namespace {

// Emits the control RPC that `make` builds from `ids`, halving the ids until each part fits.
template <typename Emit, typename Make>
void split_ids(std::span<const Bytes> ids, std::size_t max_size, const Emit& emit,
               const Make& make) {
  // Five ids that do not fit become parts of two and three. A single id is emitted even when
  // oversized, which ends the recursion and leaves the decision to queue_piece.
  const Rpc whole = make(ids);
  if (ids.size() > 1 && framed_size(whole) > max_size) {
    split_ids(ids.first(ids.size() / 2), max_size, emit, make);
    split_ids(ids.subspan(ids.size() / 2), max_size, emit, make);
    return;
  }
  emit(whole);
}

}  // namespace

RpcFraming::RpcFraming(std::size_t max_transmit_size)
    : max_transmit_size_(max_transmit_size), reader_(max_transmit_size) {}

std::expected<std::vector<Rpc>, Error> RpcFraming::on_inbound_bytes(
    std::span<const std::uint8_t> bytes) {
  reader_.push(bytes);
  std::vector<Rpc> rpcs;
  while (true) {
    auto body = reader_.next();
    // Returning an error also discards the RPCs decoded earlier in this call.
    if (!body) {
      return std::unexpected(body.error());
    }
    if (!*body) {
      return rpcs;
    }
    auto rpc = decode_rpc(**body);
    if (!rpc) {
      return std::unexpected(rpc.error());
    }
    rpcs.push_back(std::move(*rpc));
  }
}

void RpcFraming::queue(const Rpc& rpc) {
  if (framed_size(rpc) <= max_transmit_size_) {
    queue_piece(rpc);
    return;
  }
  // The pieces keep the order in which Router::on_rpc handles the parts: subscriptions, messages,
  // control.
  for (const auto& sub : rpc.subscriptions) {
    queue_piece(Rpc{{sub}, {}, std::nullopt});
  }
  for (const auto& message : rpc.publish) {
    queue_piece(Rpc{{}, {message}, std::nullopt});
  }
  if (!rpc.control) {
    return;
  }
  const auto emit = [this](const Rpc& piece) { queue_piece(piece); };
  for (const auto& ihave : rpc.control->ihave) {
    split_ids(ihave.message_ids, max_transmit_size_, emit, [&](std::span<const Bytes> ids) {
      return Rpc{{}, {}, ControlMessage{{{ihave.topic, {ids.begin(), ids.end()}}}, {}, {}, {}}};
    });
  }
  for (const auto& iwant : rpc.control->iwant) {
    split_ids(iwant.message_ids, max_transmit_size_, emit, [](std::span<const Bytes> ids) {
      return Rpc{{}, {}, ControlMessage{{}, {{{ids.begin(), ids.end()}}}, {}, {}}};
    });
  }
  for (const auto& graft : rpc.control->graft) {
    queue_piece(Rpc{{}, {}, ControlMessage{{}, {}, {graft}, {}}});
  }
  for (const auto& prune : rpc.control->prune) {
    queue_piece(Rpc{{}, {}, ControlMessage{{}, {}, {}, {prune}}});
  }
}

void RpcFraming::queue_piece(const Rpc& rpc) {
  // A piece that is still too large after splitting is dropped without telling the caller.
  if (framed_size(rpc) > max_transmit_size_) {
    return;
  }
  const Bytes frame = frame_rpc(rpc);
  outbound_.insert(outbound_.end(), frame.begin(), frame.end());
}

Bytes RpcFraming::take_outbound() {
  return std::exchange(outbound_, {});
}

}  // namespace p2p::gossipsub
