/*
 * Binds listen addresses and turns accepted raw connections into pooled ones. listen starts an
 * accept_loop for the new listener; the loop takes a place under the inbound limits for a raw
 * connection and hands both to inbound, which runs as its own task so that a slow upgrade does not
 * hold up accepting. The place then moves with the connection into the pool, and its release comes
 * back to give_back_inbound_place through a post to the host strand.
 */
#include "platform/p2p/host/listener.hpp"

#include <boost/asio/post.hpp>

#include "platform/p2p/host/accept_backoff.hpp"
#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/host_state.hpp"
#include "platform/p2p/transport/errors.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p {

namespace errors = host_errors;

namespace {

// The text of the address's IP component; empty when it has none.
std::string remote_ip(const Multiaddr& address) {
  for (const auto& component : address.components()) {
    if (component.protocol == MultiaddrProtocol::kIp4 ||
        component.protocol == MultiaddrProtocol::kIp6) {
      const auto& bytes = std::get<std::vector<std::uint8_t>>(component.value);
      return std::string(bytes.begin(), bytes.end());
    }
  }
  // Addresses without an IP component share the empty key, so together they count against one
  // per-IP limit.
  return {};
}

}  // namespace

Awaitable<Result<std::vector<Multiaddr>>> HostListener::listen(const Multiaddr& address) {
  Transport* transport = host_.transport_for(address);
  if (transport == nullptr || host_.stopped) {
    co_return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, address.to_text());
  }
  auto listener = co_await transport->listen(address);
  if (!listener) {
    co_return std::unexpected(listener.error());
  }
  auto bound = (*listener)->addresses();
  {
    std::lock_guard lock(addresses_mutex_);
    addresses_.insert(addresses_.end(), bound.begin(), bound.end());
  }
  for (const auto& one : bound) {
    host_.emit(NewListenAddress{one});
  }
  // The Listener stays at its heap address when its unique_ptr moves and when listeners_ grows, so
  // the loop can hold a plain reference.
  Listener& kept = **listener;
  listeners_.push_back(std::move(*listener));
  listener_tasks_.push_back(runtime::spawn(host_.strand, accept_loop(kept)));
  co_return bound;
}

std::vector<Multiaddr> HostListener::addresses() const {
  std::lock_guard lock(addresses_mutex_);
  return addresses_;
}

Awaitable<void> HostListener::stop() {
  // Listeners close and loops end before the upgrades are aborted, since a loop still running
  // could spawn another upgrade.
  for (auto& listener : listeners_) {
    listener->close();
  }
  for (auto& task : listener_tasks_) {
    task.abort();  // one pausing after a failed accept ends at once
    co_await task.join();
  }
  co_await upgrades_.abort_and_join();
}

Awaitable<void> HostListener::accept_loop(Listener& listener) {
  // Keeps the HostState, and this object within it, alive while the coroutine is suspended.
  auto self = host_.shared_from_this();
  const std::vector<Multiaddr> addresses = listener.addresses();
  AcceptBackoff backoff;
  for (;;) {
    auto raw = co_await listener.accept();
    if (!raw) {
      if (raw.error().kind == ErrorKind::kClosed) {
        co_return;
      }
      host_.emit(ListenerError{addresses, raw.error()});
      co_await runtime::sleep_for(backoff.after_failure());
      continue;
    }
    backoff.after_success();
    auto place = take_inbound_place((*raw)->remote_address());
    if (!place) {
      // Dropping the connection closes it before anything is read from it.
      host_.emit(IncomingConnectionError{
          (*raw)->remote_address(),
          Error{ErrorKind::kRefused, std::string(errors::kTooManyConnections)}});
      continue;
    }
    upgrades_.spawn(host_.strand, inbound(std::move(*raw), std::move(place)));
  }
}

// A place among the inbound connections for one from `remote`, given back when the answer
// goes; none when the connections or those from its IP are at their limit.
std::unique_ptr<InboundPlace> HostListener::take_inbound_place(const Multiaddr& remote) {
  std::string ip = remote_ip(remote);
  auto& from_ip = inbound_by_ip_[ip];
  if (inbound_connections_ >= host_.parts.config.max_inbound_connections ||
      from_ip >= host_.parts.config.max_inbound_connections_per_ip) {
    // The lookup above makes a zero entry for a new IP; left in place, refused peers would grow
    // the map.
    if (from_ip == 0) {
      inbound_by_ip_.erase(ip);
    }
    return nullptr;
  }
  ++inbound_connections_;
  ++from_ip;
  // The last owner may let go on any thread; the counts are the strand's.
  return std::make_unique<InboundPlace>([weak = host_.weak_from_this(), ip = std::move(ip)] {
    if (auto host = weak.lock()) {
      boost::asio::post(host->strand, [host, ip] { host->listener.give_back_inbound_place(ip); });
    }
  });
}

void HostListener::give_back_inbound_place(const std::string& ip) {
  --inbound_connections_;
  if (auto found = inbound_by_ip_.find(ip); found != inbound_by_ip_.end() && --found->second == 0) {
    inbound_by_ip_.erase(found);
  }
}

Awaitable<void> HostListener::inbound(std::unique_ptr<RawConnection> raw,
                                      std::unique_ptr<InboundPlace> place) {
  auto self = host_.shared_from_this();
  // Copied because raw moves into the upgrade, while the errors below still need the address.
  const Multiaddr remote = raw->remote_address();
  // The result has two layers: the outer is empty on a timeout, the inner holds the upgrade's own
  // outcome. On each early return below, place dies with the coroutine and frees its count.
  auto upgraded = co_await runtime::with_timeout(
      host_.parts.config.negotiation_timeout,
      upgrade_connection(host_.stack, std::move(raw), Role::kResponder, std::nullopt));
  if (!upgraded) {
    host_.emit(IncomingConnectionError{
        remote, Error{ErrorKind::kTimeout, std::string(errors::kNegotiationTimeout)}});
    co_return;
  }
  if (!*upgraded) {
    host_.emit(IncomingConnectionError{remote, upgraded->error()});
    co_return;
  }
  if (host_.stopped) {
    co_await (*upgraded)->muxer->close();
    co_return;
  }
  if (auto added =
          host_.pool.add(std::move(**upgraded), Role::kResponder, std::nullopt, std::move(place));
      !added) {
    host_.emit(IncomingConnectionError{remote, added.error()});
  }
}

}  // namespace p2p
