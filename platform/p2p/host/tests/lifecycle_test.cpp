/*
 * Tests how a host behaves when things fail or overflow: accepts that keep failing, connections a
 * behaviour refuses, and events that outrun the connection's buffer or the host's queue. Small
 * fakes provoke each case, a transport whose listener cannot accept and behaviours that count,
 * refuse or flood, while the connection tests run two real hosts over loopback. The tests drive
 * the hosts from outside through run_blocking on a thread pool and judge them by the events they
 * report, so each one stops its hosts at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>

#include "platform/p2p/host/accept_backoff.hpp"
#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/tests/host_fixture.hpp"
#include "platform/p2p/transport/errors.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;
using std::chrono::milliseconds;

TEST(AcceptBackoff, DoublesUpToASecondAndStartsOverAfterASuccess) {
  AcceptBackoff backoff;
  // Doubling 640 would give 1280, so the cap of 1000 takes effect at the eighth failure and holds
  // at the ninth.
  const milliseconds expected[] = {milliseconds(10),  milliseconds(20),   milliseconds(40),
                                   milliseconds(80),  milliseconds(160),  milliseconds(320),
                                   milliseconds(640), milliseconds(1000), milliseconds(1000)};
  for (const auto pause : expected) {
    EXPECT_EQ(backoff.after_failure(), pause);
  }
  backoff.after_success();
  EXPECT_EQ(backoff.after_failure(), AcceptBackoff::kFirst);
}

// A listener whose every accept fails the way an exhausted descriptor table makes it fail,
// noting when each accept was asked for.
struct AcceptRecord {
  // The accept loop appends on a pool thread while the test reads from its own.
  std::mutex mutex;
  std::vector<runtime::Clock::time_point> calls;
};

class FailingListener final : public Listener {
 public:
  FailingListener(Multiaddr address, std::shared_ptr<AcceptRecord> record)
      : address_(std::move(address)), record_(std::move(record)) {}
  std::vector<Multiaddr> addresses() const override { return {address_}; }
  Awaitable<Result<std::unique_ptr<RawConnection>>> accept() override {
    {
      // The inner scope releases the lock before the coroutine suspends; it might resume on
      // another thread, and a mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(record_->mutex);
      record_->calls.push_back(runtime::Clock::now());
    }
    // Like a socket's accept, the failure arrives through the executor.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
    // Checked after the post, so a close that comes while the accept is suspended is seen and
    // answered with kClosed, the error that ends the accept loop.
    if (closed_) {
      co_return fail(ErrorKind::kClosed, transport_errors::kListenerClosed);
    }
    co_return fail(ErrorKind::kIo, transport_errors::kAcceptFailed, "Too many open files");
  }
  void close() override { closed_ = true; }

 private:
  Multiaddr address_;
  std::shared_ptr<AcceptRecord> record_;
  std::atomic<bool> closed_ = false;
};

// Shares its record with the listeners it makes and with the test, which could not reach it
// through the transport once that has moved into the host.
class FailingTransport final : public Transport {
 public:
  explicit FailingTransport(std::shared_ptr<AcceptRecord> record) : record_(std::move(record)) {}
  bool can_dial(const Multiaddr&) const override { return true; }
  Awaitable<Result<std::unique_ptr<RawConnection>>> dial(const Multiaddr& address) override {
    co_return fail(ErrorKind::kUnsupported, transport_errors::kAddressNotServed, address.to_text());
  }
  Awaitable<Result<std::unique_ptr<Listener>>> listen(const Multiaddr& address) override {
    co_return std::make_unique<FailingListener>(address, record_);
  }

 private:
  std::shared_ptr<AcceptRecord> record_;
};

// Each failure is reported, and the listener waits longer after each before it asks again
// instead of spinning on the failure.
TEST(HostLifecycle, FailingAcceptsAreReportedAndBackedOff) {
  runtime::ThreadPool pool(2);
  auto record = std::make_shared<AcceptRecord>();
  HostParts parts;
  parts.transports.push_back(std::make_unique<FailingTransport>(record));
  Host host(pool.executor(), std::move(parts));
  const auto address = *Multiaddr::from_text("/ip4/127.0.0.1/tcp/4001");
  ASSERT_TRUE(run_blocking(pool, host.listen(address)).has_value());

  constexpr int kFailures = 4;
  for (int i = 0; i < kFailures; ++i) {
    auto failure = next_event_of<ListenerError>(pool, host);
    ASSERT_TRUE(failure.has_value()) << "failure " << i << " was not reported";
    EXPECT_EQ(failure->addresses, std::vector<Multiaddr>{address});
    EXPECT_EQ(failure->error.kind, ErrorKind::kIo);
    EXPECT_NE(failure->error.text.find("Too many open files"), std::string::npos);
  }
  // Stopping first ends the accept loop, so no further calls are recorded while they are checked.
  run_blocking(pool, host.stop());
  std::lock_guard lock(record->mutex);
  // At least, not exactly: the loop may have asked for a fifth accept before the stop reached it.
  ASSERT_GE(record->calls.size(), static_cast<std::size_t>(kFailures));
  milliseconds pause = AcceptBackoff::kFirst;
  // Four failures leave three gaps to check, of at least 10, 20 and 40 ms. These are lower bounds
  // only, since a busy machine can stretch a pause but must not shorten it.
  for (std::size_t i = 1; i < kFailures; ++i, pause *= 2) {
    EXPECT_GE(record->calls[i] - record->calls[i - 1], pause) << "before accept " << i;
  }
}

// Behaviours for the tests below: no protocols, no actions unless they say so.
class TestBehaviour : public Behaviour {
 public:
  std::vector<std::string> protocols() const override { return {}; }
  void set_waker(std::function<void()>) override {}
  void on_connection_closed(const ConnectionInfo&) override {}
  void on_handler_event(const ConnectionInfo&, std::any) override {}
  std::vector<BehaviourAction> poll_actions() override { return {}; }
};

class TestHandler : public ConnectionHandler {
 public:
  void on_start(ConnectionContext&) override {}
  void on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream>) override {}
  void on_behaviour_message(std::any) override {}
};

// Counts its handlers that are alive.
class CountingBehaviour final : public TestBehaviour {
 public:
  class Handler final : public TestHandler {
   public:
    // The constructor and destructor keep the count in step with the handlers alive. It is atomic
    // because handlers come and go on pool threads while the test reads it.
    explicit Handler(std::shared_ptr<std::atomic<int>> live) : live_(std::move(live)) { ++*live_; }
    ~Handler() override { --*live_; }

   private:
    std::shared_ptr<std::atomic<int>> live_;
  };
  std::string_view name() const override { return "counting"; }
  Result<std::unique_ptr<ConnectionHandler>> new_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>(live);
  }
  // Shared with the handlers, so the count stays valid for one that outlives the behaviour.
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
};

class RefusingBehaviour final : public TestBehaviour {
 public:
  std::string_view name() const override { return "refusing"; }
  Result<std::unique_ptr<ConnectionHandler>> new_handler(const ConnectionInfo&) override {
    return fail(ErrorKind::kRefused, "not wanted");
  }
};

// Builds a host on the standard stack whose behaviours are exactly those given, in that order;
// RefusedConnectionReleasesItsHandlers depends on the order.
std::unique_ptr<Host> make_host_with(runtime::ThreadPool& pool,
                                     std::vector<std::shared_ptr<Behaviour>> behaviours) {
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.behaviours = std::move(behaviours);
  return std::make_unique<Host>(pool.executor(), std::move(parts));
}

// A connection that a later behaviour refuses takes the handlers the earlier ones made with it,
// whichever side refuses.
TEST(HostLifecycle, RefusedConnectionReleasesItsHandlers) {
  for (const bool dialer_refuses : {true, false}) {
    SCOPED_TRACE(dialer_refuses ? "the dialer refuses" : "the listener refuses");
    runtime::ThreadPool pool(2);
    auto counting = std::make_shared<CountingBehaviour>();
    // The counting behaviour comes first so that its handler already exists when the second one
    // refuses; the other way round there would be nothing to release.
    auto refusing = make_host_with(pool, {counting, std::make_shared<RefusingBehaviour>()});
    auto plain = make_host(pool);
    Host& listener = dialer_refuses ? *plain : *refusing;
    Host& dialer = dialer_refuses ? *refusing : *plain;
    const Multiaddr address = listen_on_loopback(pool, listener);

    auto dialled = run_blocking(pool, dialer.connect(address));
    // The refusal surfaces in different places: a refusing dialer gets it as the error of its own
    // connect, a refusing listener reports it as an event. Waiting for either also ensures that
    // the refusal has happened before the live handlers are counted.
    if (dialer_refuses) {
      ASSERT_FALSE(dialled.has_value());
      EXPECT_EQ(dialled.error().kind, ErrorKind::kRefused);
    } else {
      auto refused = next_event_of<IncomingConnectionError>(pool, listener);
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(refused->error.kind, ErrorKind::kRefused);
    }
    EXPECT_EQ(*counting->live, 0);
    run_blocking(pool, refusing->stop());
    run_blocking(pool, plain->stop());
  }
}

// Its handler emits `count` events as soon as the connection is up; each comes out as a
// BehaviourEvent.
class FloodingBehaviour final : public TestBehaviour {
 public:
  explicit FloodingBehaviour(int count) : count_(count) {}
  std::string_view name() const override { return "flooding"; }
  Result<std::unique_ptr<ConnectionHandler>> new_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>(count_);
  }
  void on_handler_event(const ConnectionInfo&, std::any event) override {
    // Turns a handler's event into an action for the host, which collects it through poll_actions;
    // the exchange there empties the list, so no event is handed out twice.
    taken_.push_back(GenerateEventAction{std::move(event)});
  }
  std::vector<BehaviourAction> poll_actions() override { return std::exchange(taken_, {}); }

 private:
  class Handler final : public TestHandler {
   public:
    explicit Handler(int count) : count_(count) {}
    void on_start(ConnectionContext& context) override {
      // Emits everything in one plain call with no suspension in between, so the events come as a
      // single burst.
      for (int i = 0; i < count_; ++i) {
        context.emit(i);
      }
    }

   private:
    int count_;
  };
  int count_;
  std::vector<BehaviourAction> taken_;
};

struct EventsSeen {
  int behaviour_events = 0;
  std::optional<ConnectionClosed> closed;
};

// The host's events until a connection closes or `wanted` behaviour events came (bounded).
EventsSeen watch(runtime::ThreadPool& pool, Host& host, int wanted) {
  // The host and the count are parameters, not captures: a coroutine lambda's captures live in the
  // lambda object, a temporary here, while its parameters are kept in the coroutine's own frame.
  return run_blocking(pool, [](Host& h, int want) -> Awaitable<EventsSeen> {
    EventsSeen seen;
    while (seen.behaviour_events < want) {
      // The limit applies to each event, not to the whole watch. When it runs out, the caller gets
      // what was seen so far, and its expectations fail instead of the test hanging.
      auto event = co_await runtime::with_timeout(std::chrono::seconds(20), h.next_event());
      if (!event) {
        break;
      }
      if (std::holds_alternative<BehaviourEvent>(*event)) {
        ++seen.behaviour_events;
      } else if (auto* closed = std::get_if<ConnectionClosed>(&*event)) {
        seen.closed = std::move(*closed);
        break;
      }
    }
    co_return seen;
  }(host, wanted));
}

// A connection whose handler queues more events than the buffer holds is closed with that
// cause; up to the buffer, every event arrives and the connection stays.
TEST(HostLifecycle, HandlerEventsBeyondTheBufferCloseTheConnection) {
  // Taken from the default configuration, which the hosts here also use, so the test follows a
  // change of the default.
  const int buffer = static_cast<int>(HostConfig{}.connection_event_buffer);
  for (const int emitted : {buffer, buffer + 1}) {
    SCOPED_TRACE(emitted);
    runtime::ThreadPool pool(2);
    auto flooded = make_host_with(pool, {std::make_shared<FloodingBehaviour>(emitted)});
    auto peer = make_host(pool);
    const Multiaddr address = listen_on_loopback(pool, *flooded);
    ASSERT_TRUE(run_blocking(pool, peer->connect(address)).has_value());

    // Both cases expect exactly `buffer` events. With a buffer of 8, emitting 8 ends the watch at
    // the eighth with the connection still up; emitting 9 keeps it waiting for a ninth, and it
    // meets ConnectionClosed instead.
    auto seen = watch(pool, *flooded, emitted);
    EXPECT_EQ(seen.behaviour_events, buffer);
    if (emitted > buffer) {
      ASSERT_TRUE(seen.closed.has_value());
      ASSERT_TRUE(seen.closed->cause.has_value());
      EXPECT_EQ(seen.closed->cause->text, host_errors::kEventBufferFull);
    } else {
      EXPECT_FALSE(seen.closed.has_value());
      EXPECT_TRUE(flooded->is_connected(peer->local_peer()));
      // A disconnect the application asks for closes without a cause, which sets it apart from the
      // overflow above.
      EXPECT_TRUE(run_blocking(pool, flooded->disconnect(peer->local_peer())));
      auto closed = next_event_of<ConnectionClosed>(pool, *flooded);
      ASSERT_TRUE(closed.has_value());
      // The streamed text is evaluated only if the expectation fails, and then the cause is
      // present, so the dereference holds.
      EXPECT_FALSE(closed->cause.has_value()) << closed->cause->text;
    }
    run_blocking(pool, flooded->stop());
    run_blocking(pool, peer->stop());
  }
}

// With the application not taking events, what peers' messages become is dropped past the
// limit and counted, while the connection's own events all arrive, in order.
TEST(HostLifecycle, EventsPastTheQueueLimitAreDroppedAndCounted) {
  constexpr int kEmitted = 50;
  runtime::ThreadPool pool(2);
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  // Far below the 50 events emitted, so the queue overflows while nobody is taking events.
  parts.config.event_queue_limit = 10;
  parts.behaviours.push_back(std::make_shared<FloodingBehaviour>(kEmitted));
  Host flooded(pool.executor(), std::move(parts));
  auto peer = make_host(pool);
  const Multiaddr address = listen_on_loopback(pool, *peer);

  ASSERT_TRUE(run_blocking(pool, flooded.connect(address)).has_value());
  run_blocking(pool, flooded.invoke([] {}));  // behind every event the handler emitted
  ASSERT_TRUE(run_blocking(pool, flooded.disconnect(peer->local_peer())));

  std::vector<HostEvent> events;
  // The empty check must come first, as back() on an empty vector is undefined. ConnectionClosed
  // is the last event wanted, so the loop ends there.
  while (events.empty() || !std::holds_alternative<ConnectionClosed>(events.back())) {
    auto event =
        run_blocking(pool, runtime::with_timeout(std::chrono::seconds(20), flooded.next_event()));
    ASSERT_TRUE(event.has_value()) << "after " << events.size() << " events";
    events.push_back(std::move(*event));
  }
  ASSERT_TRUE(std::holds_alternative<ConnectionEstablished>(events.front()));
  const auto taken = std::count_if(events.begin(), events.end(), [](const HostEvent& event) {
    return std::holds_alternative<BehaviourEvent>(event);
  });
  EXPECT_EQ(taken, 9);  // the limit, less the ConnectionEstablished before them
  // The index cannot underflow: the first event was found to be ConnectionEstablished and the loop
  // ended on ConnectionClosed, so there are at least two.
  const auto* dropped = std::get_if<EventsDropped>(&events[events.size() - 2]);
  ASSERT_NE(dropped, nullptr) << "no EventsDropped before ConnectionClosed";
  // Delivered and dropped events must add up to those emitted: 9 taken out of 50 leaves 41
  // dropped.
  EXPECT_EQ(dropped->count, static_cast<std::uint64_t>(kEmitted - taken));
  run_blocking(pool, flooded.stop());
  run_blocking(pool, peer->stop());
}

}  // namespace
}  // namespace p2p
