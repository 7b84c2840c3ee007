/*
 * Lets the loop's branches act on the host and end the run. Calls to the gossip and request
 * behaviours are packed into closures and handed to the host's invoke, which the coroutine awaits.
 * Ending a run means filling the caller's stop reason and returning Flow::kEnd to the branch.
 */
#include "src/node/loop/loop_actions.hpp"

#include <iostream>

#include "src/base/write_log.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/records/message_json.hpp"

namespace node {

void console_line(std::string_view text) {
  // std::endl also flushes, so the line shows at once even when the output is buffered.
  std::cout << text << std::endl;
}

namespace {

// The calls that run on the host strand, made outside any coroutine (see offload.hpp on g++ 12
// and closures inside coroutines).
std::function<void()> request_call(std::shared_ptr<p2p::request_response::HostBehaviour> behaviour,
                                   records::PeerId peer, std::string json) {
  // The closure owns the behaviour's pointer, the peer and the text, so it relies on none of the
  // caller's references when it runs.
  return [behaviour = std::move(behaviour), peer = std::move(peer), json = std::move(json)] {
    behaviour->send_request(peer, json);
  };
}

std::function<void()> explicit_peer_call(std::shared_ptr<p2p::gossipsub::HostBehaviour> gossip,
                                         records::PeerId peer) {
  return [gossip = std::move(gossip), peer = std::move(peer)] { gossip->add_explicit_peer(peer); };
}

}  // namespace

Awaitable<void> send_request(LoopState& state, const records::PeerId& peer,
                             const records::NodeRequest& request) {
  co_await state.in.host.invoke(request_call(state.in.behaviour.request_response, peer,
                                             records::encode_node_request(request)));
}

Awaitable<void> disconnect_current_relay(LoopState& state) {
  if (state.current_relay.peerid) {
    co_await state.in.host.disconnect(*state.current_relay.peerid);
  }
}

Awaitable<Flow> start_over_departed(LoopState& state) {
  base::write_log(
      "This node missed its own turn and is recorded as departed: starting over to "
      "register again");
  state.replace_stop_reason(StopReason::Cause::kOffChain, texts::kRecordedAsDeparted);
  // Copied into the stop reason because that belongs to the caller and outlives the run, unlike
  // this state. It is set apart from replace_stop_reason, which changes only the cause and the
  // text.
  state.in.stop_reason.returned_transactions = state.cells->mempool.values();
  co_await disconnect_current_relay(state);
  co_return Flow::kEnd;
}

Awaitable<void> add_explicit_gossip_peer(LoopState& state, const records::PeerId& peer) {
  co_await state.in.host.invoke(explicit_peer_call(state.in.behaviour.gossipsub, peer));
}

}  // namespace node
