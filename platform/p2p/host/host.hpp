#pragma once
// The host owns the transports, the listeners and every connection, upgrades connections
// (security, then muxer), routes inbound streams to behaviours or to the application by
// protocol id, and reports what happens as HostEvents.
//
// Thread safety: every member function may be called from any thread or coroutine; the host
// does its work on a strand of the executor it was made with. Behaviours are called only there.
// Lifetime: stop() ends every connection and listener; the host must outlive the coroutines
// that use it.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/p2p/core/transport.hpp"
#include "platform/p2p/host/behaviour.hpp"
#include "platform/p2p/host/host_config.hpp"
#include "platform/p2p/host/host_event.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p {

struct HostParts {
  Keypair identity = Keypair::generate();
  HostConfig config;
  std::vector<std::unique_ptr<Transport>> transports;        // asked in this order
  std::vector<std::unique_ptr<SecurityUpgrade>> securities;  // offered in this order
  std::unique_ptr<MuxerUpgrade> muxer;
  std::vector<std::shared_ptr<Behaviour>> behaviours;  // polled in this order
};

class HostState;

// A stream a remote opened for a protocol the application registered.
struct InboundStream {
  PeerId peer;
  ConnectionId connection;
  std::string protocol;
  std::unique_ptr<MuxedStream> stream;
};

class Host {
 public:
  Host(boost::asio::any_io_executor executor, HostParts parts);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const PeerId& local_peer() const;
  const HostConfig& config() const;
  // The protocol ids of the security upgrades, in the order they are offered.
  std::vector<std::string_view> security_protocols() const;

  // Starts listening; answers the bound addresses (also reported as NewListenAddress).
  // kUnsupported when no transport serves `address`.
  Awaitable<Result<std::vector<Multiaddr>>> listen(const Multiaddr& address);
  std::vector<Multiaddr> listen_addresses() const;

  // Starts a dial and answers at once whether it was accepted (kUnsupported, kInvalidInput);
  // its outcome comes later as ConnectionEstablished or OutgoingConnectionError. A trailing
  // /p2p component is the peer the connection must authenticate as. At most
  // HostConfig::dial_concurrency dials run at once, the others wait in turn; a dial not
  // connected and upgraded within HostConfig::negotiation_timeout fails with kTimeout
  // (host_errors::kDialTimeout), and stop() ends running and waiting dials with kClosed.
  Result<void> dial(const Multiaddr& address);
  // Dials and waits for the outcome: the peer id, or the error OutgoingConnectionError carries.
  Awaitable<Result<PeerId>> connect(const Multiaddr& address);
  // Closes every connection to `peer`; false when there was none.
  Awaitable<bool> disconnect(const PeerId& peer);
  bool is_connected(const PeerId& peer) const;

  // Opens a stream to a connected peer and negotiates `protocol`; kClosed when not connected,
  // kUnsupported when the peer refuses the protocol, kTimeout when it has not answered within
  // HostConfig::negotiation_timeout (the stream is then reset; the connection stays).
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream(const PeerId& peer,
                                                              std::string protocol);
  // Inbound streams for `protocol` arrive on the answered receiver; a protocol no behaviour
  // and no application registered is refused with "na". Registering a protocol again replaces
  // the earlier receiver.
  runtime::Receiver<InboundStream> accept_streams(const std::string& protocol);

  // The next event; events queue until taken, BehaviourEvents up to
  // HostConfig::event_queue_limit (see EventsDropped). Urgent ones (GenerateEventAction::urgent)
  // come ahead of the others, as host_event_queue.hpp says.
  Awaitable<HostEvent> next_event();

  // Runs `call` on the host strand (to reach a behaviour's own operations) and then polls the
  // behaviours.
  Awaitable<void> invoke(std::function<void()> call);
  // The same, answering what `call` returned: the road from any thread or coroutine to a
  // behaviour's operations, e.g. co_await host.call([&] { return gossip.publish(topic, data); }).
  template <class Call, class Answer = std::invoke_result_t<Call&>>
  requires(!std::is_void_v<Answer>) Awaitable<Answer> call(Call operation) {
    // Shared with the strand's side, which may outlive the caller's frame if it is aborted. Not
    // a coroutine itself: g++ 12 destroys twice the captures of a lambda written inside a
    // co_await expression.
    auto answer = std::make_shared<std::optional<Answer>>();
    return answer_of(invoke([answer, operation = std::move(operation)]() mutable {
                       answer->emplace(operation());
                     }),
                     answer);
  }

  // Ends every connection and listener; later dials fail with kClosed.
  Awaitable<void> stop();

 private:
  Result<void> dial_check(const Multiaddr& address) const;
  template <class Answer>
  static Awaitable<Answer> answer_of(Awaitable<void> invoked,
                                     std::shared_ptr<std::optional<Answer>> answer) {
    co_await std::move(invoked);
    co_return std::move(**answer);
  }

  std::shared_ptr<HostState> state_;
};

}  // namespace p2p
