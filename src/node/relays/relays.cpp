/*
 * Keeps two stored relay lists, in use and known, in step with the connections the loop sees.
 * Lookups of the current relay share one helper that reads the first record in use and sorts
 * failures into kinds, which its callers turn into their own texts. A connected peer's record
 * moves from known to in use, and the top-up picks its dial targets from what is left in known.
 */
#include "src/node/relays/relays.hpp"

#include <algorithm>
#include <random>

#include "platform/p2p/multiaddr/multiaddr.hpp"
#include "src/base/write_log.hpp"
#include "src/node/relays/relay_texts.hpp"
#include "src/store/relays.hpp"

namespace node::relay {
namespace {

// The first stored relay of "relay", or the failure kind the caller names in its own words.
enum class LookupFault { kNone, kQuery, kUnreadable };
// Three outcomes: `relay` set, `fault` set with the store's text, or neither, which means the
// collection is empty.
struct FirstRelay {
  std::optional<records::Relay> relay;
  LookupFault fault = LookupFault::kNone;
  std::string text;
};

FirstRelay first_relay(const mongo::Database& db) {
  auto relays = store::find_relays(db, store::RelayList::kInUse);
  if (!relays) {
    const bool unreadable = relays.error().kind == store::ErrorKind::kDeserialize;
    return {std::nullopt, unreadable ? LookupFault::kUnreadable : LookupFault::kQuery,
            relays.error().text};
  }
  if (relays->empty()) {
    return {};
  }
  return {std::move(relays->front()), LookupFault::kNone, {}};
}

std::expected<records::Relay, std::string> first_relay_or(const mongo::Database& db,
                                                          std::string_view none,
                                                          std::string_view query_failed) {
  auto found = first_relay(db);
  switch (found.fault) {
    case LookupFault::kQuery:
      return std::unexpected(std::string(query_failed));
    case LookupFault::kUnreadable:
      return std::unexpected(std::string(errors::kUnreadableRelay) + found.text);
    case LookupFault::kNone:
      break;
  }
  if (!found.relay) {
    return std::unexpected(std::string(none));
  }
  return std::move(*found.relay);
}

}  // namespace

std::expected<records::Relay, std::string> get_current_relay(const mongo::Database& db) {
  return first_relay_or(db, errors::kNoCurrentRelay, errors::kCurrentRelayQuery);
}

std::expected<std::string, std::string> get_relay_ip(const mongo::Database& db) {
  auto relay = first_relay_or(db, errors::kNoRelayForIp, errors::kRelayIpQuery);
  if (!relay) {
    return std::unexpected(relay.error());
  }
  return relay_ip_of(relay->addr);
}

std::string relay_ip_of(std::string_view addr) {
  constexpr std::string_view kPrefix = "/ip4/";
  while (addr.starts_with(kPrefix)) {
    addr.remove_prefix(kPrefix.size());
  }
  return std::string(addr.substr(0, addr.find('/')));
}

std::expected<records::Relay, std::string> record_relay_peerid(const mongo::Database& db,
                                                               const records::PeerId& peer,
                                                               records::Relay& current) {
  const std::string peer_text = peer.to_text();
  // Set before the store is touched, so the caller's relay keeps the id even when the update or
  // the read back fails.
  if (!current.peerid) {
    current.peerid = peer;
  }
  if (!store::set_relay_peerid(db, current.wallet, peer_text)) {
    return std::unexpected(std::string(errors::kUpdateRelay));
  }
  auto found = first_relay(db);
  if (found.fault != LookupFault::kNone || !found.relay) {
    return std::unexpected(std::string(errors::kFindConnectedRelay));
  }
  return std::move(*found.relay);
}

std::expected<records::Relay, std::string> adopt_connected_relay(const mongo::Database& db,
                                                                 const records::PeerId& peer) {
  const std::string peer_text = peer.to_text();
  auto known = store::find_relays_whose_addr_contains(db, store::RelayList::kKnown, peer_text);
  if (!known) {
    return std::unexpected(std::string(known.error().kind == store::ErrorKind::kDeserialize
                                           ? errors::kDeserializeRelay
                                           : errors::kQueryRelays));
  }
  if (known->empty()) {
    return std::unexpected(std::string(errors::kNoRelayForPeer));
  }
  if (!store::delete_relay_whose_addr_contains(db, store::RelayList::kKnown, peer_text)) {
    return std::unexpected(std::string(errors::kDeleteFromRelays));
  }
  // Wallet and address come from the record read before the delete, so they are still at hand for
  // the insert.
  records::Relay adopted{peer, known->front().wallet, known->front().addr};
  if (!store::insert_relay(db, store::RelayList::kInUse, adopted)) {
    return std::unexpected(std::string(errors::kInsertIntoRelay));
  }
  return adopted;
}

bool is_dialled_relay(const records::Relay& relay, const std::optional<p2p::Multiaddr>& dialled) {
  if (!dialled) {
    return false;
  }
  // Compared as parsed addresses, not as texts; a stored address that does not parse matches no
  // dial.
  auto address = p2p::Multiaddr::from_text(relay.addr);
  return address && *address == *dialled;
}

bool is_known_relay(const mongo::Database& db, const std::optional<records::PeerId>& peer) {
  if (!peer) {
    return false;
  }
  const std::string by_address = "/p2p/" + peer->to_text();
  for (store::RelayList list : {store::RelayList::kInUse, store::RelayList::kKnown}) {
    auto relays = store::find_relays(db, list);
    // One list failing to load does not stop the search of the other.
    if (!relays) {
      continue;
    }
    for (const records::Relay& relay : *relays) {
      // An unset `peerid` never equals a peer, so a relay stored without one can match only by its
      // address.
      if (relay.peerid == *peer || relay.addr.find(by_address) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

std::expected<void, std::string> check_relays(const mongo::Database& db,
                                              const runtime::Sender<NodeCommand>& commands,
                                              const std::vector<std::string>& failed_relays) {
  auto known = store::count_relays(db, store::RelayList::kKnown);
  if (!known) {
    return std::unexpected(std::string(errors::kCountRelays));
  }
  auto connected = store::count_relays(db, store::RelayList::kInUse);
  if (!connected) {
    return std::unexpected(std::string(errors::kCountConnectedRelays));
  }
  // Past this point `*connected` is at most 5, so `wanted` below lies between 1 and 6 and the
  // subtraction cannot go negative.
  if (*connected > 5 || *known == 0) {
    return {};
  }
  auto relays = store::find_relays(db, store::RelayList::kKnown);
  if (!relays) {
    return std::unexpected(std::string(errors::kFindRelays));
  }
  // Failed relays go before the shuffle and the cut, so they take none of the wanted places.
  auto candidates = leave_out_failed(std::move(*relays), failed_relays);
  // One generator for each thread, seeded on first use, so concurrent calls share no random state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::shuffle(candidates.begin(), candidates.end(), random);
  const auto wanted = static_cast<std::size_t>(6 - *connected);
  // With 4 in use, 2 are wanted: of 5 shuffled candidates the first 2 stay, while a single
  // candidate stays alone.
  candidates.resize(std::min(candidates.size(), wanted));
  for (const auto& relay : candidates) {
    auto address = p2p::Multiaddr::from_text(relay.addr);
    if (!address) {
      continue;
    }
    if (!commands.send(SwarmDialing{std::move(*address)})) {
      base::write_log(errors::kSendDialing);
    }
  }
  return {};
}

std::vector<records::Relay> leave_out_failed(std::vector<records::Relay> relays,
                                             const std::vector<std::string>& failed_relays) {
  for (const auto& failed : failed_relays) {
    // A substring match, so an entry may be a full address or just a part such as a peer id; an
    // empty entry would remove every relay.
    std::erase_if(relays, [&failed](const records::Relay& relay) {
      return relay.addr.find(failed) != std::string::npos;
    });
  }
  return relays;
}

}  // namespace node::relay
