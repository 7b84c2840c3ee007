#pragma once
// What the relays and the web service of a devnet did, for tests to wait on instead of
// sleeping: every event is appended to one log in the order it happened. The log keeps the
// latest events only (a long `make run` gossips without end); positions still count every
// event ever appended.
//
// Threading: append and the waits may be called from any thread at once.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/async_condition.hpp"

namespace devnet {

enum class EventKind {
  kPeerConnected,         // `peer` connected (the first connection of that peer)
  kPeerDisconnected,      // the last connection of `peer` closed
  kPeerSubscribed,        // `peer` joined "Validators" (gossip from the relay reaches it now)
  kHandshakeAnswered,     // `detail`: "ok", "error" or "duplicate ip!"
  kSyncMessage,           // `peer` sent SyncMessage; `detail`: the announced peer id
  kValidatorAnswered,     // `detail`: the asked peer id; `number` 1 when it was known, else 0
  kBlockAppended,         // `number`: the block's number; `peer`: the gossip's author (the
                          // producer, for a block held until its validator was announced)
  kBlockIgnored,          // a gossiped block the chain refused; `number`: its number; `text`: why
                          // (not the next number, held for the catch-up of a restarted relay,
                          // held until its validator is announced, or the node's rejection text)
  kGossipReceived,        // `detail`: the gossip variant ("BlockMessage", "Transaction", ...)
  kRelayAnnounced,        // `detail`: the announced relay's peer id
  kBalanceAnswered,       // `detail`: the wallet; `text`: the balance, or the mode's failure
  kRelayListServed,       // `detail`: the relay list mode's name ("normal", "http error", ...)
  kTransactionSubmitted,  // "/jrpc/trx" took a transaction; `detail`: its hash
  kRelayStopped,
  kRelayStarted,
  kChainCaughtUp,  // a restarted relay took the blocks it missed; `number`: its newest block
};

struct Event {
  EventKind kind;
  std::string relay;  // the relay's IP; empty for the web service
  std::string peer;   // base58, when a peer is concerned
  std::string detail;
  std::string text;
  std::int64_t number = 0;
};

class EventLog {
 public:
  using Match = std::function<bool(const Event&)>;
  static constexpr std::size_t kDefaultCapacity = 100'000;

  explicit EventLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  void append(Event event);
  // The events kept, oldest first.
  std::vector<Event> snapshot() const;
  // The number of events ever appended: the position the next one will have.
  std::size_t size() const;

  // The first kept event at or after position `from` that matches, waiting at most `limit` for
  // it; std::nullopt when none came in time. Take `from` from size() before the action whose
  // event is awaited, so that an earlier event of the same kind does not answer.
  std::optional<Event> wait_for(const Match& match, std::chrono::milliseconds limit,
                                std::size_t from = 0);
  // Every kept event at or after position `from`, waiting at most `limit` for the first; `from`
  // moves past what is answered. For readers that follow the whole log.
  std::vector<Event> take_since(std::size_t& from, std::chrono::milliseconds limit);
  // The same as wait_for for coroutines (no limit of its own: wrap it in runtime::with_timeout).
  boost::asio::awaitable<Event> next(Match match, std::size_t from = 0);

 private:
  std::optional<Event> find(const Match& match, std::size_t from) const;  // REQUIRES: lock held

  const std::size_t capacity_;
  std::size_t dropped_ = 0;  // events appended and no longer kept
  // Its mutex guards events_. Shared: a waiter's cancellation holds it weakly.
  std::shared_ptr<runtime::AsyncCondition> async_ = std::make_shared<runtime::AsyncCondition>();
  std::condition_variable changed_;
  std::deque<Event> events_;
};

// "peer connected", "handshake answered", ...: the kind as the devnet program logs it.
std::string_view event_kind_name(EventKind kind);
// One line for a log: the kind, then the relay, peer, detail, text and number that are set.
std::string describe(const Event& event);

// How long the devnet waits for a relay to report what a peer did (a subscription, a close):
// loopback events come in milliseconds; a relay that has not answered by then is taken for stuck.
inline constexpr std::chrono::milliseconds kPeerEventWait = std::chrono::seconds(10);

// Matchers for the usual waits.
EventLog::Match of_kind(EventKind kind);
EventLog::Match of_kind(EventKind kind, std::string relay);

}  // namespace devnet
