#pragma once
// For the devnet's suites: a peer built by the node's own build_host that dials a relay, waits
// for what it hears, sends requests and publishes gossip; and a bare HTTP exchange for the
// services. Every wait is bounded, so a missing event fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <deque>
#include <functional>
#include <variant>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/records/message_json.hpp"

namespace devnet::testing {

inline constexpr auto kWait = std::chrono::seconds(20);

class PeerClient {
 public:
  explicit PeerClient(runtime::ThreadPool& pool) : pool_(pool) {
    auto built = runtime::testing::run_blocking(pool_, node::build_host(pool_.executor()));
    EXPECT_TRUE(built.has_value());
    built_ = std::move(*built);
  }
  ~PeerClient() { runtime::testing::run_blocking(pool_, built_->host->stop()); }
  PeerClient(const PeerClient&) = delete;
  PeerClient& operator=(const PeerClient&) = delete;

  const p2p::PeerId& peer() const { return built_->local_peer; }
  std::string peer_text() const { return built_->local_peer.to_text(); }
  p2p::Host& host() { return *built_->host; }

  // Dials and waits until the relay's subscription to "Validators" arrived.
  p2p::PeerId dial(const std::string& address) {
    auto connected = runtime::testing::run_blocking(
        pool_, built_->host->connect(*p2p::Multiaddr::from_text(address)));
    EXPECT_TRUE(connected.has_value()) << address;
    const p2p::PeerId relay = connected.value_or(peer());
    EXPECT_TRUE(next<p2p::gossipsub::Event>([&](const p2p::gossipsub::Event& event) {
      const auto* seen = std::get_if<p2p::gossipsub::Subscribed>(&event);
      return seen != nullptr && seen->peer == relay.bytes();
    }));
    return relay;
  }

  // The next event of member M for which `wanted` holds. Events passed over on the way are kept
  // for later waits: a reply and a gossip message travel on separate streams and may come in
  // either order, so a wait for one must not lose the other.
  template <class M>
  std::optional<M> next(std::function<bool(const M&)> wanted) {
    const auto matches = [&](const node::NodeBehaviourEvent& member) {
      const auto* event = std::get_if<M>(&member);
      return event != nullptr && wanted(*event);
    };
    if (const auto kept = std::ranges::find_if(passed_over_, matches); kept != passed_over_.end()) {
      M event = std::get<M>(*kept);
      passed_over_.erase(kept);
      return event;
    }
    return runtime::testing::run_blocking(
        pool_,
        [](p2p::Host& host, std::deque<node::NodeBehaviourEvent>& passed_over,
           const auto& take) -> boost::asio::awaitable<std::optional<M>> {
          for (;;) {
            auto event = co_await runtime::with_timeout(kWait, host.next_event());
            if (!event) {
              co_return std::nullopt;
            }
            const auto* raised = std::get_if<p2p::BehaviourEvent>(&*event);
            if (raised == nullptr) {
              continue;
            }
            auto member = node::node_behaviour_event(*raised);
            if (!member) {
              continue;
            }
            if (take(*member)) {
              co_return std::get<M>(std::move(*member));
            }
            passed_over.push_back(std::move(*member));
          }
        }(*built_->host, passed_over_, matches));
  }

  // The reply text, or the failure kind, of one request to `relay`.
  std::variant<std::string, p2p::request_response::OutboundFailureKind> ask(
      const p2p::PeerId& relay, const records::NodeRequest& request) {
    const auto json = records::encode_node_request(request);
    p2p::request_response::RequestId id = 0;
    runtime::testing::run_blocking(pool_, built_->host->invoke([&] {
      id = built_->behaviour.request_response->send_request(relay, json);
    }));
    std::variant<std::string, p2p::request_response::OutboundFailureKind> answer =
        p2p::request_response::OutboundFailureKind::kTimeout;
    const auto ended = next<p2p::request_response::Event>([&](const auto& event) {
      if (const auto* reply = std::get_if<p2p::request_response::Response>(&event);
          reply != nullptr && reply->id == id) {
        answer = reply->response;
        return true;
      }
      if (const auto* failure = std::get_if<p2p::request_response::OutboundFailure>(&event);
          failure != nullptr && failure->id == id) {
        answer = failure->kind;
        return true;
      }
      return false;
    });
    EXPECT_TRUE(ended.has_value()) << "no answer to " << json;
    return answer;
  }

  // The next inbound request, with its channel dropped unanswered as the node does.
  std::optional<records::NodeRequest> next_request() {
    auto inbound = next<p2p::request_response::Event>([](const auto& event) {
      return std::holds_alternative<p2p::request_response::InboundRequest>(event);
    });
    if (!inbound) {
      return std::nullopt;
    }
    auto decoded = records::decode_node_request(
        std::get<p2p::request_response::InboundRequest>(*inbound).request);
    return decoded ? std::optional(*decoded) : std::nullopt;
  }

  bool publish(const records::GossipMessage& message) {
    const auto json = records::encode_gossip_message(message);
    bool published = false;
    runtime::testing::run_blocking(pool_, built_->host->invoke([&] {
      published =
          built_->behaviour.gossipsub->publish("Validators", p2p::Bytes(json.begin(), json.end()))
              .has_value();
    }));
    return published;
  }

  // The next gossip message heard, with its author.
  std::optional<std::pair<records::GossipMessage, p2p::Bytes>> next_gossip() {
    auto received = next<p2p::gossipsub::Event>([](const auto& event) {
      return std::holds_alternative<p2p::gossipsub::MessageReceived>(event);
    });
    if (!received) {
      return std::nullopt;
    }
    const auto& message = std::get<p2p::gossipsub::MessageReceived>(*received);
    auto decoded = records::decode_gossip_message(
        std::string_view(reinterpret_cast<const char*>(message.data.data()), message.data.size()));
    if (!decoded) {
      return std::nullopt;
    }
    return std::pair{*decoded, message.source.value_or(p2p::Bytes{})};
  }

 private:
  runtime::ThreadPool& pool_;
  std::optional<node::BuiltHost> built_;
  std::deque<node::NodeBehaviourEvent> passed_over_;  // member events no wait took yet
};

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

// One request to "http://HOST:PORT" + target over a fresh connection; status 0 when it failed.
inline HttpAnswer http_exchange(const std::string& url, boost::beast::http::verb method,
                                const std::string& target, const std::string& body = {}) {
  namespace http = boost::beast::http;
  const std::string authority = url.substr(url.find("//") + 2);
  const std::string host = authority.substr(0, authority.rfind(':'));
  const std::string port = authority.substr(authority.rfind(':') + 1);
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  boost::system::error_code error;
  boost::asio::ip::tcp::resolver resolver(context);
  boost::asio::connect(socket, resolver.resolve(host, port, error), error);
  if (error) {
    return {};
  }
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, host);
  request.set(http::field::content_type, "application/json");
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request, error);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response, error);
  if (error) {
    return {};
  }
  return {response.result_int(), response.body()};
}

}  // namespace devnet::testing
