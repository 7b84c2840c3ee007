#pragma once
// The makers' web service of the devnet: GET "/api/relays1" answers the running relays as an
// Addresses list. Further endpoints (the chain dump's "/jrpc/lblockchain" and
// "/downloads/<name>") are further routes of web_service_routes.

#include <functional>
#include <vector>

#include "tools/devnet/devnet.hpp"
#include "tools/devnet/events.hpp"
#include "tools/devnet/http_server.hpp"

namespace devnet {

struct WebServiceSources {
  // The relays to list, as they are at the moment of the request.
  std::function<std::vector<RelayAddress>()> relays;
  std::function<RelayListMode()> relay_list_mode;
  EventLog* events = nullptr;
};

std::vector<HttpRoute> web_service_routes(WebServiceSources sources);

// The reply of "/api/relays1" in `mode` (status and body), for the relays given.
HttpResponse relay_list_response(RelayListMode mode, const std::vector<RelayAddress>& relays);

std::string relay_list_mode_name(RelayListMode mode);

}  // namespace devnet
