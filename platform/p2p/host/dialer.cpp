/*
 * Turns queued addresses into pooled connections. start() puts each dial in waiting_, next() moves
 * dials from there into coroutines while running_ is below the limit, and dial() runs
 * dial_and_upgrade() under a deadline, gives its place back and passes the outcome to finish().
 * host_.stopped is looked at on each of these paths, and must be set before stop() runs, as dial()
 * tells an abort from a timeout by it.
 */
#include "platform/p2p/host/dialer.hpp"

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/host_state.hpp"
#include "platform/p2p/transport/errors.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/unhandled_failure.hpp"

namespace p2p {

namespace errors = host_errors;

void Dialer::start(Multiaddr address, std::optional<DialDone> done) {
  PendingDial pending{std::move(address), std::move(done)};
  if (host_.stopped) {
    finish(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
    return;
  }
  waiting_.push_back(std::move(pending));
  next();
}

void Dialer::next() {
  while (!host_.stopped && running_ < host_.parts.config.dial_concurrency && !waiting_.empty()) {
    // Counted here and not in dial(), so the loop condition sees it at once: with dial_concurrency
    // 2 and three waiting dials, two start and the third waits until a dial lowers running_.
    ++running_;
    PendingDial pending = std::move(waiting_.front());
    waiting_.pop_front();
    dials_.spawn(host_.strand, dial(std::move(pending)));
  }
}

// The connection, its security and its muxer are all negotiated within the one deadline.
Awaitable<void> Dialer::dial(PendingDial pending) {
  // Keeps the HostState, and with it this Dialer, alive across the suspension below.
  auto self = host_.shared_from_this();
  std::optional<Result<UpgradedConnection>> upgraded;
  try {
    upgraded = co_await runtime::with_timeout(host_.parts.config.negotiation_timeout,
                                              dial_and_upgrade(pending.address));
  } catch (...) {
    if (!runtime::is_cancellation(std::current_exception())) {
      throw;
    }
    // stop() aborted it; reported below like a dial that had not started.
  }
  // The place is given back before the outcome is reported, so a failed dial frees it as well.
  --running_;
  next();
  // Tested before the timeout, since an aborted dial leaves `upgraded` empty too.
  if (host_.stopped) {
    finish(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
  } else if (!upgraded) {
    finish(pending, fail(ErrorKind::kTimeout, errors::kDialTimeout, pending.address.to_text()));
  } else if (!*upgraded) {
    finish(pending, std::unexpected(upgraded->error()));
  } else {
    // A refusal by the pool comes back as an error, so finish() reports it like a failed dial.
    finish(pending, host_.pool.add(std::move(**upgraded), Role::kInitiator, pending.address));
  }
}

void Dialer::finish(PendingDial& pending, Result<PeerId> outcome) {
  if (!outcome) {
    host_.emit(
        OutgoingConnectionError{pending.address.peer_id(), pending.address, outcome.error()});
  }
  if (pending.done) {
    (*pending.done)(std::move(outcome));
  }
}

Awaitable<Result<UpgradedConnection>> Dialer::dial_and_upgrade(const Multiaddr& address) {
  if (host_.stopped) {
    co_return fail(ErrorKind::kClosed, errors::kHostStopped);
  }
  const auto expected = address.peer_id();
  if (expected == host_.local) {
    co_return fail(ErrorKind::kInvalidInput, errors::kConnectedToSelf);
  }
  Transport* transport = host_.transport_for(address);
  if (transport == nullptr) {
    co_return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, address.to_text());
  }
  auto raw = co_await transport->dial(address.without_peer_id());
  if (!raw) {
    co_return std::unexpected(raw.error());
  }
  co_return co_await upgrade_connection(host_.stack, std::move(*raw), Role::kInitiator, expected);
}

Awaitable<void> Dialer::stop() {
  // Emptied before the loop, so a callback that reaches start() cannot change the deque being
  // walked.
  for (auto& pending : std::exchange(waiting_, {})) {
    finish(pending, fail(ErrorKind::kClosed, errors::kHostStopped));
  }
  co_await dials_.abort_and_join();
}

}  // namespace p2p
