/*
 * Brings calls from any thread onto the host strand, where the HostState's parts do the work.
 * Coroutine calls go there by run_on or co_spawn and wait for the answer, while dial() and the
 * behaviours' wakers only post. accept_streams() and is_connected() stay on the caller's thread.
 * The pending work holds the shared HostState itself, not the Host.
 */
#include "platform/p2p/host/host.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/host_state.hpp"
#include "platform/p2p/transport/errors.hpp"
#include "platform/runtime/run_on.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace p2p {

namespace {
namespace errors = host_errors;

// A close runs to its end even when its caller is aborted: one stopped halfway would leave the
// connection closing for ever, and every later stop() waiting for it. With no slot to listen
// to, co_spawn installs no canceller in the caller's, which keeps these calls clear of the freed
// signal that runtime::run_on's note describes.
auto unless_cancelled() {
  return boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                             boost::asio::use_awaitable);
}
}  // namespace

Host::Host(boost::asio::any_io_executor executor, HostParts parts)
    : state_(std::make_shared<HostState>(std::move(executor), std::move(parts))) {
  // Weak, because the state owns the behaviours and they keep the waker: a shared pointer here
  // would be a cycle that never frees the state. Once the state is gone, a waker does nothing.
  std::weak_ptr<HostState> weak = state_;
  for (auto& behaviour : state_->parts.behaviours) {
    behaviour->set_waker([weak] {
      if (auto state = weak.lock()) {
        // Posted, not called, so that polling happens on the strand whichever thread wakes.
        boost::asio::post(state->strand, [state] { state->poll_behaviours(); });
      }
    });
  }
}

Host::~Host() {
  // The destructor does not wait for this stop; the executor has to keep running for it to finish.
  boost::asio::co_spawn(state_->strand, HostState::stop(state_), runtime::report_failures());
}

const PeerId& Host::local_peer() const {
  return state_->local;
}

const HostConfig& Host::config() const {
  return state_->parts.config;
}

std::vector<std::string_view> Host::security_protocols() const {
  std::vector<std::string_view> ids;
  for (const auto& security : state_->parts.securities) {
    ids.push_back(security->protocol_id());
  }
  return ids;
}

Awaitable<Result<std::vector<Multiaddr>>> Host::listen(const Multiaddr& address) {
  auto state = state_;
  // The lambda captures nothing and takes its values as parameters, since a coroutine's frame
  // keeps its parameters but not the captures of a lambda that is already gone.
  auto on_strand = [](std::shared_ptr<HostState> s,
                      Multiaddr at) -> Awaitable<Result<std::vector<Multiaddr>>> {
    co_return co_await s->listener.listen(at);
  }(state, address);
  co_return co_await runtime::run_on(state->strand, std::move(on_strand));
}

std::vector<Multiaddr> Host::listen_addresses() const {
  return state_->listener.addresses();
}

Result<void> Host::dial(const Multiaddr& address) {
  // Checked on the caller's thread, so a bad address is answered at once; success only means that
  // the dial was handed to the dialer.
  if (auto accepted = dial_check(address); !accepted) {
    return accepted;
  }
  boost::asio::post(state_->strand,
                    [state = state_, address] { state->dialer.start(address, std::nullopt); });
  return {};
}

Awaitable<Result<PeerId>> Host::connect(const Multiaddr& address) {
  if (auto accepted = dial_check(address); !accepted) {
    co_return std::unexpected(accepted.error());
  }
  auto [tx, rx] = runtime::make_channel<Result<PeerId>>();
  boost::asio::post(state_->strand, [state = state_, address, tx = std::move(tx)] {
    // `tx` is copied because DialDone is a std::function, which needs a copyable callable.
    state->dialer.start(address,
                        [tx](Result<PeerId> outcome) { (void)tx.send(std::move(outcome)); });
  });
  auto outcome = co_await rx.recv();
  // An empty answer means no outcome was ever sent, which is reported as a stopped host.
  if (!outcome) {
    co_return fail(ErrorKind::kClosed, errors::kHostStopped);
  }
  co_return std::move(*outcome);
}

Result<void> Host::dial_check(const Multiaddr& address) const {
  if (address.peer_id() == state_->local) {
    return fail(ErrorKind::kInvalidInput, errors::kConnectedToSelf);
  }
  for (const auto& transport : state_->parts.transports) {
    // The transport is asked without the peer id, just as Dialer::dial_and_upgrade later dials it.
    if (transport->can_dial(address.without_peer_id())) {
      return {};
    }
  }
  return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, address.to_text());
}

Awaitable<bool> Host::disconnect(const PeerId& peer) {
  auto state = state_;
  co_return co_await boost::asio::co_spawn(
      state->strand,
      [](std::shared_ptr<HostState> s, PeerId who) -> Awaitable<bool> {
        co_return co_await s->pool.disconnect(who);
      }(state, peer),
      unless_cancelled());
}

bool Host::is_connected(const PeerId& peer) const {
  return state_->pool.is_connected(peer);
}

Awaitable<Result<std::unique_ptr<MuxedStream>>> Host::open_stream(const PeerId& peer,
                                                                  std::string protocol) {
  auto state = state_;
  auto on_strand = [](std::shared_ptr<HostState> s, PeerId who,
                      std::string id) -> Awaitable<Result<std::unique_ptr<MuxedStream>>> {
    // Looked up on the strand, where the pool may be touched; the shared pointer then keeps the
    // connection object alive while the stream opens.
    auto connection = s->pool.connection_to(who);
    if (!connection) {
      co_return fail(ErrorKind::kClosed, errors::kNotConnected, who.to_text());
    }
    co_return co_await s->pool.open_on(connection, std::move(id));
  }(state, peer, std::move(protocol));
  co_return co_await runtime::run_on(state->strand, std::move(on_strand));
}

runtime::Receiver<InboundStream> Host::accept_streams(const std::string& protocol) {
  auto [tx, rx] = runtime::make_channel<InboundStream>();
  // A lock instead of the strand lets this call answer at once from any thread. It is still held
  // while list_inbound_protocols() runs.
  std::lock_guard lock(state_->routes_mutex);
  state_->app_routes.insert_or_assign(protocol, std::move(tx));
  state_->list_inbound_protocols();
  return std::move(rx);
}

Awaitable<HostEvent> Host::next_event() {
  auto event = co_await state_->events.pop();
  // Lowers the count only after the event has left the queue, which lets reads held by this gate
  // go on once there is room.
  state_->events_waiting->event_taken();
  co_return event;
}

Awaitable<void> Host::invoke(std::function<void()> call) {
  auto state = state_;
  // Polling follows in the same strand step, so whatever `call` made a behaviour want is picked up
  // without a waker. When `call` throws, the poll is skipped.
  std::function<void()> then_poll = [state, call = std::move(call)] {
    call();
    state->poll_behaviours();
  };
  co_await runtime::run_on(state->strand, std::move(then_poll));
}

Awaitable<void> Host::stop() {
  auto state = state_;
  co_await boost::asio::co_spawn(state->strand, HostState::stop(state), unless_cancelled());
}

}  // namespace p2p
