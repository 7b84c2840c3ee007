#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>

#include "platform/p2p/host/accept_backoff.hpp"
#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/forwarding_stream.hpp"
#include "platform/p2p/host/testing/wrapping_muxer.hpp"
#include "platform/p2p/multistream/message.hpp"
#include "platform/p2p/ping/testing/host_fixture.hpp"
#include "platform/p2p/transport/errors.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"

namespace p2p {
namespace {

using namespace p2p::testing;
using std::chrono::milliseconds;

TEST(AcceptBackoff, DoublesUpToASecondAndStartsOverAfterASuccess) {
  AcceptBackoff backoff;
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
      std::lock_guard lock(record_->mutex);
      record_->calls.push_back(runtime::Clock::now());
    }
    // Like a socket's accept, the failure arrives through the executor.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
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
  run_blocking(pool, host.stop());
  std::lock_guard lock(record->mutex);
  ASSERT_GE(record->calls.size(), static_cast<std::size_t>(kFailures));
  milliseconds pause = AcceptBackoff::kFirst;
  for (std::size_t i = 1; i < kFailures; ++i, pause *= 2) {
    EXPECT_GE(record->calls[i] - record->calls[i - 1], pause) << "before accept " << i;
  }
}

// stop() does not leave an inbound connection negotiating: one whose peer has said the
// multistream header and then nothing is closed at once, not at its time-out.
TEST(HostLifecycle, StopEndsAnInboundUpgradeInProgress) {
  runtime::ThreadPool pool(2);
  auto host = make_host(pool, negotiating_within(std::chrono::seconds(600)));
  const Multiaddr address = listen_on_loopback(pool, *host);
  TcpTransport tcp(pool.executor());
  auto raw = run_blocking(pool, tcp.dial(address.without_peer_id()));
  ASSERT_TRUE(raw.has_value());
  const auto header = multistream::encode_message(multistream::kProtocolHeader);
  ASSERT_TRUE(run_blocking(pool, (*raw)->write_all(header)).has_value());
  std::vector<std::uint8_t> answer(header.size());
  ASSERT_TRUE(run_blocking(pool, read_exact(**raw, answer)).has_value());  // it negotiates

  run_blocking(pool, host->stop());
  std::array<std::uint8_t, 16> buffer{};
  auto after = run_blocking(
      pool, runtime::with_timeout(std::chrono::seconds(20), (*raw)->read_some(buffer)));
  ASSERT_TRUE(after.has_value()) << "the connection outlived stop()";
  EXPECT_TRUE(!*after || **after == 0);
  run_blocking(pool, (*raw)->close());
}

// Behaviours for the tests below: no protocols, no actions unless they say so. Their handlers
// emit `HandlerEvent` values; they generate `Event` values.
struct Nothing {};

template <class HandlerEvent = Nothing, class Event = Nothing>
class TestBehaviour : public TypedBehaviour<HandlerEvent, NoMessage, Event> {
 public:
  std::vector<std::string> protocols() const override { return {}; }
  void set_waker(std::function<void()>) override {}
  void on_connection_closed(const ConnectionInfo&) override {}
  void on_event(const ConnectionInfo&, HandlerEvent) override {}
  void poll(typename TestBehaviour::Actions&) override {}
};

template <class HandlerEvent = Nothing>
class TestHandler : public TypedHandler<HandlerEvent, NoMessage> {
 public:
  void on_start(ConnectionContext&) override {}
  void on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream>) override {}
  void on_message(NoMessage) override {}
};

// Counts its handlers that are alive.
class CountingBehaviour final : public TestBehaviour<> {
 public:
  class Handler final : public TestHandler<> {
   public:
    explicit Handler(std::shared_ptr<std::atomic<int>> live) : live_(std::move(live)) { ++*live_; }
    ~Handler() override { --*live_; }

   private:
    std::shared_ptr<std::atomic<int>> live_;
  };
  std::string_view name() const override { return "counting"; }
  Result<std::unique_ptr<TestBehaviour::Handler>> make_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>(live);
  }
  std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
};

class RefusingBehaviour final : public TestBehaviour<> {
 public:
  std::string_view name() const override { return "refusing"; }
  Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo&) override {
    return fail(ErrorKind::kRefused, "not wanted");
  }
};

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
    auto refusing = make_host_with(pool, {counting, std::make_shared<RefusingBehaviour>()});
    auto plain = make_host(pool);
    Host& listener = dialer_refuses ? *plain : *refusing;
    Host& dialer = dialer_refuses ? *refusing : *plain;
    const Multiaddr address = listen_on_loopback(pool, listener);

    auto dialled = run_blocking(pool, dialer.connect(address));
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
class FloodingBehaviour final : public TestBehaviour<int, int> {
 public:
  explicit FloodingBehaviour(int count) : count_(count) {}
  std::string_view name() const override { return "flooding"; }
  Result<std::unique_ptr<TestBehaviour::Handler>> make_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>(count_);
  }
  void on_event(const ConnectionInfo&, int event) override { taken_.push_back(event); }
  void poll(Actions& actions) override {
    for (const int event : std::exchange(taken_, {})) {
      actions.generate(event);
    }
  }

 private:
  class Handler final : public TestHandler<int> {
   public:
    explicit Handler(int count) : count_(count) {}
    void on_start(ConnectionContext& context) override {
      for (int i = 0; i < count_; ++i) {
        emit(context, i);
      }
    }

   private:
    int count_;
  };
  int count_;
  std::vector<int> taken_;
};

// Its handlers read each inbound stream a byte at a time and emit each byte; it notes the
// most events that were ever waiting for it, and reports once `expected` arrived.
class ByteEventsBehaviour final : public TestBehaviour<std::uint8_t, int> {
 public:
  static constexpr std::string_view kProtocol = "/test/bytes/1.0.0";
  explicit ByteEventsBehaviour(int expected) : expected_(expected) {}
  std::string_view name() const override { return "bytes"; }
  std::vector<std::string> protocols() const override { return {std::string(kProtocol)}; }
  Result<std::unique_ptr<TestBehaviour::Handler>> make_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>(emitted_);
  }
  void on_event(const ConnectionInfo&, std::uint8_t) override {
    most_waiting = std::max(most_waiting, *emitted_ - taken_);
    if (++taken_ == expected_) {
      reports_.push_back(taken_);
    }
  }
  void poll(Actions& actions) override {
    for (const int report : std::exchange(reports_, {})) {
      actions.generate(report);
    }
  }

  int most_waiting = 0;  // touched on the host strand

 private:
  class Handler final : public TestHandler<std::uint8_t> {
   public:
    explicit Handler(std::shared_ptr<int> emitted) : emitted_(std::move(emitted)) {}
    void on_start(ConnectionContext& context) override { context_ = &context; }
    void on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream> stream) override {
      context_->spawn([](ConnectionContext& context, std::unique_ptr<MuxedStream> s,
                         std::shared_ptr<int> emitted) -> Awaitable<void> {
        std::array<std::uint8_t, 1> byte{};
        while (auto got = co_await s->read_some(byte)) {
          if (*got == 0) {
            break;
          }
          ++*emitted;
          emit(context, byte[0]);
        }
      }(*context_, std::move(stream), emitted_));
    }

   private:
    ConnectionContext* context_ = nullptr;
    std::shared_ptr<int> emitted_;
  };
  int expected_;
  std::shared_ptr<int> emitted_ = std::make_shared<int>(0);
  int taken_ = 0;
  std::vector<int> reports_;
};

// Connects `sender` to `receiver` over loopback; the receiver's peer id, or none on failure.
std::optional<PeerId> connect_on_loopback(runtime::ThreadPool& pool, Host& receiver, Host& sender) {
  auto peer = run_blocking(pool, sender.connect(listen_on_loopback(pool, receiver)));
  if (!peer) {
    ADD_FAILURE() << peer.error().text;
    return std::nullopt;
  }
  return *peer;
}

// Reads whole chunks from the stream it wraps and serves them from its buffer, the way a
// buffered reader does: a read that finds buffered bytes answers without waiting.
class BufferedStream final : public ForwardingStream {
 public:
  using ForwardingStream::ForwardingStream;
  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    if (next_ == filled_) {
      auto got = co_await inner().read_some(chunk_);
      if (!got || *got == 0) {
        co_return got;
      }
      next_ = 0;
      filled_ = *got;
    }
    const std::size_t count = std::min(buffer.size(), filled_ - next_);
    std::copy_n(chunk_.begin() + static_cast<std::ptrdiff_t>(next_), count, buffer.begin());
    next_ += count;
    co_return count;
  }

 private:
  std::array<std::uint8_t, 64 * 1024> chunk_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// A peer sends faster than the behaviour takes what the handler makes of it: the handler's
// reads wait while the buffer is full, so no more events than it holds are ever waiting, and
// every byte still arrives.
TEST(HostLifecycle, HandlerReadsWaitWhileTheEventBufferIsFull) {
  constexpr int kBytes = 4096;
  constexpr std::size_t kBuffer = 16;
  runtime::ThreadPool pool(2);
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.config.connection_event_buffer = kBuffer;
  parts.muxer = std::make_unique<WrappingUpgrade>(
      std::move(parts.muxer),
      [](std::unique_ptr<MuxedStream> stream) -> std::unique_ptr<MuxedStream> {
        return std::make_unique<BufferedStream>(std::move(stream));
      });
  auto behaviour = std::make_shared<ByteEventsBehaviour>(kBytes);
  parts.behaviours.push_back(behaviour);
  Host receiver(pool.executor(), std::move(parts));
  auto sender = make_host(pool);
  const auto peer = connect_on_loopback(pool, receiver, *sender);
  ASSERT_TRUE(peer.has_value());

  auto sent = run_blocking(pool, [](Host& from, PeerId to) -> Awaitable<Result<void>> {
    auto stream = co_await from.open_stream(to, std::string(ByteEventsBehaviour::kProtocol));
    if (!stream) {
      co_return std::unexpected(stream.error());
    }
    auto written = co_await (*stream)->write_all(pattern(kBytes, 5));
    co_await (*stream)->close();
    co_return written;
  }(*sender, *peer));
  ASSERT_TRUE(sent.has_value()) << sent.error().text;

  auto all = next_event_of<BehaviourEvent>(pool, receiver);
  ASSERT_TRUE(all.has_value()) << "not every byte arrived";
  const int* count = ByteEventsBehaviour::event_of(*all);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, kBytes);
  run_blocking(pool, receiver.invoke([&] {
    EXPECT_LE(behaviour->most_waiting, static_cast<int>(kBuffer));
    EXPECT_GT(behaviour->most_waiting, 0);
  }));
  EXPECT_TRUE(receiver.is_connected(sender->local_peer()));
  run_blocking(pool, receiver.stop());
  run_blocking(pool, sender->stop());
}

// Its handlers read each inbound stream up to a KiB at a time and emit how much each read got;
// each becomes an event for the application, which counts what it took in `taken`. It notes the
// most events that were ever waiting for the application.
class ChunkEventsBehaviour final : public TestBehaviour<std::size_t, std::size_t> {
 public:
  static constexpr std::string_view kProtocol = "/test/chunks/1.0.0";
  explicit ChunkEventsBehaviour(std::shared_ptr<std::atomic<std::size_t>> taken)
      : taken_(std::move(taken)) {}
  std::string_view name() const override { return "chunks"; }
  std::vector<std::string> protocols() const override { return {std::string(kProtocol)}; }
  Result<std::unique_ptr<TestBehaviour::Handler>> make_handler(const ConnectionInfo&) override {
    return std::make_unique<Handler>();
  }
  void on_event(const ConnectionInfo&, std::size_t event) override {
    ++generated_;
    most_waiting = std::max(most_waiting, generated_ - taken_->load());
    chunks_.push_back(event);
  }
  void poll(Actions& actions) override {
    for (const std::size_t chunk : std::exchange(chunks_, {})) {
      actions.generate(chunk);
    }
  }

  std::size_t most_waiting = 0;  // touched on the host strand

 private:
  class Handler final : public TestHandler<std::size_t> {
   public:
    void on_start(ConnectionContext& context) override { context_ = &context; }
    void on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream> stream) override {
      context_->spawn(
          [](ConnectionContext& context, std::unique_ptr<MuxedStream> s) -> Awaitable<void> {
            std::array<std::uint8_t, 1024> chunk{};
            while (auto got = co_await s->read_some(chunk)) {
              if (*got == 0) {
                break;
              }
              emit(context, *got);
            }
          }(*context_, std::move(stream)));
    }

   private:
    ConnectionContext* context_ = nullptr;
  };
  std::shared_ptr<std::atomic<std::size_t>> taken_;
  std::size_t generated_ = 0;
  std::vector<std::size_t> chunks_;
};

// A peer sends far more than the application takes while it sends: the handlers' reads wait
// while the application has event_queue_pause events to take, so no more than that (and what
// the reads under way made) ever wait for it, and every byte still arrives.
TEST(HostLifecycle, HandlerReadsWaitWhileTheApplicationHasEventsToTake) {
  constexpr std::size_t kBytes = std::size_t{1} << 20;  // beyond what flow control lets ahead
  constexpr std::size_t kPause = 16;
  constexpr std::size_t kBuffer = 4;
  runtime::ThreadPool pool(2);
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.config.event_queue_pause = kPause;
  parts.config.connection_event_buffer = kBuffer;
  auto taken = std::make_shared<std::atomic<std::size_t>>(0);
  auto behaviour = std::make_shared<ChunkEventsBehaviour>(taken);
  parts.behaviours.push_back(behaviour);
  Host receiver(pool.executor(), std::move(parts));
  auto sender = make_host(pool);
  const auto peer = connect_on_loopback(pool, receiver, *sender);
  ASSERT_TRUE(peer.has_value());

  // The write can end only as the application takes what the reads made of it.
  auto sent = std::make_shared<Result<void>>();
  auto writing = runtime::spawn(
      pool.executor(),
      [](Host& from, PeerId to, std::shared_ptr<Result<void>> outcome) -> Awaitable<void> {
        auto stream = co_await from.open_stream(to, std::string(ChunkEventsBehaviour::kProtocol));
        if (!stream) {
          *outcome = std::unexpected(stream.error());
          co_return;
        }
        *outcome = co_await (*stream)->write_all(pattern(kBytes, 3));
        co_await (*stream)->close();
      }(*sender, *peer, sent));

  std::size_t received = 0;
  bool dropped = false;
  while (received < kBytes) {
    auto event =
        run_blocking(pool, runtime::with_timeout(std::chrono::seconds(20), receiver.next_event()));
    ASSERT_TRUE(event.has_value()) << "after " << received << " bytes";
    dropped = dropped || std::holds_alternative<EventsDropped>(*event);
    if (const auto* chunk = std::get_if<BehaviourEvent>(&*event)) {
      const std::size_t* size = ChunkEventsBehaviour::event_of(*chunk);
      ASSERT_NE(size, nullptr);
      received += *size;
      taken->fetch_add(1);
    }
  }
  run_blocking(pool, writing.join());
  EXPECT_TRUE(sent->has_value()) << sent->error().text;
  EXPECT_EQ(received, kBytes);
  EXPECT_FALSE(dropped);
  run_blocking(pool, receiver.invoke([&] {
    EXPECT_LE(behaviour->most_waiting, kPause + kBuffer);
    EXPECT_GT(behaviour->most_waiting, 0u);
  }));
  run_blocking(pool, receiver.stop());
  run_blocking(pool, sender->stop());
}

// With the application not taking events, what peers' messages become is dropped past the
// limit and counted, while the connection's own events all arrive, in order.
TEST(HostLifecycle, EventsPastTheQueueLimitAreDroppedAndCounted) {
  constexpr int kEmitted = 50;
  runtime::ThreadPool pool(2);
  auto parts = standard_host_parts(pool.executor(), Keypair::generate());
  parts.config.event_queue_limit = 10;
  parts.behaviours.push_back(std::make_shared<FloodingBehaviour>(kEmitted));
  Host flooded(pool.executor(), std::move(parts));
  auto peer = make_host(pool);
  const Multiaddr address = listen_on_loopback(pool, *peer);

  ASSERT_TRUE(run_blocking(pool, flooded.connect(address)).has_value());
  run_blocking(pool, flooded.invoke([] {}));  // behind every event the handler emitted
  ASSERT_TRUE(run_blocking(pool, flooded.disconnect(peer->local_peer())));

  std::vector<HostEvent> events;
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
  const auto* dropped = std::get_if<EventsDropped>(&events[events.size() - 2]);
  ASSERT_NE(dropped, nullptr) << "no EventsDropped before ConnectionClosed";
  EXPECT_EQ(dropped->count, static_cast<std::uint64_t>(kEmitted - taken));
  run_blocking(pool, flooded.stop());
  run_blocking(pool, peer->stop());
}

}  // namespace
}  // namespace p2p
