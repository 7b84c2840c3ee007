#pragma once
// The relay bookkeeping of the event loop over the collections "relay" (the relays the node uses)
// and "relays" (the known relays not in use): the two lookups of the loop's start, the records
// written when connections come up, and the relay top-up.
//
// Every function blocks on the database (a bounded wait: the client's server-selection time);
// the event loop runs them off its own threads. Failures are the texts of errors.hpp, which the
// loop logs or reports as they are. Safe to call from many threads at once.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "platform/p2p/multiaddr/multiaddr.hpp"
#include "platform/runtime/channel.hpp"
#include "src/node/loop/node_command.hpp"
#include "src/records/network.hpp"

namespace node::relay {

// The first document of "relay".
std::expected<records::Relay, std::string> get_current_relay(const mongo::Database& db);

// The IPv4 text of the first document of "relay" (see relay_ip_of).
std::expected<std::string, std::string> get_relay_ip(const mongo::Database& db);

// Every leading "/ip4/" removed, then the text up to the first "/": the IPv4 address of an
// "/ip4/..." address, the empty text for any address that does not begin with "/ip4/".
std::string relay_ip_of(std::string_view addr);

// The first connection of a run came from `peer`: the current relay takes it as its peer id when
// it has none (in memory), and the stored relay with the current relay's wallet gets it in
// `peerid`. Answers the first document of "relay" read back.
std::expected<records::Relay, std::string> record_relay_peerid(const mongo::Database& db,
                                                               const records::PeerId& peer,
                                                               records::Relay& current);

// A later connection from `peer`: the known relay whose address holds the peer id moves from
// "relays" to "relay" with `peerid` set. Answers the relay inserted.
std::expected<records::Relay, std::string> adopt_connected_relay(const mongo::Database& db,
                                                                 const records::PeerId& peer);

// Whether a connection is the one the node's dial of `relay` produced: `dialled` is the address
// its dial was given (p2p::ConnectionEstablished::dialled; none when the peer dialled in), and
// it must be the relay's own. The relay is then the peer the security handshake proved, whatever
// the address says: it may name no peer, or a host name that resolved to another form.
bool is_dialled_relay(const records::Relay& relay, const std::optional<p2p::Multiaddr>& dialled);

// Whether `peer` is a relay the node knows, in "relay" or "relays", by its peer id or by the
// "/p2p/" part of its address. No peer, or a lookup that fails, is not.
bool is_known_relay(const mongo::Database& db, const std::optional<records::PeerId>& peer);

// The relay top-up: while at most 5 relays are in "relay", asks the loop (SwarmDialing) to dial
// up to 6 minus that number of known relays picked at random, leaving out failed ones.
std::expected<void, std::string> check_relays(const mongo::Database& db,
                                              const runtime::Sender<NodeCommand>& commands,
                                              const std::vector<std::string>& failed_relays);

// `relays` without every relay whose `addr` contains one of the entries of `failed_relays`.
std::vector<records::Relay> leave_out_failed(std::vector<records::Relay> relays,
                                             const std::vector<std::string>& failed_relays);

}  // namespace node::relay
