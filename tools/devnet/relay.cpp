/*
 * Runs one relay: a p2p host and an HTTP balance service around state_, which holds the chain and
 * decides what each message means. start() opens the balance service, then the host, then spawns
 * run(), which passes host events to handle(). handle() consults state_ under mutex_ and sends or
 * records the outcome once the lock is released. Publishing and sending go through
 * host_->invoke(). Public calls such as start(), stop(), connect() and ask() block their thread
 * until the executor has done the work, so they belong on a thread outside it.
 */
#include "tools/devnet/relay.hpp"

#include <algorithm>
#include <ctime>

#include "platform/p2p/host/standard_stack.hpp"
#include "src/chain/block_reward.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/message_json.hpp"
#include "src/records/service_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "tools/devnet/balance.hpp"
#include "tools/devnet/blocking.hpp"

namespace devnet {

namespace {

namespace http = boost::beast::http;

// The current UTC time in whole seconds, as RFC 3339 with the offset "+00:00".
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r fills the caller's struct, where gmtime would share one static buffer between relays
  // that handle requests at the same time.
  gmtime_r(&now, &parts);
  // The text takes 25 characters for a four-digit year, plus the terminating zero.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return text;
}

// The IPv4 address of a remote multiaddress, empty for any other form.
std::string ip4_of(const p2p::Multiaddr& address) {
  const auto& components = address.components();
  if (components.empty() || components.front().protocol != p2p::MultiaddrProtocol::kIp4) {
    return {};
  }
  const auto& bytes = std::get<std::vector<std::uint8_t>>(components.front().value);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += (i == 0 ? "" : ".") + std::to_string(bytes[i]);
  }
  return text;
}

std::uint16_t port_of(const p2p::Multiaddr& address) {
  for (const auto& component : address.components()) {
    if (component.protocol == p2p::MultiaddrProtocol::kTcp) {
      return std::get<std::uint16_t>(component.value);
    }
  }
  return 0;
}

// Only the public key is kept and the key pair is dropped at once, so nothing can sign for this
// wallet later.
records::WalletAddress fresh_wallet() {
  return records::WalletAddress{p2p::Keypair::generate().public_key().raw()};
}

}  // namespace

// Opens nothing yet. The identity is generated here and not in start(), so a relay keeps its peer
// id when it is stopped and started again.
Relay::Relay(boost::asio::any_io_executor executor, RelayOptions options, EventLog& events,
             std::shared_ptr<FirstNode> first_node)
    : executor_(std::move(executor)),
      events_(events),
      identity_(p2p::Keypair::generate()),
      ip_(options.ip),
      options_(options),
      state_(fresh_wallet(), options.chain, kReplyLimit, std::move(first_node)),
      port_(options.port) {}

Relay::~Relay() {
  stop();
}

// Stamps the event with this relay's IP, by which connect() tells relays apart in the shared log.
// Callers release mutex_ before they come here, so the log is not entered with the relay's lock
// held.
void Relay::record(Event event) {
  event.relay = ip_;
  events_.append(std::move(event));
}

// The TCP port is the configured one until start_host() stores the bound one: with port 0 the
// address can be dialled only after a start. The WebSocket address is empty while ws_port_ is 0.
RelayAddress Relay::address() const {
  std::lock_guard lock(mutex_);
  const std::string peer = p2p::PeerId::from_public_key(identity_.public_key()).to_text();
  const std::string base = "/ip4/" + ip_ + "/tcp/" + std::to_string(port_);
  return RelayAddress{
      ip_,
      peer,
      base,
      base + "/p2p/" + peer,
      ws_port_ == 0 ? "" : "/ip4/" + ip_ + "/tcp/" + std::to_string(ws_port_) + "/ws/p2p/" + peer,
      records::wallet_address_text(state_.wallet()),
      "http://" + ip_ + ":" + std::to_string(kBalancePort) + "/balance"};
}

bool Relay::running() const {
  std::lock_guard lock(mutex_);
  return host_ != nullptr;
}

// Balance mode and relay announcements are looked up again at each request, so a change to them
// acts at once. The websocket and request_response choices are read in start_host() and wait for
// the next start.
void Relay::set_options(const RelayOptions& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
}

void Relay::set_peer_relays(const std::vector<RelayAddress>& relays) {
  std::set<p2p::PeerId> ids;
  for (const auto& relay : relays) {
    // The relay's own entry is left out here and again below; otherwise handle_request() would
    // announce this relay to its nodes as another one. An id that does not parse is missing from
    // ids, though its address stays in peer_relays_, where announce_relay() passes over it.
    if (auto id = p2p::PeerId::from_text(relay.peer_id); id && relay.ip != ip_) {
      ids.insert(*id);
    }
  }
  std::lock_guard lock(mutex_);
  peer_relays_ = relays;
  std::erase_if(peer_relays_, [this](const RelayAddress& relay) { return relay.ip == ip_; });
  state_.set_peer_relays(std::move(ids));
}

void Relay::learn_validator(const records::VSync& announcement) {
  std::lock_guard lock(mutex_);
  state_.learn_validator(announcement);
}

void Relay::hold_blocks() {
  std::lock_guard lock(mutex_);
  state_.hold_blocks();
}

void Relay::catch_up(const std::vector<records::Block>& other) {
  std::int64_t newest = 0;
  {
    std::lock_guard lock(mutex_);
    state_.catch_up(other);
    // Read under the same lock as the change, so the event names the block this catch-up ended on.
    // 0 stands for an empty chain.
    newest = state_.chain().empty() ? 0 : state_.chain().back().header.number;
  }
  record(Event{EventKind::kChainCaughtUp, {}, {}, {}, {}, newest});
}

std::vector<records::Block> Relay::chain() const {
  std::lock_guard lock(mutex_);
  return state_.chain();
}

std::vector<records::Block> Relay::blocks_after(std::int64_t number) const {
  std::lock_guard lock(mutex_);
  const auto& chain = state_.chain();
  // The chain's numbers run from 1 without a gap: block `number` + 1 sits at index `number`.
  const auto from = static_cast<std::size_t>(
      std::clamp<std::int64_t>(number, 0, static_cast<std::int64_t>(chain.size())));
  // With 5 blocks, number 3 gives blocks 4 and 5, number 5 or more gives none, and a negative
  // number gives the whole chain. The blocks are copied, so the result stays valid after the lock
  // is gone.
  return {chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end()};
}

RelaySnapshot Relay::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_.snapshot();
}

std::uint64_t Relay::dropped_gossip() const {
  std::lock_guard lock(mutex_);
  // A stopped relay has no behaviour and reports 0. Each start makes a new behaviour, so the count
  // begins again there.
  return behaviour_ ? behaviour_->gossipsub->dropped_rpcs() : 0;
}

// Gives nullopt when the chain's rule accepts the transaction, else the refusal as text.
// `answered` goes in and out: sends that no longer matter are erased from the caller's list, and
// the new transaction is not added to it here.
std::optional<std::string> Relay::transaction_refusal(
    const records::Transaction& transaction, std::vector<records::Transaction>& answered) const {
  std::lock_guard lock(mutex_);
  const chain::Ledger& ledger = state_.ledger();
  const records::Amount nothing = decimal::rescale(records::Amount{}, chain::kAmountScale);
  // Each answered send passed the whole rule when it was taken, so what can change since is only
  // the chain: it holds the send now, or its sender's balance no longer covers it alone. Checking
  // that much, and not the signatures again, keeps a send's cost to one pass of cheap looks.
  std::erase_if(answered, [&](const records::Transaction& sent) {
    if (ledger.holds(sent.hash)) return true;
    auto spend = chain::spend_of(sent.data);
    return !spend || ledger.balance(sent.sign.key) < *spend;
  });
  // Adds up what the same sender has in answered sends that are not in the chain yet. Two of them
  // costing 3 and 4 make 7, which the check gets along with the new transaction, so that one
  // balance is not promised twice.
  records::Amount pending = nothing;
  for (const records::Transaction& sent : answered) {
    // The transaction may itself be in the list when it is sent again; counting it would charge
    // its cost twice.
    if (sent.sign.key != transaction.sign.key || sent.hash == transaction.hash) continue;
    auto spend = chain::spend_of(sent.data);
    auto sum = spend ? decimal::add(pending, *spend) : spend;
    if (sum) pending = *sum;
  }
  auto checked = chain::check_transaction(transaction, ledger, pending);
  if (checked) return std::nullopt;
  return chain::refusal_text(checked.error());
}

// The result is empty both for a text that is no wallet address and for a wallet that
// wallet_balance() finds nothing for; a caller cannot tell the two apart.
std::string Relay::balance_of(const std::string& wallet) const {
  auto key = records::decode_wallet_address(wallet);
  if (!key) {
    return {};
  }
  std::lock_guard lock(mutex_);
  auto balance = wallet_balance(state_.chain(), *key);
  return balance ? decimal::to_string(*balance) : std::string{};
}

std::expected<void, std::string> Relay::start() {
  // Starting a running relay counts as success and changes nothing.
  if (running()) {
    return {};
  }
  // May answer before the host is up, since answer_balance() needs only state_ and options_. The
  // handler captures this, so the service has to end before the relay does; the destructor sees to
  // that through stop().
  auto balance = HttpServer::start(
      executor_, ip_, kBalancePort,
      {HttpRoute{http::verb::post, "/balance", false,
                 [this](const HttpRequest& request) { return answer_balance(request); }}});
  if (!balance) {
    return std::unexpected("balance service: " + balance.error());
  }
  balance_ = std::move(*balance);
  if (auto started = block_on(executor_, start_host()); !started) {
    // Without host_ the relay does not count as running and stop() would return at once, so the
    // balance service has to be taken down here to free its port.
    balance_.reset();
    return started;
  }
  // Spawned only now because run() uses host_ from its first step, and start_host() has just set
  // it.
  loop_ = runtime::spawn(executor_, run());
  record(Event{EventKind::kRelayStarted, {}, {}, {}, {}, 0});
  return {};
}

boost::asio::awaitable<std::expected<void, std::string>> Relay::start_host() {
  RelayOptions options;
  std::uint16_t port = 0;
  std::uint16_t ws_port = 0;
  {
    // Copied out so that the lock is not held across the awaits below, where the coroutine may
    // resume on another thread.
    std::lock_guard lock(mutex_);
    options = options_;
    // After an earlier run this is the port bound then, so a restart asks for it again and
    // addresses already handed out stay valid.
    port = port_;
    ws_port = ws_port_;
  }
  auto parts = p2p::standard_host_parts(executor_, identity_, p2p::HostConfig{});
  auto behaviour = node::make_node_behaviour(executor_, identity_);
  if (!behaviour) {
    co_return std::unexpected(behaviour.error().text);
  }
  // Without "/vx/17.0" the host refuses the protocol, so a node's request fails as unsupported.
  parts.behaviours = options.request_response ? behaviour->members()
                                              : std::vector<std::shared_ptr<p2p::Behaviour>>{
                                                    behaviour->gossipsub, behaviour->ping};
  auto host = std::make_unique<p2p::Host>(executor_, std::move(parts));
  const std::string base = "/ip4/" + ip_ + "/tcp/";
  // Named, not temporaries: g++ 12 may destroy a temporary of a co_await operand twice.
  const auto tcp_address = *p2p::Multiaddr::from_text(base + std::to_string(port));
  const auto ws_address = *p2p::Multiaddr::from_text(base + std::to_string(ws_port) + "/ws");
  auto tcp = co_await host->listen(tcp_address);
  std::optional<p2p::Result<std::vector<p2p::Multiaddr>>> ws;
  if (tcp && options.websocket) {
    ws = co_await host->listen(ws_address);
  }
  // An empty ws means that no WebSocket listener was asked for, which is no failure. If either
  // listener fails, the whole host is stopped, including a listener that did open.
  if (!tcp || (ws && !*ws)) {
    co_await host->stop();
    co_return std::unexpected("p2p listener on " + ip_ + ": " +
                              (!tcp ? tcp.error().text : ws->error().text));
  }
  // The members are set together and only once the listeners are up, so running(), which looks at
  // host_, does not report a half-started relay. No await follows while this lock is held.
  std::lock_guard lock(mutex_);
  // When port 0 was asked for, the listener's first address tells which port it became.
  port_ = port_of(tcp->front());
  ws_port_ = ws ? port_of((*ws)->front()) : 0;
  host_ = std::move(host);
  behaviour_ = std::move(*behaviour);
  serves_requests_ = options.request_response;
  co_return std::expected<void, std::string>{};
}

void Relay::stop() {
  if (!running()) {
    return;
  }
  // The order matters: run() uses host_ and behaviour_, so both stay in place until the loop has
  // been aborted and joined.
  block_on(executor_, host_->stop());
  loop_.abort();
  block_on(executor_, [](runtime::TaskHandle loop) -> boost::asio::awaitable<void> {
    co_await loop.join();
  }(loop_));
  // Waits for running balance requests too, silent ones included, as their handler works on this
  // relay.
  balance_->stop();
  balance_.reset();
  {
    // Taken because running() and dropped_gossip() may look at these pointers from other threads.
    // state_ itself is kept, so chain() and balance_of() still answer for a stopped relay and a
    // restart goes on from the same chain.
    std::lock_guard lock(mutex_);
    state_.forget_connections();
    host_.reset();
    behaviour_.reset();
  }
  record(Event{EventKind::kRelayStopped, {}, {}, {}, {}, 0});
}

std::expected<void, std::string> Relay::connect(const RelayAddress& other) {
  auto target = p2p::Multiaddr::from_text(other.p2p_address);
  if (!target || !running()) {
    return std::unexpected("cannot dial " + other.p2p_address);
  }
  // Noted before the dial: a subscription may be recorded before connect() returns, and a wait
  // that began at a later index would miss it.
  const std::size_t from = events_.size();
  auto connected = block_on(executor_, host_->connect(*target));
  if (!connected) {
    return std::unexpected("dial of " + other.p2p_address + ": " + connected.error().text);
  }
  const auto subscribed = [&](const std::string& relay, const std::string& peer) {
    return events_
        .wait_for(
            [&](const Event& e) {
              return e.kind == EventKind::kPeerSubscribed && e.relay == relay && e.peer == peer;
            },
            kPeerEventWait, from)
        .has_value();
  };
  // Both directions are awaited, since gossip flows each way only once the sender knows the
  // other's subscription. The second check reads what the other relay recorded, so both must write
  // to the same event log. Each wait has its own kPeerEventWait, so a failure can take up to twice
  // that.
  if (!subscribed(ip_, other.peer_id) || !subscribed(other.ip, address().peer_id)) {
    return std::unexpected("no subscription seen between " + ip_ + " and " + other.ip);
  }
  return {};
}

void Relay::announce(const RelayAddress& about) {
  if (running()) {
    block_on(executor_, announce_relay(about));
  }
}

void Relay::gossip(const records::GossipMessage& message) {
  if (running()) {
    block_on(executor_, publish(message));
  }
}

// True means only that the request was handed to the host; no answer is awaited. It is false for a
// bad peer id, for a stopped relay and for one started without request_response.
bool Relay::ask(const std::string& peer, const records::NodeRequest& request) {
  auto target = p2p::PeerId::from_text(peer);
  if (!target || !running() || !serves_requests_) {
    return false;
  }
  block_on(executor_, send_requests({{*target, records::encode_node_request(request)}}));
  return true;
}

boost::asio::awaitable<void> Relay::announce_relay(const RelayAddress& about) {
  auto peer = p2p::PeerId::from_text(about.peer_id);
  if (!peer) {
    co_return;
  }
  const records::GossipMessage announcement{
      records::RelaySync{*peer, about.wallet, about.p2p_address}};
  co_await publish(announcement);
  record(Event{EventKind::kRelayAnnounced, {}, {}, about.peer_id, {}, 0});
}

boost::asio::awaitable<void> Relay::publish(const records::GossipMessage& message) {
  const std::string json = records::encode_gossip_message(message);
  // json lives in this coroutine's frame, so the reference the lambda takes stays good until the
  // invoke has finished.
  co_await host_->invoke([&] {
    // A publish with nobody to send to is dropped; the devnet has nothing to retry it for.
    (void)behaviour_->gossipsub->publish(std::string(node::kValidatorsTopic),
                                         p2p::Bytes(json.begin(), json.end()));
  });
}

// Takes the next event only when handle() is done with the last, so state_ sees events in the
// host's order. The loop has no exit of its own; stop() aborts it.
boost::asio::awaitable<void> Relay::run() {
  for (;;) {
    const p2p::HostEvent event = co_await host_->next_event();
    co_await handle(event);
  }
}

boost::asio::awaitable<void> Relay::handle(const p2p::HostEvent& event) {
  if (const auto* opened = std::get_if<p2p::ConnectionEstablished>(&event)) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = state_.on_connected(opened->peer, ip4_of(opened->remote_address));
    }
    // The lock is already released here, as it must be before an await.
    if (first) {
      // Explicit peers get every message at once, whatever the mesh holds.
      co_await host_->invoke([&] { behaviour_->gossipsub->add_explicit_peer(opened->peer); });
      record(Event{EventKind::kPeerConnected, {}, opened->peer.to_text(), {}, {}, 0});
    }
    co_return;
  }
  if (const auto* closed = std::get_if<p2p::ConnectionClosed>(&event)) {
    std::pair<bool, std::vector<OutgoingRequest>> outcome;
    {
      std::lock_guard lock(mutex_);
      outcome = state_.on_disconnected(closed->peer);
    }
    if (outcome.first) {
      record(Event{EventKind::kPeerDisconnected, {}, closed->peer.to_text(), {}, {}, 0});
    }
    // Losing one peer can leave state_ with requests to send to others; they go out after the lock
    // is released.
    co_await send_requests(std::move(outcome.second));
    co_return;
  }
  const auto* raised = std::get_if<p2p::BehaviourEvent>(&event);
  if (raised == nullptr) {
    co_return;
  }
  const auto member = node::node_behaviour_event(*raised);
  if (!member) {
    co_return;
  }
  if (const auto* gossip = std::get_if<p2p::gossipsub::Event>(&*member)) {
    if (const auto* subscribed = std::get_if<p2p::gossipsub::Subscribed>(gossip)) {
      // Only the validators topic is recorded, and connect() waits for exactly this event before
      // it reports success.
      if (auto peer = p2p::PeerId::from_bytes(subscribed->peer);
          peer && subscribed->topic == node::kValidatorsTopic) {
        record(Event{EventKind::kPeerSubscribed, {}, peer->to_text(), {}, {}, 0});
      }
    } else if (const auto* received = std::get_if<p2p::gossipsub::MessageReceived>(gossip)) {
      // Forwarding is the gossip layer's; the relay only learns from what passes.
      auto message = records::decode_gossip_message(std::string_view(
          reinterpret_cast<const char*>(received->data.data()), received->data.size()));
      if (!message) {
        co_return;
      }
      // The author is the source named in the message, not the peer that passed it on. It stays
      // empty when the message names none or the id does not parse, and state_ gets the message
      // either way.
      std::optional<p2p::PeerId> author;
      if (received->source) {
        if (auto peer = p2p::PeerId::from_bytes(*received->source)) {
          author = *peer;
        }
      }
      // The inner lambda limits the lock to on_gossip(): the lock ends when the lambda returns its
      // event, and record() runs without it.
      record([&] {
        std::lock_guard lock(mutex_);
        return state_.on_gossip(author, *message);
      }());
    }
    co_return;
  }
  if (const auto* exchange = std::get_if<p2p::request_response::Event>(&*member)) {
    if (const auto* request = std::get_if<p2p::request_response::InboundRequest>(exchange)) {
      co_await handle_request(*request);
    }
  }
}

// Takes the request by value, so this frame owns the reply channel across the awaits below.
boost::asio::awaitable<void> Relay::handle_request(p2p::request_response::InboundRequest request) {
  auto peer = p2p::PeerId::from_bytes(request.peer);
  auto decoded = records::decode_node_request(request.request);
  if (!peer || !decoded) {
    co_return;  // left unanswered, as the node leaves what it does not take
  }
  RequestOutcome outcome;
  bool announce = false;
  std::vector<RelayAddress> others;
  {
    std::lock_guard lock(mutex_);
    outcome = state_.on_request(*peer, *decoded, options_, utc_now());
    // Copied under the same lock as the outcome, because set_options() and set_peer_relays() may
    // change the originals while the awaits below run.
    announce = options_.announce_relays;
    others = peer_relays_;
  }
  // The reply goes first: whoever waits for the event in the log can then count on the reply
  // having been handed to the host. Requests to other peers and announcements follow.
  if (outcome.reply) {
    co_await host_->invoke([&] { request.channel.send(std::move(*outcome.reply)); });
  }
  if (outcome.event) {
    record(std::move(*outcome.event));
  }
  for (Event& appended : outcome.appended) record(std::move(appended));
  co_await send_requests(std::move(outcome.requests));
  if (outcome.handshake_accepted && announce) {
    // An announcement is published on the shared topic, so it is not limited to the node whose
    // handshake was just accepted.
    for (const auto& other : others) {
      co_await announce_relay(other);
    }
  }
}

boost::asio::awaitable<void> Relay::send_requests(std::vector<OutgoingRequest> requests) {
  // Without request_response the behaviour object exists but was not given to the host, so nothing
  // may be queued on it.
  if (requests.empty() || !serves_requests_) {
    co_return;
  }
  co_await host_->invoke([&] {
    for (const auto& outgoing : requests) {
      // The node answers no request: each of these ends in a failure the relay ignores.
      behaviour_->request_response->send_request(outgoing.peer, outgoing.json);
    }
  });
}

// Looks the balance up in every mode, and only then lets the mode decide how much of it the client
// gets to see.
std::optional<HttpResponse> Relay::answer_balance(const HttpRequest& request) {
  auto asked = records::decode_balance_request(request.body());
  BalanceMode mode = BalanceMode::kNormal;
  // Stays an error when the body does not decode, the address is not valid or no balance is found
  // for the wallet.
  records::Balance reply{"error", {}};
  {
    std::lock_guard lock(mutex_);
    mode = options_.balance;
    if (asked) {
      if (auto wallet = records::decode_wallet_address(asked->wallet)) {
        if (auto balance = wallet_balance(state_.chain(), *wallet)) {
          reply = {"success", *balance};
        }
      }
    }
  }
  const std::string wallet = asked ? asked->wallet : std::string{};
  // Indexed by the numeric value of BalanceMode, so the names must keep the enum's order. A value
  // beyond the fifth name makes at() throw.
  static constexpr std::array<std::string_view, 5> kModeNames = {"normal", "silent", "http error",
                                                                 "malformed", "not success"};
  std::string outcome(kModeNames.at(static_cast<std::size_t>(mode)));
  if (mode == BalanceMode::kNormal) {
    outcome = reply.status == "success" ? decimal::to_string(reply.balance) : reply.status;
  }
  // Recorded before the switch, so a request that is left silent still shows in the log. In normal
  // mode the outcome is the amount, such as "12.5", or "error"; otherwise it is the mode's name.
  record(Event{EventKind::kBalanceAnswered, {}, {}, wallet, outcome, 0});
  switch (mode) {
    case BalanceMode::kSilent:
      // Makes HttpServer hold the request open without an answer.
      return std::nullopt;
    case BalanceMode::kHttpError:
      return json_response(http::status::internal_server_error, records::encode_balance(reply));
    case BalanceMode::kMalformed:
      // Status 200 and a JSON content type around a body that is not JSON, so the failure shows
      // only when the client parses it.
      return json_response(http::status::ok, "<html>balance</html>");
    case BalanceMode::kNotSuccess:
      // Carries the balance that was found but says "error", so a client that skips the status
      // field would take the amount as good.
      return json_response(http::status::ok, records::encode_balance({"error", reply.balance}));
    case BalanceMode::kNormal:
      break;
  }
  return json_response(http::status::ok, records::encode_balance(reply));
}

}  // namespace devnet
