/*
 * Carries out what gossip announces about departures, validators and relays, away from the loop's
 * strand. Each coroutine owns its arguments by value and hands the database work to `offload` as a
 * lambda that captures them by reference, which holds because the coroutine's frame waits for the
 * result. Departures arrive one after another over a channel, while a validator or relay
 * announcement gets a task of its own. Failures of those two end as log lines and do not reach the
 * loop.
 */
#include "src/node/gossip/gossip_tasks.hpp"

#include "src/base/write_log.hpp"
#include "src/chain/validator_registration.hpp"
#include "src/chain/validator_removal.hpp"
#include "src/node/relays/relays.hpp"
#include "src/records/debug_text.hpp"
#include "src/store/relays.hpp"
#include "src/wallet/key_pair.hpp"

namespace node::gossip {
namespace {

// The relay-sync task's steps up to the top-up; its error text, if any.
std::expected<void, std::string> record_relay(const mongo::Database& db, base::EventSink& sink,
                                              const records::RelaySync& announcement,
                                              const std::optional<records::PeerId>& author,
                                              const runtime::Sender<NodeCommand>& commands,
                                              const std::vector<std::string>& failed_relays) {
  if (!relay::is_known_relay(db, author)) {
    base::write_log("RelaySync for " + announcement.peerid.to_text() +
                    " dropped: not sent by a known relay");
    // A refused announcement returns success, so the caller adds no failure line to this one.
    return {};
  }
  // Block making pays a relay of "relay" its share: a wallet that is no address would be a relay
  // no block can pay.
  if (!wallet::parse_wallet_address(announcement.wallet)) {
    base::write_log("RelaySync for " + announcement.peerid.to_text() +
                    " dropped: its wallet is not a valid address");
    return {};
  }
  // The lookup goes by wallet, not by peer id: a relay announced under a new peer id with a wallet
  // already in the list counts as known and is not inserted again.
  auto known = store::holds_relay_with_wallet(db, store::RelayList::kKnown, announcement.wallet);
  // A failed lookup is kept apart from "not found", since taking it for the latter could insert a
  // relay twice.
  if (!known) {
    return std::unexpected(std::string("Error checking for existing relay"));
  }
  const std::string peer = announcement.peerid.to_text();
  if (*known) {
    base::write_log("Relay already exists in relays collection: " + peer);
    return {};
  }
  const records::Relay relay{announcement.peerid, announcement.wallet, announcement.p2p};
  if (!store::insert_relay(db, store::RelayList::kKnown, relay)) {
    return std::unexpected(std::string("Failed to insert relay to relays collection"));
  }
  base::write_log("Inserted relay to relays collection: " + records::shown_text(announcement.p2p));
  sink.emit_text("status", "New relay discovered: " + peer);
  // Reached only after a new relay was stored; an error here is returned although the relay stays
  // in the list.
  return relay::check_relays(db, commands, failed_relays);
}

}  // namespace

Awaitable<void> outnode_task(std::shared_ptr<base::EventSink> sink, mongo::Database db,
                             runtime::Offload offload,
                             runtime::Receiver<records::Outnode> outnodes) {
  // The loop ends when `recv` yields nothing. Each departure is applied before the next is
  // received, so they take effect in channel order.
  while (auto outnode = co_await outnodes.recv()) {
    auto handle = [&] { chain::apply_announced_departure(db, *sink, outnode->peerid); };
    co_await offload.run(handle);
  }
}

Awaitable<void> handle_sync_message(records::VSync announcement,
                                    std::shared_ptr<base::EventSink> sink, mongo::Database db,
                                    runtime::Offload offload) {
  auto registration = [&] { return chain::register_validator(db, *sink, announcement); };
  auto registered = co_await offload.run(registration);
  if (!registered) {
    base::write_log("Failed to handle sync message: " + registered.error());
  }
}

Awaitable<void> handle_relay_sync(records::RelaySync announcement,
                                  std::optional<records::PeerId> author,
                                  std::shared_ptr<base::EventSink> sink, mongo::Database db,
                                  runtime::Offload offload, runtime::Sender<NodeCommand> commands,
                                  std::vector<std::string> failed_relays) {
  auto record = [&] {
    return record_relay(db, *sink, announcement, author, commands, failed_relays);
  };
  auto handled = co_await offload.run(record);
  if (!handled) {
    base::write_log("Failed to handle relay sync: " + handled.error());
  }
}

bool may_announce_departure(const mongo::Database& db, const std::optional<records::PeerId>& author,
                            const records::PeerId& departed) {
  // Without an author the first test is false and the relay check alone decides. A peer announcing
  // its own departure passes without that check, so it need not be a relay.
  return (author && *author == departed) || relay::is_known_relay(db, author);
}

}  // namespace node::gossip
