#pragma once
// How a protocol plugs into the host. Each protocol has one Behaviour (its network-wide state:
// meshes, pending requests, ...) and one ConnectionHandler per connection (that connection's
// streams). Events flow upwards: a handler emits to its behaviour through its context; a
// behaviour never calls the host, it answers BehaviourActions when the host polls it.
//
// The host sees every protocol through these classes, with the values between a behaviour, its
// handlers and the application type-erased. A protocol implements them through
// TypedBehaviour and TypedHandler (typed_behaviour.hpp), which alone emit, wrap and unwrap those
// values.
//
// Threading: the host calls behaviours and handlers only on its own strand, one call at a time,
// and runs every coroutine a handler spawns through its context on that strand too. A behaviour
// that has timers of its own calls the waker (from any thread) so the host polls it again.

#include <any>
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/p2p/core/muxer.hpp"

namespace p2p {

using ConnectionId = std::uint64_t;

struct ConnectionInfo {
  ConnectionId id = 0;
  PeerId peer;
  Multiaddr remote_address;
  Role role = Role::kInitiator;  // kInitiator: this host dialled
};

// What a handler may do on its connection. Given by the host; valid until the handler is
// destroyed.
class ConnectionContext {
 public:
  virtual ~ConnectionContext() = default;
  virtual const ConnectionInfo& info() const = 0;
  virtual boost::asio::any_io_executor executor() const = 0;
  // Opens a stream and negotiates `protocol` on it; kUnsupported when the peer refuses it,
  // kTimeout when it has not answered within HostConfig::negotiation_timeout.
  virtual Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(std::string protocol) = 0;
  // Runs `task` on the host strand until it ends or the connection closes (then it is aborted
  // and awaited before the handler is destroyed).
  virtual void spawn(Awaitable<void> task) = 0;

 private:
  template <class, class>
  friend class TypedHandler;

  // Hands `event` to this handler's behaviour (on_handler_event), in order, on the host strand.
  // While HostConfig::connection_event_buffer events are waiting, reads on the streams the
  // host gave this connection's handlers wait.
  virtual void emit(std::any event) = 0;
};

class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // The connection is up. Called once, before any other call.
  virtual void on_start(ConnectionContext& context) = 0;
  // A stream the remote opened and negotiated for one of the behaviour's protocols.
  virtual void on_inbound_stream(std::string_view protocol,
                                 std::unique_ptr<MuxedStream> stream) = 0;
  // A message the behaviour sent with NotifyHandler.
  virtual void on_behaviour_message(std::any message) = 0;
};

// Actions a behaviour asks of the host.
struct DialAction {
  Multiaddr address;  // a trailing /p2p component names the expected peer
};
struct NotifyHandlerAction {
  PeerId peer;
  std::optional<ConnectionId> connection;  // none: any one connection to the peer
  std::any message;
};
struct CloseConnectionAction {
  PeerId peer;
  std::optional<ConnectionId> connection;  // none: every connection to the peer
};
struct GenerateEventAction {
  std::any event;  // passed to the application as a BehaviourEvent
  // Taken by the application ahead of the events that are not (host_event_queue.hpp), also
  // ahead of connection events that came before it.
  bool urgent = false;
};
using BehaviourAction =
    std::variant<DialAction, NotifyHandlerAction, CloseConnectionAction, GenerateEventAction>;

class Behaviour {
 public:
  virtual ~Behaviour() = default;
  // Names the behaviour in BehaviourEvent (e.g. "ping", "gossipsub").
  virtual std::string_view name() const = 0;
  // The protocol ids whose inbound streams go to this behaviour's handlers.
  virtual std::vector<std::string> protocols() const = 0;
  // Called first, once; `wake` may be called from any thread.
  virtual void set_waker(std::function<void()> wake) = 0;
  // A connection is established. An error refuses the connection: it is closed before it
  // starts, the behaviours polled before this one get on_connection_closed for it (their new
  // handlers are destroyed), and the application sees it as the dial's OutgoingConnectionError
  // or an IncomingConnectionError of kind kRefused carrying the error's text.
  virtual Result<std::unique_ptr<ConnectionHandler>> new_handler(const ConnectionInfo& info) = 0;
  virtual void on_connection_closed(const ConnectionInfo& info) = 0;
  virtual void on_handler_event(const ConnectionInfo& info, std::any event) = 0;
  // Everything queued since the last poll. The host polls after each call above, after each
  // application call made through Host::invoke, and when woken.
  virtual std::vector<BehaviourAction> poll_actions() = 0;
};

}  // namespace p2p
