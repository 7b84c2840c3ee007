#pragma once
// The background work the gossip handler hands off: departures (the outnode task), joinings (one
// sync-message task per announcement) and announced relays (one relay-sync task each). None of
// them touches SyncState or holds a lock; they work on the database, off the loop's threads, and
// report through events and the log. No failure of theirs reaches the loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mongo/client.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/offload.hpp"
#include "src/base/event_sink.hpp"
#include "src/node/loop/chain_operations.hpp"
#include "src/node/loop/node_command.hpp"
#include "src/records/messages.hpp"

namespace node::gossip {

// Applies the departures of the outnode channel (chain::apply_announced_departure) one at a
// time, in order, through the offload; ends with the channel.
Awaitable<void> outnode_task(std::shared_ptr<base::EventSink> sink, mongo::Database db,
                             runtime::Offload offload,
                             runtime::Receiver<records::Outnode> outnodes);

// Registers the announced validator; a failure is logged as
// "Failed to handle sync message: <text>".
Awaitable<void> handle_sync_message(records::VSync announcement,
                                    std::shared_ptr<base::EventSink> sink, mongo::Database db,
                                    runtime::Offload offload);

// Records an announced relay in "relays" unless its wallet is known there, reports it (status
// "New relay discovered: <peer>") and tops the relays up; a failure is logged as
// "Failed to handle relay sync: <text>". Only a relay the node knows (relay::is_known_relay) may
// announce another: a relay once recorded may announce departures, so a peer that announced
// itself could otherwise have any validator removed. Another author's announcement is dropped
// with the log line "RelaySync for <peer> dropped: not sent by a known relay", and one whose
// wallet is no wallet address with "RelaySync for <peer> dropped: its wallet is not a valid
// address" (no block could pay that relay its share).
Awaitable<void> handle_relay_sync(records::RelaySync announcement,
                                  std::optional<records::PeerId> author,
                                  std::shared_ptr<base::EventSink> sink, mongo::Database db,
                                  runtime::Offload offload, runtime::Sender<NodeCommand> commands,
                                  std::vector<std::string> failed_relays);

// Blocks on the database. Whether `author` may announce that `departed` left: the peer itself,
// or a known relay.
bool may_announce_departure(const mongo::Database& db, const std::optional<records::PeerId>& author,
                            const records::PeerId& departed);

}  // namespace node::gossip
