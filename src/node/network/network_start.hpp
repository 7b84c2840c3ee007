#pragma once
// The steps of the network task between the host's start and the event loop: the internet
// probe, the relay list download and the dial of one relay picked at random.
//
// Each blocks its calling thread (name resolution, HTTP, the database), so the network task runs
// them off its coroutine threads. Failures are the texts below, which the network task logs and
// reports as `error`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mongo/client.hpp"
#include "platform/p2p/host/host.hpp"
#include "src/base/event_sink.hpp"

namespace node {

namespace address_errors {
inline constexpr std::string_view kDownload = "Error from getting data - addresses(50)";
inline constexpr std::string_view kNotJson = "Error while cast response to json - addresses(47)";
inline constexpr std::string_view kNoRelayListed =
    "there is no any relay in the network! please try later.";
inline constexpr std::string_view kNoRelayLeft =
    "There is no any relay in the network! please try later.";
inline constexpr std::string_view kStoreListed =
    "error from insert of relays into mongodb-(swarm/addresses)";
inline constexpr std::string_view kReadStored = "reading stored relays problem-(swarm/addresses): ";
inline constexpr std::string_view kDeletePicked =
    "random relay has problem for deleting-(swarm/dialing 132)";
inline constexpr std::string_view kEmptyRelay =
    "Deleting connected relays problem-(swarm/addresses 129)";
inline constexpr std::string_view kInsertPicked =
    "error from insert of relay into mongodb-(swarm/addresses 125)";
inline constexpr std::string_view kBadAddress = "relay address is not a multiaddress: ";
inline constexpr std::string_view kDialRefused = "relay dial refused: ";
}  // namespace address_errors

inline constexpr std::string_view kRelaysFound = "Relays found, Start dialing...";
inline constexpr std::string_view kRelayListPath = "/api/relays1";
// The relay list is the makers' service's to fill: its reply is refused past kRelayListBodyLimit
// bytes, and of its entries only the first kMaxListedRelays are kept (the node dials one of
// them; the rest only stand by when it fails).
inline constexpr std::size_t kRelayListBodyLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxListedRelays = 1'000;

// True when `host` resolves with port 80 through the system's resolver; nothing is connected.
bool probe_internet(std::string_view host);

// GETs the relay list from the makers' web service at `service_url` and stores its first
// kMaxListedRelays entries in "relays" as {peerid: null, wallet, addr}, in list order, duplicates
// included, in one batch. A reply longer than kRelayListBodyLimit fails like no reply.
std::expected<void, std::string> fetch_relay_addresses(const mongo::Database& db,
                                                       std::string_view service_url,
                                                       std::chrono::milliseconds timeout);

// Emits "Relays found, Start dialing...", picks a stored relay at random among those whose
// address holds no entry of `failed_relays`, moves it from "relays" to an emptied "relay" and
// asks `host` to dial it. Success says only that the host took the dial.
std::expected<void, std::string> dial_random_relay(std::vector<std::string> failed_relays,
                                                   const mongo::Database& db, p2p::Host& host,
                                                   base::EventSink& sink);

}  // namespace node
