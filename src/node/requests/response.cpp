// The loop's branches for replies to the node's requests (P) and for failed requests (T, U).

#include "src/node/requests/response.hpp"

#include "src/base/write_log.hpp"
#include "src/node/gossip/gossip_branch.hpp"
#include "src/node/loop/database_wait.hpp"
#include "src/node/loop/loop_actions.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/relays/chain_check.hpp"
#include "src/node/relays/handshaking.hpp"
#include "src/node/requests/validator_store.hpp"
#include "src/records/message_json.hpp"

namespace node {
namespace {

using base::write_log;

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
GossipInput gossip_of(AwaitedBlock awaited) {
  const std::string data =
      records::encode_gossip_message(records::GossipMessage{std::move(awaited.message)});
  return GossipInput{std::vector<std::uint8_t>(data.begin(), data.end()),
                     std::move(awaited.author)};
}

// A validator reply with status "ok" stores its validator once: a peer already in "validators"
// is not inserted again, so the store may run again after a database outage; a block that waited
// for this validator is then handled again. A failed insert is a local fault that ends the
// process.
Awaitable<Flow> store_validator(LoopState& state, SyncState& sync,
                                const records::ValidatorRes& reply) {
  if (!reply.validator || reply.status != texts::kValidatorOk) {
    co_return Flow::kNext;
  }
  const records::Validator& validator = *reply.validator;
  sync.announced_peers.insert(validator.peerid.to_text());
  auto insert = [wait = database_wait(state.in), db = state.in.db, validator] {
    return wait.run([&] { return insert_validator_once(db, validator); });
  };
  auto inserted = co_await state.in.offload.run(insert);
  if (inserted) {
    if (!sync.awaiting_validator ||
        !(sync.awaiting_validator->message.block.header.validator == validator.peerid)) {
      co_return Flow::kNext;
    }
    // The block that waited for this answer is handled again, as it came.
    GossipInput again = gossip_of(std::move(*sync.awaiting_validator));
    sync.awaiting_validator.reset();
    co_return co_await on_gossip_message(state, std::move(again));
  }
  write_log(std::string(texts::kFailedToInsertValidator) + inserted.error().text);
  state.in.exit_process(1);
  co_return Flow::kEnd;
}

// Made outside the coroutine: g++ 12 frees the texts of a braced temporary made inside one twice.
StopReason same_ip_refusal() {
  return StopReason{StopReason::Cause::kFinal, std::string(texts::kSameIp)};
}

}  // namespace

Awaitable<Flow> on_response(LoopState& state, const p2p::request_response::Response& response) {
  auto reply = records::decode_peer_reply(response.response);
  if (!reply) {
    co_return Flow::kNext;
  }
  std::optional<StopReason> ending;
  if (auto* handshake = std::get_if<records::Handshake>(&*reply)) {
    console_line(texts::kHandshakeResponseReceived);
    SyncState& sync = *state.sync;
    if (awaits_relay_chain(sync)) {
      ending = co_await on_relay_chain(state, sync, std::move(*handshake));
    } else {
      ending = co_await handle_handshake_reply(state, sync, std::move(*handshake));
    }
  } else if (auto* validator = std::get_if<records::ValidatorRes>(&*reply)) {
    co_return co_await store_validator(state, *state.sync, *validator);
  } else if (std::get<std::string>(*reply) == texts::kDuplicateIp) {
    ending = same_ip_refusal();
  }
  if (!ending) {
    co_return Flow::kNext;
  }
  state.replace_stop_reason(ending->cause, ending->text);
  state.in.stop_reason.returned_transactions = std::move(ending->returned_transactions);
  co_await disconnect_current_relay(state);
  if (ending->cause == StopReason::Cause::kFinal) {
    state.in.sink->emit_text("error", ending->text);
  }
  co_return Flow::kEnd;
}

Awaitable<Flow> on_outbound_failure(LoopState& state,
                                    const p2p::request_response::OutboundFailure& failure) {
  using Kind = p2p::request_response::OutboundFailureKind;
  if (failure.kind == Kind::kTimeout) {
    write_log(texts::kOutboundTimedOut);
    co_return Flow::kNext;
  }
  if (failure.kind != Kind::kUnsupportedProtocols) {
    co_return Flow::kNext;
  }
  state.replace_stop_reason(StopReason::Cause::kFinal, texts::kUnsupportedProtocols);
  write_log(texts::kUnsupportedProtocols);
  co_await disconnect_current_relay(state);
  state.in.sink->emit_text("error", std::string(texts::kUnsupportedProtocols));
  co_return Flow::kEnd;
}

}  // namespace node
