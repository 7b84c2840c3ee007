#pragma once
// The development network: relays and the makers' web service, in-process, on loopback
// addresses. `make run` runs the node against it (through the `devnet` program and
// scripts/devnet) and the node's headless suites start one per test.
//
// What a relay does, and therefore what the node may expect of one:
// - it listens for peers on its own loopback IP (TCP "/ip4/IP/tcp/PORT", WebSocket
//   "/ip4/IP/tcp/PORT/ws"), speaks gossipsub on "Validators" (it is subscribed, so a node that
//   connects sees the subscription that starts its handshake) and "/vx/17.0";
// - it forwards every gossip message to every other peer at once (each connected peer is an
//   explicit gossip peer), and the relays of one devnet are connected to one another, so a node
//   connected to any relay hears every node;
// - it keeps a chain: a gossiped BlockMessage whose block has the next number and passes the
//   node's own checks (chain::find_rejection: order, body hash, signature, the wallet the
//   producer announced, coinbase; no leader is expected) is appended, so the relay takes what
//   a node takes; it sets the producer's `waiting` to the block's number, as a node does, and
//   the chain dump carries those validators beside the chain;
// - "/vx/17.0": `Handshake` is answered with a Handshake record {`wallet`: the relay's,
//   `first_node` "Yes" when the relay has no block and no other validator is present, to one
//   node only of those that ask at once through any relay of the devnet, else "No";
//   `is_alone`: no other validator is present (a validator is present while it is connected to
//   the relay that it announced itself to, and until a departure is heard; the node told it is
//   the first one is present from then on, while it is connected); `status` "ok", but "error"
//   to every other node while the relay has no block (nothing to sync from: the node starts over
//   and asks again); `blocks`: its chain in order, or of a chain too long for one reply (10 MiB,
//   the node's limit) the newest blocks that fit}; `SyncMessage` registers the validator (the relay
//   fills in the peer's IP and the join date when they are empty), is answered with the JSON string
//   "ok", and is passed on as a `SyncMessage` request to the other validators it serves, to
//   the other relays and back to the announcer (so each node's "validators" holds itself too);
//   `Validator` is answered with ValidatorRes {the validator if known,
//   `status` "ok"}; other requests are left unanswered;
// - its balance service answers POST "/balance" on IP:33369 with Balance {`status` "success",
//   `balance`}: what the relay's chain pays the wallet minus what the wallet spent (values and
//   fees), every term at 12 places;
// - the web service takes POST "/jrpc/trx" (a submitted Transaction), has the first running
//   relay publish it on "Validators" and answers TxRes "success" (see web_service.hpp);
// - the web service answers GET "/api/relays1" with Addresses {"success", one Address
//   {"/ip4/IP/tcp/PORT/p2p/PEERID", relay wallet} per running relay}.
// The options below make a relay or the web service misbehave for the node's failure tests.
//
// Waiting: every event of a relay or the service goes to events() (see events.hpp); a test
// takes events().size() before an action and waits for the event from there, never sleeps.
//
// Threading: a Devnet runs on worker threads of its own; every member function may be called
// from any thread but those. start(), restart_relay() and stop_relay() block until the relays
// have seen one another come and go (at most 10 s each); the waits are bounded by the caller's
// limit; everything else answers at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/records/block.hpp"
#include "src/records/messages.hpp"
#include "tools/devnet/events.hpp"
#include "tools/devnet/update_service.hpp"

namespace devnet {

// The fixed port of every relay's balance service.
inline constexpr std::uint16_t kBalancePort = 33369;

enum class HandshakeMode {
  kNormal,
  kError,        // a Handshake record with `status` "error"
  kDuplicateIp,  // the JSON string "duplicate ip!" to every handshake
};

enum class BalanceMode {
  kNormal,
  kSilent,      // accepts the request and never answers
  kHttpError,   // HTTP 500 with a Balance body
  kMalformed,   // HTTP 200 with a body that is not JSON
  kNotSuccess,  // HTTP 200 with Balance {`status` "error"}
};

struct RelayOptions {
  // The relay's loopback IP; empty picks a free one (see free_loopback_ip). Two relays of
  // running devnets never share one: the balance service's port is fixed.
  std::string ip;
  // The p2p port on `ip` (TCP); 0 lets the system pick. A restart keeps the port it got.
  std::uint16_t port = 0;
  bool websocket = true;  // also listen on "/ip4/IP/tcp/0/ws"
  // False: the relay offers no "/vx/17.0" at all, so every request of the node fails with
  // unsupported protocols. Takes effect at start and restart.
  bool request_response = true;
  HandshakeMode handshake = HandshakeMode::kNormal;
  // On: a second peer that handshakes from an IP whose earlier peer is still connected gets
  // "duplicate ip!". Off by default: every node on one machine connects from 127.0.0.1.
  bool detect_duplicate_ip = false;
  BalanceMode balance = BalanceMode::kNormal;
  // On: after answering a handshake the relay announces every other relay of the devnet by
  // gossip (RelaySync {peer id, wallet, "/ip4/IP/tcp/PORT/p2p/PEERID"}).
  bool announce_relays = false;
  // The chain the relay starts with (blocks in order, numbers from 1).
  std::vector<records::Block> chain;
};

enum class RelayListMode {
  kNormal,
  kHttpError,      // HTTP 500 with a valid body
  kMalformedJson,  // HTTP 200 with a body that is not JSON
  kEmptyData,      // {"status":"success","data":[]}
  kNullData,       // {"status":"success","data":null}
  kClosedPort,     // one relay whose address names a port nothing listens on, and an unknown
                   // peer id (so the dial fails and the real relays are not marked failed)
  kFirstOnly,      // only the first running relay: the node learns the others by RelaySync
};

struct ServiceOptions {
  std::string ip = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port, so parallel tests do not collide
  RelayListMode relay_list = RelayListMode::kNormal;
  // The chain dump ("/jrpc/lblockchain", "/downloads/Marrowvale.zip", see chain_dump.hpp): the
  // chain, validators and departed validators (RelaySnapshot) of the running relay with the
  // longest chain, dumped through a scratch database of this server by this dump tool. Empty:
  // the server of the database setting (MARROWVALE_MONGODB_URI, else mongodb://localhost:27017),
  // the one the nodes beside the devnet use.
  std::string dump_database_uri;
  std::string dump_program = "mongodump";  // a bare name is looked up on the search path
  std::function<void()> before_dump;       // DumpSource::before_dump
  UpdateRelease update;  // "/downloads/updates.json" and its package (update_service.hpp)
};

struct DevnetOptions {
  std::vector<RelayOptions> relays{RelayOptions{}};
  ServiceOptions service;
  std::size_t threads = 2;  // the relays' (the web service runs on threads of its own)
};

// What a test or a reader needs to reach one relay.
struct RelayAddress {
  std::string ip;
  std::string peer_id;      // base58
  std::string multiaddr;    // "/ip4/IP/tcp/PORT"
  std::string p2p_address;  // "/ip4/IP/tcp/PORT/p2p/PEERID": the form of the relay list
  std::string ws_address;   // "/ip4/IP/tcp/PORT/ws/p2p/PEERID", empty without WebSocket
  std::string wallet;       // SS58 text
  std::string balance_url;  // "http://IP:33369/balance"
};

class Devnet {
 public:
  // Starts the relays (each listening, its balance service up, connected to the relays before
  // it) and the web service. Fails with a text naming what could not start (an IP or port in
  // use, say); nothing is left running then.
  static std::expected<Devnet, std::string> start(DevnetOptions options);

  Devnet(Devnet&&) noexcept;
  Devnet& operator=(Devnet&&) noexcept;
  ~Devnet();  // stops everything

  // "http://IP:PORT": the base URL the node's web service setting takes.
  std::string service_url() const;
  std::vector<RelayAddress> relays() const;
  RelayAddress relay(std::size_t index) const;

  // Stops relay `index`: its host closes every connection (its peers see them close), then its
  // listeners and its balance service; the web service lists it no more and submits through
  // the next running relay, and the chain dump comes from the running ones. Returns once the
  // other running relays have seen it go. Its chain, validators, identity, IP and ports are
  // kept for restart_relay(); what it learned of its connections is not.
  void stop_relay(std::size_t index);
  // Starts a stopped relay again on the same IP, ports and identity, connects it to the running
  // relays and catches its chain up: it appends what the longest chain among them holds beyond
  // its own, and the blocks gossiped to it meanwhile (EventKind::kChainCaughtUp). The nodes
  // that lost it are not told: announce_relay() does that, as a relay network would.
  std::expected<void, std::string> restart_relay(std::size_t index);
  bool relay_running(std::size_t index) const;

  // Changes the reply modes of a relay at once (handshake, duplicate IP, balance, announcing);
  // `request_response` and `websocket` take effect at its next restart; `ip`, `port` and
  // `chain` are the start's only.
  void set_relay_options(std::size_t index, const RelayOptions& options);
  void set_relay_list_mode(RelayListMode mode);

  // Makes relay `index` know a validator as if another relay had told it, present until a
  // departure names it: a node that handshakes then is not alone (and not the first node).
  void add_validator(std::size_t index, const records::VSync& validator);

  // The relay's chain as it is now.
  std::vector<records::Block> chain(std::size_t index) const;
  // The blocks numbered after `number` of the chain of the relay that submit() publishes
  // through (the first running one); none when no relay runs.
  std::vector<records::Block> blocks_after(std::int64_t number) const;
  // See Relay::dropped_gossip.
  std::uint64_t dropped_gossip(std::size_t index) const;
  // A wallet's balance on relay `index`'s chain (the figure its balance service answers).
  std::string balance_of(std::size_t index, const std::string& wallet) const;
  // Has the first running relay publish `transaction` on "Validators", as "/jrpc/trx" does;
  // false when no relay runs.
  bool submit(const records::Transaction& transaction);
  // Publishes RelaySync about relay `about` from relay `from`.
  void announce_relay(std::size_t from, std::size_t about);
  // For tests of the node's handling: relay `index` publishes `message` as its own gossip
  // (authored and signed by the relay), or sends `request` to the connected peer `peer_id`
  // (the answer is ignored; the node answers none). send_request is false when the peer id is
  // not one, or the relay is down or has no "/vx/17.0".
  void publish(std::size_t index, const records::GossipMessage& message);
  bool send_request(std::size_t index, const std::string& peer_id,
                    const records::NodeRequest& request);

  // Everything the relays and the web service did, in order.
  EventLog& events();

 private:
  struct State;
  explicit Devnet(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A loopback IP no one holds: 127.A.B.C outside 127.0.0.0/24 (127.0.0.1 is everyone's, and
// 127.0.0.2 to 127.0.0.9 are scripts/devnet's) on which the balance port could be bound just
// now. Another process may take it before the caller does; Devnet::start therefore picks its
// own IPs by binding them. Fails when no candidate could be bound.
std::expected<std::string, std::string> free_loopback_ip();

}  // namespace devnet
