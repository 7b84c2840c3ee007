#include "tools/devnet/devnet.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <mutex>
#include <random>

#include "platform/runtime/thread_pool.hpp"
#include "src/store/db.hpp"
#include "tools/devnet/chain_dump.hpp"
#include "tools/devnet/relay.hpp"
#include "tools/devnet/web_service.hpp"

namespace devnet {

namespace {

constexpr int kIpAttempts = 64;

// 127.A.B.C with A from 1 to 254: never 127.0.0.0/24, which holds 127.0.0.1 and the fixed
// addresses of scripts/devnet.
std::string random_loopback_candidate() {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> byte(1, 254);
  return "127." + std::to_string(byte(random)) + "." + std::to_string(byte(random)) + "." +
         std::to_string(byte(random));
}

bool balance_port_free(const std::string& ip) {
  boost::asio::io_context context;
  boost::system::error_code error;
  boost::asio::ip::tcp::acceptor probe(context);
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(ip, error),
                                                kBalancePort);
  if (!error) {
    probe.open(endpoint.protocol(), error);
  }
  if (!error) {
    probe.bind(endpoint, error);
  }
  return !error;
}

}  // namespace

std::expected<std::string, std::string> free_loopback_ip() {
  for (int attempt = 0; attempt < kIpAttempts; ++attempt) {
    std::string candidate = random_loopback_candidate();
    if (balance_port_free(candidate)) {
      return candidate;
    }
  }
  return std::unexpected(std::string("no free loopback IP found"));
}

struct Devnet::State {
  explicit State(std::size_t threads) : pool(threads), service_pool(kServiceThreads) {}
  ~State() {
    if (service) {
      service->stop();
    }
    for (auto& relay : relays) {
      relay->stop();
    }
  }

  // The web service's handlers wait for the relays' work (a submitted transaction's gossip), so
  // they run on threads of their own: on the relays' pool they could take every thread and leave
  // none to do that work.
  static constexpr std::size_t kServiceThreads = 2;
  runtime::ThreadPool pool;
  runtime::ThreadPool service_pool;
  EventLog events;
  // Of nodes that join an empty network at once, through any relay, one makes block 1.
  std::shared_ptr<FirstNode> first_node = std::make_shared<FirstNode>();
  std::vector<std::unique_ptr<Relay>> relays;
  std::unique_ptr<HttpServer> service;
  std::string service_ip;
  mutable std::mutex mutex;  // guards relay_list
  RelayListMode relay_list = RelayListMode::kNormal;
  // The sends the web service took that the submitting relay's chain may not hold yet, oldest
  // first; beyond the bound the oldest is no longer counted. Taken before a relay's own lock,
  // never inside it.
  static constexpr std::size_t kMaxAnsweredSends = 4096;
  std::mutex sends_mutex;  // guards answered
  std::vector<records::Transaction> answered;

  std::vector<RelayAddress> addresses() const {
    std::vector<RelayAddress> all;
    for (const auto& relay : relays) {
      all.push_back(relay->address());
    }
    return all;
  }

  std::vector<RelayAddress> running_addresses() const {
    std::vector<RelayAddress> running;
    for (const auto& relay : relays) {
      if (relay->running()) {
        running.push_back(relay->address());
      }
    }
    return running;
  }

  // What the dump is made of: the running relay furthest along (the first of them on a tie; the
  // first relay when none runs, which keeps what it had). The handshake blocks a node stored from
  // any relay before it asked for the dump are then in the dump too, counted in its validators'
  // `waiting`.
  RelaySnapshot dump_snapshot() const {
    std::optional<RelaySnapshot> furthest;
    for (const auto& relay : relays) {
      if (!relay->running()) {
        continue;
      }
      RelaySnapshot snapshot = relay->snapshot();
      if (!furthest || snapshot.chain.size() > furthest->chain.size()) {
        furthest = std::move(snapshot);
      }
    }
    if (furthest) {
      return std::move(*furthest);
    }
    return relays.empty() ? RelaySnapshot{} : relays.front()->snapshot();
  }

  // A send of the web service: published by the submitting relay unless the nodes would refuse
  // it, counting the sends answered before it that its chain does not hold yet as their senders'
  // pending spends, as a node's mempool does. The refusal's text, or kNoRelayRunning, otherwise.
  std::expected<void, std::string> take_send(const records::Transaction& transaction) {
    // Held across the check and the publishing, so that two sends at once are counted in turn.
    std::lock_guard lock(sends_mutex);
    Relay* relay = submitting_relay();
    if (relay == nullptr) return std::unexpected(std::string(kNoRelayRunning));
    if (auto refused = relay->transaction_refusal(transaction, answered)) {
      return std::unexpected(std::move(*refused));
    }
    relay->gossip(records::GossipMessage{transaction});
    const bool known = std::ranges::any_of(
        answered, [&](const records::Transaction& sent) { return sent.hash == transaction.hash; });
    if (!known) answered.push_back(transaction);
    if (answered.size() > kMaxAnsweredSends) answered.erase(answered.begin());
    return {};
  }

  // The relay that publishes submitted transactions: the first running one, if any.
  Relay* submitting_relay() const {
    for (const auto& relay : relays) {
      if (relay->running()) {
        return relay.get();
      }
    }
    return nullptr;
  }

  bool submit(const records::Transaction& transaction) const {
    Relay* relay = submitting_relay();
    if (relay == nullptr) {
      return false;
    }
    relay->gossip(records::GossipMessage{transaction});
    return true;
  }

  // Starts relay options as given, or on the first free IP when none is given: binding the
  // balance port is what claims an IP, so two devnets cannot both take one.
  std::expected<void, std::string> add_relay(RelayOptions options) {
    const bool pick = options.ip.empty();
    std::string failure;
    for (int attempt = 0; attempt < (pick ? kIpAttempts : 1); ++attempt) {
      if (pick) {
        options.ip = random_loopback_candidate();
      }
      auto relay = std::make_unique<Relay>(pool.executor(), options, events, first_node);
      auto started = relay->start();
      if (started) {
        relays.push_back(std::move(relay));
        return {};
      }
      failure = started.error();
    }
    return std::unexpected(failure);
  }

  // Connects relay `index` to every other running relay.
  std::expected<void, std::string> join(std::size_t index) {
    for (std::size_t other = 0; other < relays.size(); ++other) {
      if (other == index || !relays[other]->running()) {
        continue;
      }
      if (auto joined = relays[index]->connect(relays[other]->address()); !joined) {
        return joined;
      }
    }
    return {};
  }
};

std::expected<Devnet, std::string> Devnet::start(DevnetOptions options) {
  auto state = std::make_unique<State>(options.threads);
  for (auto& relay : options.relays) {
    if (auto added = state->add_relay(std::move(relay)); !added) {
      return std::unexpected(added.error());
    }
  }
  const auto everyone = state->addresses();
  for (auto& relay : state->relays) {
    relay->set_peer_relays(everyone);
  }
  for (std::size_t i = 1; i < state->relays.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (auto joined = state->relays[i]->connect(everyone[j]); !joined) {
        return std::unexpected(joined.error());
      }
    }
  }
  state->relay_list = options.service.relay_list;
  State* shared = state.get();
  auto routes = web_service_routes({[shared] { return shared->running_addresses(); },
                                    [shared] {
                                      std::lock_guard lock(shared->mutex);
                                      return shared->relay_list;
                                    },
                                    &shared->events,
                                    [shared](const records::Transaction& transaction) {
                                      return shared->take_send(transaction);
                                    }});
  // Before the dump's "/downloads/" prefix, which would take every download.
  for (auto& route : update_routes(options.service.update)) routes.push_back(std::move(route));
  for (auto& route :
       dump_routes({[shared] { return shared->dump_snapshot(); },
                    options.service.dump_database_uri.empty() ? store::database_uri()
                                                              : options.service.dump_database_uri,
                    options.service.dump_program, options.service.before_dump})) {
    routes.push_back(std::move(route));
  }
  auto service = HttpServer::start(state->service_pool.executor(), options.service.ip,
                                   options.service.port, std::move(routes));
  if (!service) {
    return std::unexpected("web service: " + service.error());
  }
  state->service = std::move(*service);
  state->service_ip = options.service.ip;
  return Devnet(std::move(state));
}

Devnet::Devnet(std::unique_ptr<State> state) : state_(std::move(state)) {}
Devnet::Devnet(Devnet&&) noexcept = default;
Devnet& Devnet::operator=(Devnet&&) noexcept = default;
Devnet::~Devnet() = default;

std::string Devnet::service_url() const {
  return "http://" + state_->service_ip + ":" + std::to_string(state_->service->port());
}

std::vector<RelayAddress> Devnet::relays() const {
  return state_->addresses();
}

RelayAddress Devnet::relay(std::size_t index) const {
  return state_->relays.at(index)->address();
}

void Devnet::stop_relay(std::size_t index) {
  const std::string peer = relay(index).peer_id;
  const std::size_t from = state_->events.size();
  state_->relays.at(index)->stop();
  // Until the other relays have handled the close, their events of it could come after what the
  // caller does next (a restart's connection, say), and a wait on the log would mistake them.
  for (std::size_t other = 0; other < state_->relays.size(); ++other) {
    if (other != index && state_->relays[other]->running()) {
      const std::string ip = state_->relays[other]->address().ip;
      state_->events.wait_for(
          [&](const Event& e) {
            return e.kind == EventKind::kPeerDisconnected && e.peer == peer && e.relay == ip;
          },
          kPeerEventWait, from);
    }
  }
}

std::expected<void, std::string> Devnet::restart_relay(std::size_t index) {
  Relay& relay = *state_->relays.at(index);
  if (relay.running()) {
    return {};
  }
  relay.hold_blocks();
  if (auto started = relay.start(); !started) {
    return started;
  }
  if (auto joined = state_->join(index); !joined) {
    return joined;
  }
  // Gossip reaches it from the other relays now; what they stored meanwhile it takes from the
  // longest of their chains.
  std::vector<records::Block> longest;
  for (std::size_t other = 0; other < state_->relays.size(); ++other) {
    if (other != index && state_->relays[other]->running()) {
      auto chain = state_->relays[other]->chain();
      if (chain.size() > longest.size()) longest = std::move(chain);
    }
  }
  relay.catch_up(longest);
  return {};
}

bool Devnet::relay_running(std::size_t index) const {
  return state_->relays.at(index)->running();
}

void Devnet::set_relay_options(std::size_t index, const RelayOptions& options) {
  state_->relays.at(index)->set_options(options);
}

void Devnet::set_relay_list_mode(RelayListMode mode) {
  std::lock_guard lock(state_->mutex);
  state_->relay_list = mode;
}

void Devnet::add_validator(std::size_t index, const records::VSync& validator) {
  state_->relays.at(index)->learn_validator(validator);
}

std::vector<records::Block> Devnet::chain(std::size_t index) const {
  return state_->relays.at(index)->chain();
}

std::uint64_t Devnet::dropped_gossip(std::size_t index) const {
  return state_->relays.at(index)->dropped_gossip();
}

std::vector<records::Block> Devnet::blocks_after(std::int64_t number) const {
  const Relay* relay = state_->submitting_relay();
  return relay == nullptr ? std::vector<records::Block>{} : relay->blocks_after(number);
}

std::string Devnet::balance_of(std::size_t index, const std::string& wallet) const {
  return state_->relays.at(index)->balance_of(wallet);
}

void Devnet::announce_relay(std::size_t from, std::size_t about) {
  state_->relays.at(from)->announce(state_->relays.at(about)->address());
}

bool Devnet::submit(const records::Transaction& transaction) {
  return state_->submit(transaction);
}

void Devnet::publish(std::size_t index, const records::GossipMessage& message) {
  state_->relays.at(index)->gossip(message);
}

bool Devnet::send_request(std::size_t index, const std::string& peer_id,
                          const records::NodeRequest& request) {
  return state_->relays.at(index)->ask(peer_id, request);
}

EventLog& Devnet::events() {
  return state_->events;
}

}  // namespace devnet
