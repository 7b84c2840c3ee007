#include "tools/devnet/web_service.hpp"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/service_json.hpp"

namespace devnet {

namespace {

namespace http = boost::beast::http;

// A port on `ip` that nothing listens on: bound by the system, then released.
std::uint16_t closed_port(const std::string& ip) {
  boost::asio::io_context context;
  boost::system::error_code error;
  boost::asio::ip::tcp::acceptor probe(context);
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(ip, error), 0);
  probe.open(endpoint.protocol(), error);
  probe.bind(endpoint, error);
  return error ? std::uint16_t{1} : probe.local_endpoint(error).port();
}

}  // namespace

std::string relay_list_mode_name(RelayListMode mode) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "normal",    "http error",  "malformed json", "empty data",
      "null data", "closed port", "first only"};
  return std::string(kNames.at(static_cast<std::size_t>(mode)));
}

HttpResponse relay_list_response(RelayListMode mode, const std::vector<RelayAddress>& relays) {
  records::Addresses list{"success", {}};
  for (const auto& relay : relays) {
    list.data.push_back({relay.p2p_address, relay.wallet});
  }
  switch (mode) {
    case RelayListMode::kNormal:
      break;
    case RelayListMode::kHttpError:
      return json_response(http::status::internal_server_error, records::encode_addresses(list));
    case RelayListMode::kMalformedJson:
      return json_response(http::status::ok, R"({"status":"success","data":[)");
    case RelayListMode::kEmptyData:
      list.data.clear();
      break;
    case RelayListMode::kFirstOnly:
      list.data.resize(std::min<std::size_t>(list.data.size(), 1));
      break;
    case RelayListMode::kNullData:
      // A null list is no Addresses record can hold, so this body is written as text.
      return json_response(http::status::ok, R"({"status":"success","data":null})");
    case RelayListMode::kClosedPort: {
      const std::string ip = relays.empty() ? std::string("127.0.0.1") : relays.front().ip;
      const std::string stranger =
          p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key()).to_text();
      const std::string wallet = relays.empty() ? std::string{} : relays.front().wallet;
      list.data = {
          {"/ip4/" + ip + "/tcp/" + std::to_string(closed_port(ip)) + "/p2p/" + stranger, wallet}};
      break;
    }
  }
  return json_response(http::status::ok, records::encode_addresses(list));
}

namespace {

HttpResponse submitted_transaction(const WebServiceSources& sources, const HttpRequest& request) {
  auto transaction = records::decode_transaction(request.body());
  if (!transaction) {
    return json_response(http::status::ok, records::encode_tx_res(
                                               {"", "error", std::string(kTransactionUnreadable)}));
  }
  std::expected<void, std::string> taken = std::unexpected(std::string(kNoRelayRunning));
  if (sources.submit) taken = sources.submit(*transaction);
  if (!taken) {
    return json_response(http::status::ok, records::encode_tx_res({transaction->hash, "error",
                                                                   std::move(taken.error())}));
  }
  if (sources.events != nullptr) {
    sources.events->append(
        Event{EventKind::kTransactionSubmitted, {}, {}, transaction->hash, {}, 0});
  }
  return json_response(
      http::status::ok,
      records::encode_tx_res({transaction->hash, "success", std::string(kTransactionAccepted)}));
}

}  // namespace

std::vector<HttpRoute> web_service_routes(WebServiceSources sources) {
  return {
      HttpRoute{http::verb::post, "/jrpc/trx", false,
                [sources](const HttpRequest& request) -> std::optional<HttpResponse> {
                  return submitted_transaction(sources, request);
                }},
      HttpRoute{http::verb::get, "/api/relays1", false,
                [sources](const HttpRequest&) -> std::optional<HttpResponse> {
                  const RelayListMode mode = sources.relay_list_mode();
                  auto response = relay_list_response(mode, sources.relays());
                  if (sources.events != nullptr) {
                    sources.events->append(Event{
                        EventKind::kRelayListServed, {}, {}, relay_list_mode_name(mode), {}, 0});
                  }
                  return response;
                }}};
}

}  // namespace devnet
