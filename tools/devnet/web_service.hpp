#pragma once
// The makers' web service of the devnet: GET "/api/relays1" answers the running relays as an
// Addresses list; POST "/jrpc/trx" takes a submitted transaction and has a running relay publish
// it on "Validators", answering TxRes {hash, "success", kTransactionAccepted}, or {"", "error",
// kTransactionUnreadable} for a body that is no transaction, or {hash, "error", kNoRelayRunning}
// (always HTTP 200). A transaction the nodes would refuse (the transaction rule over the chain of
// the first running relay, the sends answered before it and not yet in that chain counted as
// their senders' pending spends) is answered {hash, "error", the refusal's text and hash} and
// not published, so the window shows the reason. Further endpoints (the chain
// dump's "/jrpc/lblockchain" and
// "/downloads/<name>") are further routes of web_service_routes.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/transaction.hpp"
#include "tools/devnet/devnet.hpp"
#include "tools/devnet/events.hpp"
#include "tools/devnet/http_server.hpp"

namespace devnet {

struct WebServiceSources {
  // The relays to list, as they are at the moment of the request.
  std::function<std::vector<RelayAddress>()> relays;
  std::function<RelayListMode()> relay_list_mode;
  EventLog* events = nullptr;
  // Publishes a submitted transaction from a running relay unless the nodes would refuse it;
  // the reason (the refusal's text, or kNoRelayRunning) when it does not.
  std::function<std::expected<void, std::string>(const records::Transaction&)> submit;
};

inline constexpr std::string_view kTransactionAccepted = "Transaction accepted";
inline constexpr std::string_view kTransactionUnreadable = "Not a transaction";
inline constexpr std::string_view kNoRelayRunning = "No relay is running";

std::vector<HttpRoute> web_service_routes(WebServiceSources sources);

// The reply of "/api/relays1" in `mode` (status and body), for the relays given.
HttpResponse relay_list_response(RelayListMode mode, const std::vector<RelayAddress>& relays);

std::string relay_list_mode_name(RelayListMode mode);

}  // namespace devnet
