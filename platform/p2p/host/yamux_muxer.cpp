/*
 * Drives a yamux state machine over one secured connection. A reader coroutine feeds received
 * bytes to the core, sorts the resulting events into per-stream buffers and a queue of inbound
 * streams, and wakes whoever waits. Streams and the muxer change the core under the session mutex,
 * release it, and then call flush to carry the queued bytes to the connection. The first failure
 * is kept in the session and ends later waits. Each coroutine and object holds the session by
 * shared_ptr, so it lasts as long as its last user.
 */
#include "platform/p2p/host/yamux_muxer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <map>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/session.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/task.hpp"

namespace p2p {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// What has arrived for one stream and is not yet read: the unread bytes are data[offset..]. The
// two flags may be set while bytes remain, and a reader gets those bytes first.
struct StreamBuffer {
  std::vector<std::uint8_t> data;
  std::size_t offset = 0;
  bool remote_closed = false;
  bool reset = false;
};

// Everything the muxer, its streams and its reader share; guarded by mutex().
struct Session : runtime::AsyncCondition {
  Session(std::unique_ptr<SecureConnection> secured, yamux::Role role, yamux::Config config)
      : connection(std::move(secured)), core(role, config) {}

  std::unique_ptr<SecureConnection> connection;
  yamux::Session core;
  std::map<yamux::StreamId, StreamBuffer> streams;
  // Streams the peer opened that accept_stream has not yet handed out, oldest first. Their buffers
  // already exist, so data arriving before the accept is kept.
  std::deque<yamux::StreamId> inbound;
  // Empty while the session runs. Once set it is never cleared, so a waiter woken by it can still
  // read the cause later.
  std::optional<Error> ended;
  // Taken before mutex() and held across the write; mutex() is released before the coroutine
  // suspends on the connection.
  runtime::AsyncMutex<bool> write_lock;
  boost::asio::any_io_executor executor;
  runtime::TaskHandle reader;

  // REQUIRES: mutex() held.
  void end(Error error) {
    // The first cause wins: if a read fails and close() is called afterwards, waiters still see
    // the read error.
    if (!ended) {
      ended = std::move(error);
    }
  }
};

// Sends what the session has queued. Taking the bytes inside the write lock keeps frames in
// the order the session made them.
Awaitable<void> flush(std::shared_ptr<Session> session) {
  auto guard = co_await session->write_lock.lock();
  std::vector<std::uint8_t> out;
  {
    std::lock_guard lock(session->mutex());
    out = session->core.take_outgoing();
  }
  // Another flush may already have taken this caller's bytes. If two streams queue frames
  // together, the first flush sends both and the second finds nothing.
  if (out.empty()) {
    co_return;
  }
  if (auto sent = co_await session->connection->write_all(out); !sent) {
    {
      std::lock_guard lock(session->mutex());
      session->end(sent.error());
    }
    session->notify_all();
  }
}

// REQUIRES: mutex() held.
void take_events(Session& session) {
  while (auto event = session.core.next_event()) {
    std::visit(
        [&session](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, yamux::StreamOpened>) {
            // Creates the empty buffer. The events below use find instead, so late data for a
            // stream already destroyed is dropped and does not bring its entry back.
            session.streams[e.id];
            session.inbound.push_back(e.id);
          } else if constexpr (std::is_same_v<E, yamux::StreamData>) {
            if (auto it = session.streams.find(e.id); it != session.streams.end()) {
              auto& buffer = it->second;
              buffer.data.insert(buffer.data.end(), e.data.begin(), e.data.end());
            }
          } else if constexpr (std::is_same_v<E, yamux::StreamClosedByRemote>) {
            if (auto it = session.streams.find(e.id); it != session.streams.end()) {
              it->second.remote_closed = true;
            }
          } else if constexpr (std::is_same_v<E, yamux::StreamReset>) {
            if (auto it = session.streams.find(e.id); it != session.streams.end()) {
              it->second.reset = true;
            }
          }
        },
        *event);
  }
}

Awaitable<void> read_loop(std::shared_ptr<Session> session) {
  // An abort (the muxer closing) must still let the loop close the connection.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  // Allocated once and reused for each read; only the first *got bytes are passed on.
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (;;) {
    auto got = co_await session->connection->read_some(buffer);
    bool over = false;
    {
      std::lock_guard lock(session->mutex());
      if (!got) {
        session->end(got.error());
      } else if (*got == 0) {
        session->end(Error{ErrorKind::kClosed, std::string(host_errors::kSessionEnded)});
      } else if (auto fed = session->core.receive(std::span(buffer).first(*got)); !fed) {
        session->end(fed.error());
      }
      // Runs even when receive failed, so events the core produced before the failure still reach
      // their streams.
      take_events(*session);
      over = session->ended.has_value();
    }
    // Comes before the flush, so readers do not wait for a slow write to the peer.
    session->notify_all();
    co_await flush(session);  // acknowledgements, window updates, a GoAway after a violation
    if (over) {
      break;
    }
  }
  co_await session->connection->close();
}

class YamuxStream final : public MuxedStream {
 public:
  YamuxStream(std::shared_ptr<Session> session, yamux::StreamId id)
      : session_(std::move(session)), id_(id) {}

  // A destructor cannot await, so it only queues the reset and leaves the sending to a detached
  // flush. That coroutine has its own shared_ptr to the session and may outlive the stream.
  ~YamuxStream() override {
    {
      std::lock_guard lock(session_->mutex());
      if (!finished_ && !session_->ended) {
        (void)session_->core.reset(id_);
      }
      session_->streams.erase(id_);
    }
    boost::asio::co_spawn(session_->executor, flush(session_), boost::asio::detached);
  }

  std::uint32_t id() const override { return id_; }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    co_await session_->wait_until([this] {
      const auto& stream = session_->streams[id_];
      return stream.offset < stream.data.size() || stream.remote_closed || stream.reset ||
             session_->ended.has_value();
    });
    std::size_t count = 0;
    {
      std::lock_guard lock(session_->mutex());
      auto& stream = session_->streams[id_];
      // Buffered bytes come before any ending: with 10 bytes left and the stream reset, one read
      // returns the 10 and the next returns kReset. A remote close reads as 0 bytes, not as an
      // error.
      if (stream.offset == stream.data.size()) {
        if (stream.reset) {
          co_return fail(ErrorKind::kReset, host_errors::kStreamReset);
        }
        if (stream.remote_closed) {
          co_return std::size_t{0};
        }
        co_return std::unexpected(*session_->ended);
      }
      // With 100 bytes buffered and room for 60, this read returns 60 and leaves offset at 60; the
      // next returns 40 and empties the buffer.
      count = std::min(buffer.size(), stream.data.size() - stream.offset);
      std::copy_n(stream.data.begin() + static_cast<std::ptrdiff_t>(stream.offset), count,
                  buffer.begin());
      stream.offset += count;
      if (stream.offset == stream.data.size()) {
        stream.data.clear();
        stream.offset = 0;
      }
      // Bytes are reported as consumed when the caller reads them, not when they arrive, so a slow
      // reader holds back the peer's window. The flush below sends whatever the core queues in
      // response.
      session_->core.consume(id_, count);
    }
    co_await flush(session_);
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    // Each pass hands the core as much as it accepts: if it takes 60 of 100 bytes, the next pass
    // waits for window again with 40 left. An empty span succeeds without looking at the stream's
    // state.
    while (!bytes.empty()) {
      co_await session_->wait_until([this] {
        return session_->core.send_window(id_) > 0 || session_->streams[id_].reset ||
               session_->ended.has_value();
      });
      {
        std::lock_guard lock(session_->mutex());
        if (session_->ended) {
          co_return std::unexpected(*session_->ended);
        }
        if (session_->streams[id_].reset) {
          co_return fail(ErrorKind::kReset, host_errors::kStreamReset);
        }
        auto written = session_->core.write(id_, bytes);
        if (!written) {
          co_return std::unexpected(written.error());
        }
        bytes = bytes.subspan(*written);
      }
      co_await flush(session_);
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    {
      std::lock_guard lock(session_->mutex());
      // Closing after our own reset succeeds and does nothing.
      if (finished_) {
        co_return Result<void>{};
      }
      auto closed = session_->core.close(id_);
      if (!closed) {
        co_return std::unexpected(closed.error());
      }
    }
    co_await flush(session_);
    co_return Result<void>{};
  }

  Awaitable<Result<void>> reset() override {
    {
      std::lock_guard lock(session_->mutex());
      // Set under the mutex so that the destructor does not reset the stream a second time.
      finished_ = true;
      (void)session_->core.reset(id_);
      // Lets a read or write already waiting on this stream wake and fail with kReset, once
      // buffered bytes are read.
      session_->streams[id_].reset = true;
    }
    session_->notify_all();
    co_await flush(session_);
    co_return Result<void>{};
  }

 private:
  std::shared_ptr<Session> session_;
  yamux::StreamId id_;
  bool finished_ = false;  // reset by us: nothing to do on destruction
};

class YamuxMuxer final : public Muxer {
 public:
  explicit YamuxMuxer(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  // Does not wait for the reader: its coroutine holds the session itself and closes the connection
  // on its way out.
  ~YamuxMuxer() override { session_->reader.abort(); }

  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream() override {
    yamux::StreamId id = 0;
    {
      std::lock_guard lock(session_->mutex());
      if (session_->ended) {
        co_return std::unexpected(*session_->ended);
      }
      auto opened = session_->core.open_stream();
      if (!opened) {
        co_return std::unexpected(opened.error());
      }
      id = *opened;
      // The buffer must exist before the request is sent, or an early answer from the peer would
      // find no entry and be dropped.
      session_->streams[id];
    }
    co_await flush(session_);
    co_return std::make_unique<YamuxStream>(session_, id);
  }

  Awaitable<Result<std::unique_ptr<MuxedStream>>> accept_stream() override {
    co_await session_->wait_until(
        [this] { return !session_->inbound.empty() || session_->ended.has_value(); });
    std::lock_guard lock(session_->mutex());
    // Streams queued before the session ended are still handed out; the error is returned only
    // when none is left.
    if (session_->inbound.empty()) {
      co_return std::unexpected(*session_->ended);
    }
    const auto id = session_->inbound.front();
    session_->inbound.pop_front();
    co_return std::make_unique<YamuxStream>(session_, id);
  }

  // The order matters: the go-away is flushed while the connection is still open, since the
  // aborted reader closes it. Setting the end then wakes waiting calls, and the join makes close()
  // return only after the reader has finished.
  Awaitable<Result<void>> close() override {
    {
      std::lock_guard lock(session_->mutex());
      session_->core.go_away();
    }
    co_await flush(session_);
    {
      std::lock_guard lock(session_->mutex());
      session_->end(Error{ErrorKind::kClosed, std::string(host_errors::kSessionEnded)});
    }
    session_->notify_all();
    session_->reader.abort();
    co_await session_->reader.join();
    co_return Result<void>{};
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

Awaitable<Result<std::unique_ptr<Muxer>>> YamuxUpgrade::start(
    std::unique_ptr<SecureConnection> connection, Role role) {
  // The initiator must be the yamux client: clients number their streams odd and servers even, so
  // both sides can open streams without a clash.
  auto session = std::make_shared<Session>(
      std::move(connection), role == Role::kInitiator ? yamux::Role::kClient : yamux::Role::kServer,
      config_);
  // Set before the reader starts and before any stream exists, because a stream's destructor
  // spawns its flush on it.
  session->executor = co_await boost::asio::this_coro::executor;
  session->reader = runtime::spawn(session->executor, read_loop(session));
  co_return std::make_unique<YamuxMuxer>(session);
}

}  // namespace p2p
