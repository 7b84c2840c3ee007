// The Yamux muxer over Noise over an in-memory connection, as the host stacks them: streams
// opened by either side, transfers larger than the window on several streams at once, reset,
// and the end of the connection reaching acceptors and streams.

#include "platform/p2p/yamux/yamux_upgrade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <stdexcept>

#include "platform/p2p/core/testing/memory_connection.hpp"
#include "platform/p2p/noise/noise_upgrade.hpp"
#include "platform/p2p/transport/tcp_transport.hpp"
#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/testing/session_pair.hpp"
#include "platform/p2p/yamux/tests/bounded_connection.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"

namespace p2p::yamux {
namespace {

using boost::asio::experimental::awaitable_operators::operator&&;
using Scenario = std::function<Awaitable<void>(Muxer& client, Muxer& server)>;
using StreamBox = std::unique_ptr<MuxedStream>;

// The kind of a failed result; nullopt for a success. (Coroutines cannot use ASSERT_*.)
template <class T>
std::optional<ErrorKind> failure_kind(const Result<T>& result) {
  if (result) {
    return std::nullopt;
  }
  return result.error().kind;
}

Bytes pattern(std::size_t size, std::size_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  }
  return bytes;
}

// Reads until the end of the stream; stops at the first failure.
Awaitable<Bytes> read_all(ByteStream& stream) {
  Bytes all;
  Bytes buffer(10000);
  for (;;) {
    auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) {
      co_return all;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Awaitable<void> send_and_close(MuxedStream& stream, Bytes bytes) {
  const auto written = co_await stream.write_all(bytes);
  EXPECT_TRUE(written) << written.error().text;
  const auto closed = co_await stream.close();
  EXPECT_TRUE(closed);
}

using ConnectionPair = std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>>;
using Connect = std::function<Awaitable<ConnectionPair>()>;
using SecurePair = std::pair<std::unique_ptr<SecureConnection>, std::unique_ptr<SecureConnection>>;

Awaitable<ConnectionPair> memory_pair() {
  co_return make_memory_connection_pair();
}

// A connection over loopback TCP, whose socket buffers push back as a real peer's do.
Awaitable<ConnectionPair> tcp_pair() {
  TcpTransport tcp(co_await boost::asio::this_coro::executor);
  auto listener = co_await tcp.listen(*Multiaddr::from_text("/ip4/127.0.0.1/tcp/0"));
  if (!listener) {
    throw std::runtime_error("listen: " + listener.error().text);
  }
  auto [dialled, accepted] =
      co_await (tcp.dial((*listener)->addresses().front()) && (*listener)->accept());
  if (!dialled || !accepted) {
    throw std::runtime_error("no TCP connection on loopback");
  }
  co_return ConnectionPair{std::move(*dialled), std::move(*accepted)};
}

// Noise over both ends of the connection, as the host stacks it; the first end is the dialler.
Awaitable<SecurePair> secure(ConnectionPair raw) {
  const Keypair alice = *Keypair::from_seed(Bytes(32, 1));
  const Keypair bob = *Keypair::from_seed(Bytes(32, 2));
  noise::NoiseUpgrade noise;
  auto [a, b] =
      co_await (noise.secure(std::move(raw.first), alice, p2p::Role::kInitiator, std::nullopt) &&
                noise.secure(std::move(raw.second), bob, p2p::Role::kResponder, std::nullopt));
  if (!a || !b) {
    throw std::runtime_error("the Noise handshake failed");
  }
  co_return SecurePair{std::move(*a), std::move(*b)};
}

Awaitable<void> run_scenario(const Connect& connect, const Scenario& scenario, Config config) {
  ConnectionPair raw = co_await connect();
  auto [secured_a, secured_b] = co_await secure(std::move(raw));
  YamuxUpgrade yamux(config);
  auto client = co_await yamux.start(std::move(secured_a), p2p::Role::kInitiator);
  auto server = co_await yamux.start(std::move(secured_b), p2p::Role::kResponder);
  co_await scenario(**client, **server);
  (void)co_await (*client)->close();
}

// Runs a coroutine to its end on a pool of `threads` threads, not on a strand: the muxers it
// starts then run their tasks on all the threads.
void run_on_pool(Awaitable<void> task, std::size_t threads) {
  runtime::ThreadPool pool(threads);
  auto done = boost::asio::co_spawn(pool.executor(), std::move(task), boost::asio::use_future);
  done.get();
  // The muxers' readers end through work they post as they go; a pool stopped before that work
  // ran would keep each reader and its session forever.
  pool.join();
}

// Runs the scenario to its end on `threads` threads.
void run(const Scenario& scenario, std::size_t threads = 1, const Connect& connect = memory_pair,
         Config config = {}) {
  run_on_pool(run_scenario(connect, scenario, config), threads);
}

TEST(YamuxUpgrade, EitherSideOpensStreamsThatEchoUntilClosed) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    struct Direction {
      Muxer* opener;
      Muxer* acceptor;
      std::uint32_t parity;  // of the opener's stream ids
    };
    const std::array<Direction, 2> directions{{{&client, &server, 1}, {&server, &client, 0}}};
    for (const auto& [opener, acceptor, parity] : directions) {
      auto opened = co_await opener->open_stream();
      EXPECT_TRUE(opened);
      EXPECT_EQ((*opened)->id() % 2, parity);
      // Brace-initialised temporaries stay out of co_await expressions: g++ 12 rejects them.
      const Bytes ping{'p', 'i', 'n', 'g'};
      const std::span<const std::uint8_t> nothing;
      const auto wrote_nothing = co_await (*opened)->write_all(nothing);
      EXPECT_TRUE(wrote_nothing);
      co_await send_and_close(**opened, ping);
      auto accepted = co_await acceptor->accept_stream();
      EXPECT_TRUE(accepted);
      EXPECT_EQ((*accepted)->id(), (*opened)->id());
      Bytes request = co_await read_all(**accepted);
      EXPECT_EQ(request, ping);
      std::reverse(request.begin(), request.end());
      co_await send_and_close(**accepted, request);
      const Bytes reply = co_await read_all(**opened);
      EXPECT_EQ(reply, Bytes(ping.rbegin(), ping.rend()));
    }
  });
}

Awaitable<void> send_three(Muxer& client, std::size_t size) {
  auto first = co_await client.open_stream();
  auto second = co_await client.open_stream();
  auto third = co_await client.open_stream();
  co_await (send_and_close(**first, pattern(size, 1)) &&
            send_and_close(**second, pattern(size, 2)) &&
            send_and_close(**third, pattern(size, 3)));
}

Awaitable<void> receive_three(Muxer& server, std::size_t size) {
  auto first = co_await server.accept_stream();
  auto second = co_await server.accept_stream();
  auto third = co_await server.accept_stream();
  auto [one, two, three] = co_await (read_all(**first) && read_all(**second) && read_all(**third));
  EXPECT_EQ(one, pattern(size, 1));
  EXPECT_EQ(two, pattern(size, 2));
  EXPECT_EQ(three, pattern(size, 3));
}

// Each write spans several of the pieces a stream queues at a time and waits for window on the
// way, and the reader, reading far less per call than a window, reports its reading in batches.
TEST(YamuxUpgrade, TransfersBeyondTheWindowOnSeveralStreamsAtOnce) {
  Config initial;
  initial.stream_receive_window = kInitialStreamWindow;
  for (const Config& config : {initial, Config{}}) {
    const std::size_t size = 4 * std::size_t{config.stream_receive_window} + 1234;
    // On several threads too, as the host runs it: streams are used from any of them.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      run(
          [size](Muxer& client, Muxer& server) -> Awaitable<void> {
            co_await (send_three(client, size) && receive_three(server, size));
          },
          threads, memory_pair, config);
    }
  }
}

TEST(YamuxUpgrade, ResetReachesTheOtherSide) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    auto opened = co_await client.open_stream();
    const Bytes one(1, 1);
    const auto written = co_await (*opened)->write_all(one);
    EXPECT_TRUE(written);
    auto accepted = co_await server.accept_stream();
    const auto reset = co_await (*accepted)->reset();
    EXPECT_TRUE(reset);
    Bytes buffer(4);
    const auto read = co_await (*opened)->read_some(buffer);
    EXPECT_EQ(failure_kind(read), ErrorKind::kReset);
    const auto late = co_await (*opened)->write_all(one);
    EXPECT_EQ(failure_kind(late), ErrorKind::kReset);
  });
}

TEST(YamuxUpgrade, ClosedConnectionEndsAcceptsAndStreams) {
  run([](Muxer& client, Muxer& server) -> Awaitable<void> {
    auto opened = co_await client.open_stream();
    const Bytes one(1, 'a');
    const auto written = co_await (*opened)->write_all(one);
    EXPECT_TRUE(written);
    auto accepted = co_await server.accept_stream();
    const auto closed = co_await client.close();
    EXPECT_TRUE(closed);

    // What arrived before the end is still read; then the stream reports the end.
    Bytes buffer(4);
    const auto first = co_await (*accepted)->read_some(buffer);
    EXPECT_EQ(first, std::size_t{1});
    const auto second = co_await (*accepted)->read_some(buffer);
    EXPECT_EQ(failure_kind(second), ErrorKind::kClosed);
    const auto next = co_await server.accept_stream();
    EXPECT_EQ(failure_kind(next), ErrorKind::kClosed);
    const std::array<Muxer*, 2> sides{&client, &server};
    for (Muxer* side : sides) {
      const auto refused = co_await side->open_stream();
      EXPECT_EQ(failure_kind(refused), ErrorKind::kClosed);
    }
  });
}

// A socket's send and receive buffers together hold about this much on loopback.
constexpr std::size_t kSocketLikeBound = 64 * 1024;

Awaitable<ConnectionPair> bounded_pair() {
  co_return testing::make_bounded_connection_pair(kSocketLikeBound);
}

Awaitable<void> receive_whole(MuxedStream& stream, Bytes expected,
                              std::atomic<std::size_t>& whole) {
  const Bytes got = co_await read_all(stream);
  if (got == expected) {
    ++whole;
  }
}

Awaitable<void> join_all(const std::vector<runtime::TaskHandle>& tasks) {
  for (const auto& task : tasks) {
    (void)co_await task.join();
  }
}

// Joins the tasks within a generous bound, or aborts and joins them; `finished` says which.
// Spawned: the bound needs a strand of its own.
Awaitable<void> join_or_abort(const std::vector<runtime::TaskHandle>& tasks, bool& finished) {
  finished = co_await runtime::with_timeout(std::chrono::seconds(60), join_all(tasks));
  if (!finished) {
    for (const auto& task : tasks) {
      task.abort();
    }
    co_await join_all(tasks);
  }
}

// Opens `streams` streams and sends `size` bytes each way on every one of them at once, both
// sides writing and reading together; answers how many of the 2 × `streams` transfers arrived
// whole within a generous bound.
Awaitable<std::size_t> exchange_both_ways(Muxer& client, Muxer& server, std::size_t streams,
                                          std::size_t size) {
  std::vector<StreamBox> opened;
  std::vector<StreamBox> accepted;
  for (std::size_t i = 0; i < streams; ++i) {
    auto stream = co_await client.open_stream();
    if (!stream) {
      throw std::runtime_error("open: " + stream.error().text);
    }
    opened.push_back(std::move(*stream));
  }
  for (std::size_t i = 0; i < streams; ++i) {
    auto stream = co_await server.accept_stream();
    if (!stream) {
      throw std::runtime_error("accept: " + stream.error().text);
    }
    EXPECT_EQ((*stream)->id(), opened[i]->id());  // accepted in the order opened
    accepted.push_back(std::move(*stream));
  }
  std::atomic<std::size_t> whole{0};
  std::vector<runtime::TaskHandle> tasks;
  const auto executor = co_await boost::asio::this_coro::executor;
  for (std::size_t i = 0; i < streams; ++i) {
    const std::size_t back = streams + i;
    tasks.push_back(runtime::spawn(executor, send_and_close(*opened[i], pattern(size, i))));
    tasks.push_back(runtime::spawn(executor, send_and_close(*accepted[i], pattern(size, back))));
    tasks.push_back(runtime::spawn(executor, receive_whole(*accepted[i], pattern(size, i), whole)));
    tasks.push_back(
        runtime::spawn(executor, receive_whole(*opened[i], pattern(size, back), whole)));
  }
  bool finished = false;
  (void)co_await runtime::spawn(executor, join_or_abort(tasks, finished)).join();
  co_return whole.load();
}

// Both directions full at once: each side's writes wait for the other side to read, so a
// session whose reading waits for its writing stops for good.
TEST(YamuxUpgrade, ManyStreamsCarryDataBothWaysAtOnce) {
  struct Case {
    const char* name;
    Connect connect;
    std::size_t streams;
    std::size_t size;
  };
  const Case cases[] = {
      {"bounded memory, 16 x 256 KiB", bounded_pair, 16, 256 * 1024},
      {"bounded memory, 64 x 64 KiB", bounded_pair, 64, 64 * 1024},
      {"loopback TCP, 16 x 256 KiB", tcp_pair, 16, 256 * 1024},
      {"loopback TCP, 64 x 64 KiB", tcp_pair, 64, 64 * 1024},
  };
  for (const Case& c : cases) {
    // Checked before the muxers close, since a stalled session may not close either.
    run(
        [&](Muxer& client, Muxer& server) -> Awaitable<void> {
          const std::size_t whole = co_await exchange_both_ways(client, server, c.streams, c.size);
          EXPECT_EQ(whole, 2 * c.streams) << c.name;
        },
        2, c.connect);
  }
}

// The remote writes `sends` over a secured connection and ends its writing; answers what the
// muxer's accept_stream() then says and everything the muxer sent back.
Awaitable<std::pair<Result<StreamBox>, Bytes>> accept_after(Bytes sends) {
  ConnectionPair raw = co_await memory_pair();
  auto [remote, secured] = co_await secure(std::move(raw));
  YamuxUpgrade yamux;
  auto muxer = co_await yamux.start(std::move(secured), p2p::Role::kResponder);
  const auto written = co_await remote->write_all(sends);
  EXPECT_TRUE(written);
  (void)co_await remote->close();
  auto accepted = co_await (*muxer)->accept_stream();
  Bytes answer = co_await read_all(*remote);
  co_return std::pair{std::move(accepted), std::move(answer)};
}

// The end of a connection reaches accept_stream() with its cause: kProtocol when either side
// found the session broken, kClosed for an orderly end.
TEST(YamuxUpgrade, AcceptReportsWhyTheConnectionEnded) {
  using testing::raw_frame;
  struct Case {
    const char* name;
    Bytes sends;
    ErrorKind kind;
    std::string_view text;
    bool answers_with_protocol_error;
  };
  const auto go_away = [](GoAwayCode code) {
    return raw_frame(FrameType::kGoAway, 0, 0, static_cast<std::uint32_t>(code));
  };
  const Case cases[] = {
      {"remote opens an id of ours", raw_frame(FrameType::kWindowUpdate, flags::kSyn, 2, 0),
       ErrorKind::kProtocol, errors::kWrongParity, true},
      {"remote goes away for our protocol error", go_away(GoAwayCode::kProtocolError),
       ErrorKind::kProtocol, errors::kRemoteFoundProtocolError, false},
      {"remote goes away normally", go_away(GoAwayCode::kNormal), ErrorKind::kClosed,
       errors::kConnectionEnded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ThreadPool pool(1);
    auto [accepted, answer] =
        boost::asio::co_spawn(pool.executor(), accept_after(c.sends), boost::asio::use_future)
            .get();
    pool.join();
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().kind, c.kind);
    EXPECT_EQ(accepted.error().text, c.text);
    const auto headers = testing::headers_of(answer);
    const bool answered =
        !headers.empty() && headers.back().type == FrameType::kGoAway &&
        headers.back().length == static_cast<std::uint32_t>(GoAwayCode::kProtocolError);
    EXPECT_EQ(answered, c.answers_with_protocol_error);
  }
}

Awaitable<void> expect_write_fails(MuxedStream& stream, Bytes bytes) {
  const auto written = co_await stream.write_all(bytes);
  EXPECT_FALSE(written);
}

// A remote that stops reading leaves our writer stuck on the connection; close() still
// returns after its time limit, and a write waiting for window behind it fails.
Awaitable<void> close_while_the_remote_reads_nothing() {
  ConnectionPair raw = co_await bounded_pair();
  auto [ours, remote] = co_await secure(std::move(raw));
  YamuxUpgrade yamux;
  auto muxer = co_await yamux.start(std::move(ours), p2p::Role::kInitiator);
  auto stream = co_await (*muxer)->open_stream();
  const auto writing =
      runtime::spawn(co_await boost::asio::this_coro::executor,
                     expect_write_fails(**stream, pattern(kInitialStreamWindow + 1, 1)));
  const auto closed = co_await runtime::with_timeout(std::chrono::seconds(60), (*muxer)->close());
  EXPECT_TRUE(closed.has_value());
  if (!closed) {
    writing.abort();
  }
  (void)co_await writing.join();
}

TEST(YamuxUpgrade, CloseReturnsWhenTheRemoteReadsNothing) {
  run_on_pool(close_while_the_remote_reads_nothing(), 1);  // one thread: the bound's strand
}

// Accepts the next stream and reads it to its end, expecting `expected`.
Awaitable<StreamBox> accept_and_read(Muxer& muxer, Bytes expected) {
  auto accepted = co_await muxer.accept_stream();
  EXPECT_TRUE(accepted);
  if (!accepted) {
    co_return nullptr;
  }
  const Bytes got = co_await read_all(**accepted);
  EXPECT_EQ(got, expected);
  co_return std::move(*accepted);
}

Awaitable<void> send_with_the_end(MuxedStream& stream, Bytes bytes) {
  const auto written = co_await stream.write_all_and_close(bytes);
  EXPECT_TRUE(written) << written.error().text;
}

// Within the window the bytes and the end are queued together; beyond it, and for nothing at
// all, the two steps. Either way the remote reads the bytes, then the end, and may still answer.
TEST(YamuxUpgrade, WriteAllAndCloseDeliversTheBytesThenTheEnd) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{100}, std::size_t{2} * kInitialStreamWindow + 5}) {
    SCOPED_TRACE(size);
    run([size](Muxer& client, Muxer& server) -> Awaitable<void> {
      auto opened = co_await client.open_stream();
      const StreamBox accepted = co_await (send_with_the_end(**opened, pattern(size, 3)) &&
                                           accept_and_read(server, pattern(size, 3)));
      if (!accepted) {
        co_return;
      }
      const Bytes more(1, 1);
      const auto late = co_await (*opened)->write_all(more);
      EXPECT_EQ(failure_kind(late), ErrorKind::kClosed);
      co_await send_and_close(*accepted, pattern(10, 4));
      const Bytes reply = co_await read_all(**opened);
      EXPECT_EQ(reply, pattern(10, 4));
    });
  }
}

// Aborted while it waits for window, the write has queued whole frames: the remote reads every
// byte the window took (the initial window, or the full one if the stream's opening was already
// acknowledged), then the reset, and the connection carries the next stream.
Awaitable<void> abort_write_all_and_close_waiting_for_window() {
  ConnectionPair raw = co_await bounded_pair();
  auto [ours, theirs] = co_await secure(std::move(raw));
  YamuxUpgrade yamux;
  auto client = co_await yamux.start(std::move(ours), p2p::Role::kInitiator);
  auto server = co_await yamux.start(std::move(theirs), p2p::Role::kResponder);
  const std::size_t full_window = Config{}.stream_receive_window;
  const Bytes whole = pattern(full_window + kSocketLikeBound, 5);
  auto first = co_await (*client)->open_stream();
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto writing = runtime::spawn(executor, send_with_the_end(**first, whole));
  writing.abort();
  EXPECT_EQ(co_await writing.join(), runtime::TaskOutcome::kAborted);
  auto accepted = co_await (*server)->accept_stream();
  EXPECT_TRUE(accepted);
  if (!accepted) {
    co_return;
  }
  (void)co_await (*first)->reset();
  Bytes got;
  Bytes buffer(10000);
  std::optional<ErrorKind> end;
  while (!end) {
    const auto read = co_await (*accepted)->read_some(buffer);
    end =
        read ? (*read == 0 ? std::optional(ErrorKind::kClosed) : std::nullopt) : read.error().kind;
    if (read) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
    }
  }
  EXPECT_EQ(end, ErrorKind::kReset);
  EXPECT_TRUE(got.size() == kInitialStreamWindow || got.size() == full_window) << got.size();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
  auto second = co_await (*client)->open_stream();
  const StreamBox next = co_await (send_and_close(**second, pattern(1000, 6)) &&
                                   accept_and_read(**server, pattern(1000, 6)));
  EXPECT_TRUE(next);
  (void)co_await (*client)->close();
}

TEST(YamuxUpgrade, AbortedWriteAllAndCloseLeavesTheConnectionWhole) {
  run_on_pool(abort_write_all_and_close_waiting_for_window(), 1);
}

// The remote end of a secured connection read through a session of its own, which takes the
// frames apart and fails on more data than the initial window on any stream.
class FrameReader {
 public:
  explicit FrameReader(std::unique_ptr<SecureConnection> connection)
      : connection_(std::move(connection)), session_(Role::kServer, initial_window_only()) {}

  const std::vector<Event>& events() const { return events_; }
  // The data of stream `id` read so far.
  Bytes data_of(StreamId id) const {
    Bytes all;
    for (const Event& event : events_) {
      if (const auto* data = std::get_if<StreamData>(&event); data && data->id == id) {
        all.insert(all.end(), data->data.begin(), data->data.end());
      }
    }
    return all;
  }
  // Reports `bytes` of the stream read, as the remote's application would, and sends what the
  // session answers (the stream's acknowledgement, and the window that grants).
  Awaitable<bool> report_read(StreamId id, std::size_t bytes) {
    session_.consume(id, bytes);
    const Bytes answer = session_.take_outgoing();
    co_return (co_await connection_->write_all(answer)).has_value();
  }
  // Reads until `enough()`; false when the connection ends or breaks the protocol first.
  Awaitable<bool> read_until(const std::function<bool()>& enough) {
    Bytes buffer(64 * 1024);
    while (!enough()) {
      auto got = co_await connection_->read_some(buffer);
      if (!got || *got == 0 || !session_.receive(std::span(buffer).first(*got))) {
        co_return false;
      }
      while (auto event = session_.next_event()) {
        events_.push_back(std::move(*event));
      }
    }
    co_return true;
  }

 private:
  static Config initial_window_only() {
    Config config;
    config.stream_receive_window = kInitialStreamWindow;
    return config;
  }

  std::unique_ptr<SecureConnection> connection_;
  Session session_;
  std::vector<Event> events_;
};

// A muxer over a connection that holds far less than a window, and a remote that reads its
// frames only when told to.
struct QueueingSetup {
  std::unique_ptr<Muxer> muxer;
  std::unique_ptr<FrameReader> remote;
};

Awaitable<QueueingSetup> queueing_setup(Connect connect) {
  ConnectionPair raw = co_await connect();
  auto [ours, theirs] = co_await secure(std::move(raw));
  YamuxUpgrade yamux;
  auto muxer = co_await yamux.start(std::move(ours), p2p::Role::kInitiator);
  co_return QueueingSetup{std::move(*muxer), std::make_unique<FrameReader>(std::move(theirs))};
}

// A write and a close return once queued, while the remote reads nothing and the connection
// holds a fraction of the bytes; the remote then reads every byte, then the end.
Awaitable<void> write_and_close_before_the_remote_reads() {
  auto [muxer, remote] = co_await queueing_setup(bounded_pair);
  auto stream = co_await muxer->open_stream();
  const StreamId id = (*stream)->id();
  const Bytes sent = pattern(kInitialStreamWindow, 7);
  const auto written =
      co_await runtime::with_timeout(std::chrono::seconds(60), (*stream)->write_all(sent));
  EXPECT_TRUE(written && *written);
  const auto closed = co_await runtime::with_timeout(std::chrono::seconds(60), (*stream)->close());
  EXPECT_TRUE(closed && *closed);
  const auto& events = remote->events();
  const bool ended = co_await remote->read_until(
      [&] { return !events.empty() && events.back() == Event{StreamClosedByRemote{id}}; });
  EXPECT_TRUE(ended);
  EXPECT_EQ(remote->data_of(id), sent);
  (void)co_await muxer->close();
}

TEST(YamuxUpgrade, WriteAndCloseReturnOnceQueuedAndTheEndFollowsTheBytes) {
  run_on_pool(write_and_close_before_the_remote_reads(), 1);
}

// Queued bytes that the connection's end keeps from leaving: the session's end reports it, and
// so does the next write or the close of each stream whose write returned. The streams write
// more than the session's queue takes at once, so some still wait for room when the connection
// goes, and end with it.
Awaitable<void> lose_the_connection_after_queueing(bool then_close) {
  auto [muxer, remote] = co_await queueing_setup(bounded_pair);
  constexpr std::size_t kStreams = 8;
  std::vector<StreamBox> streams;
  std::vector<runtime::TaskHandle> writes;
  std::array<bool, kStreams> returned{};
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto write = [](MuxedStream& to, Bytes bytes, bool& done) -> Awaitable<void> {
    done = (co_await to.write_all(bytes)).has_value();
  };
  for (std::size_t i = 0; i < kStreams; ++i) {
    auto stream = co_await muxer->open_stream();
    if (!stream) {
      throw std::runtime_error("open: " + stream.error().text);
    }
    streams.push_back(std::move(*stream));
    writes.push_back(runtime::spawn(
        executor, write(*streams.back(), pattern(kInitialStreamWindow, i), returned[i])));
  }
  // The writes run up to their first wait before the remote goes.
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
  remote.reset();
  const auto accepted = co_await muxer->accept_stream();
  EXPECT_EQ(failure_kind(accepted), ErrorKind::kClosed);
  bool finished = false;
  (void)co_await runtime::spawn(executor, join_or_abort(writes, finished)).join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(returned[0]);  // the first write fits the queue at once
  for (std::size_t i = 0; i < kStreams; ++i) {
    if (!returned[i]) {
      continue;  // its write reported the end itself
    }
    if (then_close) {
      EXPECT_EQ(failure_kind(co_await streams[i]->close()), ErrorKind::kClosed) << i;
    } else {
      const Bytes more(10, 1);
      EXPECT_EQ(failure_kind(co_await streams[i]->write_all(more)), ErrorKind::kClosed) << i;
    }
  }
  (void)co_await muxer->close();
}

TEST(YamuxUpgrade, ALostConnectionFailsTheWriteOrCloseAfterQueueing) {
  for (const bool then_close : {false, true}) {
    SCOPED_TRACE(then_close ? "close" : "next write");
    run_on_pool(lose_the_connection_after_queueing(then_close), 1);
  }
}

// A write queues no more than the remote's window for the stream; it returns once the remote
// has read and so granted more. The remote's session fails on data beyond the window.
Awaitable<void> write_beyond_the_window() {
  auto [muxer, remote] = co_await queueing_setup(memory_pair);
  auto stream = co_await muxer->open_stream();
  const StreamId id = (*stream)->id();
  constexpr std::uint32_t kBeyond = 1000;
  const Bytes sent = pattern(kInitialStreamWindow + kBeyond, 9);
  bool returned = false;
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto write = [](MuxedStream& to, const Bytes& bytes, bool& done) -> Awaitable<void> {
    EXPECT_TRUE(co_await to.write_all(bytes));
    done = true;
  };
  const auto writing = runtime::spawn(executor, write(**stream, sent, returned));
  const bool window_read = co_await remote->read_until(
      [&] { return remote->data_of(id).size() == kInitialStreamWindow; });
  EXPECT_TRUE(window_read);
  EXPECT_FALSE(returned);
  const bool granted = co_await remote->report_read(id, kInitialStreamWindow);
  EXPECT_TRUE(granted);
  const bool all_read =
      co_await remote->read_until([&] { return remote->data_of(id).size() == sent.size(); });
  EXPECT_TRUE(all_read);
  EXPECT_EQ(remote->data_of(id), sent);
  (void)co_await writing.join();
  EXPECT_TRUE(returned);
  (void)co_await muxer->close();
}

TEST(YamuxUpgrade, TheWindowBoundsWhatAWriteQueues) {
  run_on_pool(write_beyond_the_window(), 1);
}

}  // namespace
}  // namespace p2p::yamux
