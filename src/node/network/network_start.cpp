/*
 * Takes the node from a host name to one dialled relay in three blocking steps. The probe only
 * resolves a name, the fetch turns a downloaded list into stored relays, and the dial reads those
 * relays back, so fetch and dial share data through the database alone. A step stops at its first
 * failure and returns that failure's text; writes made before it are not undone.
 */
#include "src/node/network/network_start.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <random>
#include <span>

#include "platform/http/client.hpp"
#include "src/node/relays/relays.hpp"
#include "src/records/debug_text.hpp"
#include "src/records/service_json.hpp"
#include "src/store/relays.hpp"

namespace node {

bool probe_internet(std::string_view host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A string_view need not end in a null character, which getaddrinfo needs, hence the copy.
  const std::string name(host);
  if (getaddrinfo(name.c_str(), "80", &hints, &found) != 0) {
    return false;
  }
  // The result list exists only after a zero return, so the failure path above has nothing to
  // free.
  freeaddrinfo(found);
  return true;
}

std::expected<void, std::string> fetch_relay_addresses(const mongo::Database& db,
                                                       std::string_view service_url,
                                                       std::chrono::milliseconds timeout) {
  http::RequestOptions options;
  options.timeout = timeout;
  options.body_limit = kRelayListBodyLimit;
  auto reply = http::get(std::string(service_url) + std::string(kRelayListPath), options);
  if (!reply) {
    return std::unexpected(std::string(address_errors::kDownload));
  }
  auto list = records::decode_addresses(reply->body);
  if (!list) {
    return std::unexpected(std::string(address_errors::kNotJson));
  }
  // The status is compared exactly: "Success" with a full list fails just as an empty list does.
  if (list->status != "success" || list->data.empty()) {
    return std::unexpected(std::string(address_errors::kNoRelayListed));
  }
  // A list of 1,005 entries keeps 1,000 and a list of 3 keeps 3. first(kept) below requires that
  // kept does not exceed the size.
  const std::size_t kept = std::min(list->data.size(), kMaxListedRelays);
  std::vector<records::Relay> relays;
  relays.reserve(kept);
  for (const auto& entry : std::span(list->data).first(kept)) {
    relays.push_back({std::nullopt, entry.wallet, entry.addr});
  }
  if (!store::insert_relays(db, store::RelayList::kKnown, relays)) {
    return std::unexpected(std::string(address_errors::kStoreListed));
  }
  return {};
}

std::expected<void, std::string> dial_random_relay(std::vector<std::string> failed_relays,
                                                   const mongo::Database& db, p2p::Host& host,
                                                   base::EventSink& sink) {
  sink.emit_text("status", std::string(kRelaysFound));
  auto stored = store::find_relays(db, store::RelayList::kKnown);
  if (!stored) {
    return std::unexpected(std::string(address_errors::kReadStored) + stored.error().text);
  }
  // Filtering comes before the writes, so when no relay is left both stored lists stay as they
  // were. The check for empty also keeps size() - 1 below from wrapping round.
  auto candidates = relay::leave_out_failed(std::move(*stored), failed_relays);
  if (candidates.empty()) {
    return std::unexpected(std::string(address_errors::kNoRelayLeft));
  }
  // One engine per thread, seeded on that thread's first pick, needs no lock when dials run on
  // several threads.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Both bounds are included: three candidates give 0 to 2.
  std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
  const records::Relay picked = candidates[pick(random)];

  // From here the lists change ahead of the dial. A bad address or a refused dial therefore leaves
  // the picked relay out of the known list and alone in the in-use one.
  if (!store::delete_relay_at(db, store::RelayList::kKnown, picked.addr)) {
    return std::unexpected(std::string(address_errors::kDeletePicked));
  }
  if (!store::delete_all_relays(db, store::RelayList::kInUse)) {
    return std::unexpected(std::string(address_errors::kEmptyRelay));
  }
  if (!store::insert_relay(db, store::RelayList::kInUse, picked)) {
    return std::unexpected(std::string(address_errors::kInsertPicked));
  }
  auto address = p2p::Multiaddr::from_text(picked.addr);
  if (!address) {
    return std::unexpected(std::string(address_errors::kBadAddress) +
                           records::shown_text(picked.addr));
  }
  if (auto dialled = host.dial(*address); !dialled) {
    return std::unexpected(std::string(address_errors::kDialRefused) + dialled.error().text);
  }
  return {};
}

}  // namespace node
