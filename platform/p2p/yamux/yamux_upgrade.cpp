#include "platform/p2p/yamux/yamux_upgrade.hpp"

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/p2p/yamux/session.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/task.hpp"

// Every co_await below stands in a statement of its own: g++ 12 mishandles one inside a
// conditional expression. Channel operations wait for the mutex to be released (Outbox): the
// runtime may resume a waiting coroutine inline, on the notifying thread.

namespace p2p::yamux {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct EndOfStream {};
struct StreamWasReset {};
using Inbound = std::variant<Bytes, EndOfStream, StreamWasReset>;
using StreamBox = std::unique_ptr<MuxedStream>;

struct Slot {
  runtime::Sender<Inbound> inbound;
  runtime::Sender<std::monostate> writable;
};

// Channel operations gathered while `SharedSession::mutex_` is held and carried out after it
// is released: a send, or the drop of a sender, may resume the waiting coroutine at once on
// this thread, and that coroutine may take the mutex.
struct Outbox {
  struct Delivery {
    StreamId id;
    runtime::Sender<Inbound> to;
    Inbound value;
  };
  std::vector<Delivery> deliveries;
  std::vector<runtime::Sender<std::monostate>> wakeups;
  std::optional<runtime::Sender<StreamBox>> accept_queue;
  std::vector<StreamBox> accepted;
  std::vector<Slot> released;  // senders to drop: their streams then see the end
  std::optional<runtime::Sender<StreamBox>> released_accept_queue;
};

// The state the muxer, its streams and the reader task share. `mutex_` guards everything but
// `io_` and `write_lock_`; it is never held across a co_await, nor while a channel is used or
// a stream destroyed (see Outbox).
class SharedSession : public std::enable_shared_from_this<SharedSession> {
 public:
  SharedSession(std::unique_ptr<ByteStream> io, Role role, Config config,
                boost::asio::any_io_executor executor, runtime::Sender<StreamBox> accepted)
      : session_(role, config),
        accepted_(std::move(accepted)),
        io_(std::move(io)),
        executor_(std::move(executor)) {}

  std::mutex mutex_;
  Session session_;
  std::map<StreamId, Slot> slots_;
  std::optional<runtime::Sender<StreamBox>> accepted_;
  std::optional<Error> ended_;
  std::unique_ptr<ByteStream> io_;
  runtime::AsyncMutex<std::monostate> write_lock_;
  boost::asio::any_io_executor executor_;

  // REQUIRES: mutex_ held.
  StreamBox make_stream_locked(StreamId id);
  // REQUIRES: mutex_ held. Turns the session's events into channel operations.
  void dispatch_locked(Outbox& outbox);
  // REQUIRES: mutex_ held.
  void release_slot_locked(StreamId id, Outbox& outbox) {
    const auto slot = slots_.find(id);
    if (slot != slots_.end()) {
      outbox.released.push_back(std::move(slot->second));
      slots_.erase(slot);
    }
  }
  // REQUIRES: mutex_ held. Every waiting stream and acceptor then sees the end.
  void end_locked(Error why, Outbox& outbox) {
    if (!ended_) {
      ended_ = std::move(why);
    }
    for (auto& [id, slot] : slots_) {
      outbox.released.push_back(std::move(slot));
    }
    slots_.clear();
    outbox.released_accept_queue = std::exchange(accepted_, std::nullopt);
  }
  // REQUIRES: mutex_ not held.
  void deliver(Outbox& outbox);
  Error closed_error() {
    std::lock_guard lock(mutex_);
    return Error{ErrorKind::kClosed, ended_ ? ended_->text : std::string(errors::kConnectionEnded)};
  }
  // Sends what the session has queued, in order.
  Awaitable<Result<void>> flush() {
    auto guard = co_await write_lock_.lock();
    Bytes outgoing;
    {
      std::lock_guard lock(mutex_);
      outgoing = session_.take_outgoing();
    }
    if (outgoing.empty()) {
      co_return Result<void>{};
    }
    co_return co_await io_->write_all(outgoing);
  }
};

Awaitable<void> flush_detached(std::shared_ptr<SharedSession> shared) {
  (void)co_await shared->flush();
}

class YamuxStream final : public MuxedStream {
 public:
  YamuxStream(std::shared_ptr<SharedSession> shared, StreamId id,
              runtime::Receiver<Inbound> inbound, runtime::Receiver<std::monostate> writable)
      : shared_(std::move(shared)),
        id_(id),
        inbound_(std::move(inbound)),
        writable_(std::move(writable)) {}

  ~YamuxStream() override {
    if (closed_ || reset_) {
      return;
    }
    Outbox outbox;
    bool sent = false;
    {
      std::lock_guard lock(shared_->mutex_);
      sent = !shared_->ended_ && shared_->session_.reset(id_).has_value();
      shared_->release_slot_locked(id_, outbox);
    }
    shared_->deliver(outbox);
    if (sent) {
      boost::asio::co_spawn(shared_->executor_, flush_detached(shared_), boost::asio::detached);
    }
  }

  std::uint32_t id() const override { return id_; }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    while (pending_read_ == pending_.size()) {
      if (reset_) {
        co_return fail(ErrorKind::kReset, errors::kStreamReset);
      }
      if (remote_finished_) {
        co_return 0;
      }
      if (reset_by_remote_) {
        co_return fail(ErrorKind::kReset, errors::kStreamReset);
      }
      auto next = co_await inbound_.recv();
      if (!next) {
        co_return std::unexpected(shared_->closed_error());
      }
      if (auto* data = std::get_if<Bytes>(&*next)) {
        pending_ = std::move(*data);
        pending_read_ = 0;
      } else if (std::holds_alternative<EndOfStream>(*next)) {
        remote_finished_ = true;
      } else {
        reset_by_remote_ = true;
      }
    }
    const std::size_t count = std::min(buffer.size(), pending_.size() - pending_read_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_read_), count,
                buffer.begin());
    pending_read_ += count;
    {
      std::lock_guard lock(shared_->mutex_);
      shared_->session_.consume(id_, count);
    }
    (void)co_await shared_->flush();  // a failed write shows as the connection's end
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    bool writable_gone = false;
    for (;;) {
      std::optional<Error> failure;
      std::size_t accepted = 0;
      {
        std::lock_guard lock(shared_->mutex_);
        if (shared_->ended_) {
          failure = Error{ErrorKind::kClosed, shared_->ended_->text};
        } else if (reset_ || !shared_->session_.has_stream(id_)) {
          failure = closed_ ? Error{ErrorKind::kClosed, std::string(errors::kWriteAfterClose)}
                            : Error{ErrorKind::kReset, std::string(errors::kStreamReset)};
        } else if (auto written = shared_->session_.write(id_, bytes); !written) {
          failure = written.error();
        } else {
          accepted = *written;
        }
      }
      if (failure) {
        co_return std::unexpected(*failure);
      }
      bytes = bytes.subspan(accepted);
      auto flushed = co_await shared_->flush();
      if (!flushed) {
        co_return flushed;
      }
      if (bytes.empty()) {
        co_return Result<void>{};
      }
      if (accepted == 0 && writable_gone) {
        co_return std::unexpected(shared_->closed_error());
      }
      auto signal = co_await writable_.recv();
      writable_gone = !signal.has_value();
    }
  }

  Awaitable<Result<void>> close() override {
    if (closed_ || reset_) {
      co_return Result<void>{};
    }
    std::optional<Error> failure;
    Outbox outbox;
    {
      std::lock_guard lock(shared_->mutex_);
      if (!shared_->ended_ && !shared_->session_.has_stream(id_)) {
        failure = Error{ErrorKind::kReset, std::string(errors::kStreamReset)};
      } else if (!shared_->ended_) {
        (void)shared_->session_.close(id_);  // cannot fail: the stream exists, not yet closed
        if (!shared_->session_.has_stream(id_)) {
          shared_->release_slot_locked(id_, outbox);
        }
      }
    }
    shared_->deliver(outbox);
    if (failure) {
      co_return std::unexpected(*failure);
    }
    closed_ = true;
    co_return co_await shared_->flush();
  }

  Awaitable<Result<void>> reset() override {
    if (reset_) {
      co_return Result<void>{};
    }
    reset_ = true;
    bool sent = false;
    Outbox outbox;
    {
      std::lock_guard lock(shared_->mutex_);
      sent = !shared_->ended_ && shared_->session_.reset(id_).has_value();
      shared_->release_slot_locked(id_, outbox);
    }
    shared_->deliver(outbox);
    if (sent) {
      (void)co_await shared_->flush();
    }
    co_return Result<void>{};
  }

 private:
  std::shared_ptr<SharedSession> shared_;
  StreamId id_;
  runtime::Receiver<Inbound> inbound_;
  runtime::Receiver<std::monostate> writable_;
  Bytes pending_;
  std::size_t pending_read_ = 0;
  bool remote_finished_ = false;
  bool reset_by_remote_ = false;
  bool closed_ = false;  // by close(), here
  bool reset_ = false;   // by reset(), here
};

StreamBox SharedSession::make_stream_locked(StreamId id) {
  auto [inbound_tx, inbound_rx] = runtime::make_channel<Inbound>();
  auto [writable_tx, writable_rx] = runtime::make_channel<std::monostate>();
  slots_.insert_or_assign(id, Slot{std::move(inbound_tx), std::move(writable_tx)});
  return std::make_unique<YamuxStream>(shared_from_this(), id, std::move(inbound_rx),
                                       std::move(writable_rx));
}

void SharedSession::dispatch_locked(Outbox& outbox) {
  while (auto event = session_.next_event()) {
    if (const auto* opened = std::get_if<StreamOpened>(&*event)) {
      if (!accepted_) {
        (void)session_.reset(opened->id);
        continue;
      }
      outbox.accept_queue = accepted_;
      outbox.accepted.push_back(make_stream_locked(opened->id));
    } else if (auto* data = std::get_if<StreamData>(&*event)) {
      const auto slot = slots_.find(data->id);
      if (slot == slots_.end()) {
        session_.consume(data->id, data->data.size());  // nobody reads it: keep the window open
      } else {
        outbox.deliveries.push_back({data->id, slot->second.inbound, std::move(data->data)});
      }
    } else if (const auto* finished = std::get_if<StreamClosedByRemote>(&*event)) {
      const auto slot = slots_.find(finished->id);
      if (slot != slots_.end()) {
        outbox.deliveries.push_back({finished->id, slot->second.inbound, EndOfStream{}});
        if (!session_.has_stream(finished->id)) {
          release_slot_locked(finished->id, outbox);
        }
      }
    } else if (const auto* reset = std::get_if<StreamReset>(&*event)) {
      const auto slot = slots_.find(reset->id);
      if (slot != slots_.end()) {
        outbox.deliveries.push_back({reset->id, slot->second.inbound, StreamWasReset{}});
        release_slot_locked(reset->id, outbox);
      }
    } else if (const auto* writable = std::get_if<StreamWritable>(&*event)) {
      const auto slot = slots_.find(writable->id);
      if (slot != slots_.end()) {
        outbox.wakeups.push_back(slot->second.writable);
      }
    }
    // A go-away needs nothing here (the session refuses new streams itself), and the host
    // does not ping through Yamux.
  }
}

void SharedSession::deliver(Outbox& outbox) {
  std::vector<std::pair<StreamId, std::size_t>> unread;
  for (auto& delivery : outbox.deliveries) {
    const std::size_t size =
        std::holds_alternative<Bytes>(delivery.value) ? std::get<Bytes>(delivery.value).size() : 0;
    if (!delivery.to.send(std::move(delivery.value)) && size > 0) {
      unread.emplace_back(delivery.id, size);  // the stream is gone: keep the window open
    }
  }
  for (const auto& wakeup : outbox.wakeups) {
    (void)wakeup.send(std::monostate{});
  }
  std::vector<StreamBox> refused;
  for (auto& stream : outbox.accepted) {
    auto sent = outbox.accept_queue->send(std::move(stream));
    if (!sent) {
      refused.push_back(std::move(sent.error().value));
    }
  }
  outbox = Outbox{};  // drops released senders here, before `refused` streams reset themselves
  if (!unread.empty()) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, size] : unread) {
      session_.consume(id, size);
    }
  }
}

Awaitable<void> read_loop(std::shared_ptr<SharedSession> shared) {
  Bytes buffer(kReadChunk);
  for (;;) {
    auto got = co_await shared->io_->read_some(buffer);
    std::optional<Error> end;
    if (!got) {
      end = got.error();
    } else if (*got == 0) {
      end = Error{ErrorKind::kClosed, std::string(errors::kConnectionEnded)};
    } else {
      Outbox outbox;
      {
        std::lock_guard lock(shared->mutex_);
        auto received = shared->session_.receive(std::span(buffer).first(*got));
        shared->dispatch_locked(outbox);
        if (!received) {
          end = received.error();
        }
      }
      shared->deliver(outbox);
    }
    // Acknowledgements, window updates, ping answers, and the go-away of a failed session.
    (void)co_await shared->flush();
    if (end) {
      Outbox outbox;
      {
        std::lock_guard lock(shared->mutex_);
        shared->end_locked(*end, outbox);
      }
      shared->deliver(outbox);
      (void)co_await shared->io_->close();
      co_return;
    }
  }
}

class YamuxMuxer final : public Muxer {
 public:
  YamuxMuxer(std::shared_ptr<SharedSession> shared, runtime::Receiver<StreamBox> accepted)
      : shared_(std::move(shared)), accepted_(std::move(accepted)) {
    reader_ = runtime::spawn(shared_->executor_, read_loop(shared_));
  }

  ~YamuxMuxer() override {
    end(errors::kMuxerClosed);
    reader_.abort();
  }

  Awaitable<Result<StreamBox>> open_stream() override {
    Result<StreamBox> stream = StreamBox{};
    {
      std::lock_guard lock(shared_->mutex_);
      if (shared_->ended_) {
        stream = std::unexpected(Error{ErrorKind::kClosed, shared_->ended_->text});
      } else if (auto id = shared_->session_.open_stream(); !id) {
        stream = std::unexpected(id.error());
      } else {
        stream = shared_->make_stream_locked(*id);
      }
    }
    if (!stream) {
      co_return stream;
    }
    auto flushed = co_await shared_->flush();
    if (!flushed) {
      co_return std::unexpected(flushed.error());
    }
    co_return stream;
  }

  Awaitable<Result<StreamBox>> accept_stream() override {
    auto guard = co_await accept_lock_.lock();
    auto next = co_await accepted_.recv();
    if (!next) {
      co_return std::unexpected(shared_->closed_error());
    }
    co_return std::move(*next);
  }

  Awaitable<Result<void>> close() override {
    {
      std::lock_guard lock(shared_->mutex_);
      shared_->session_.go_away();
    }
    (void)co_await shared_->flush();
    end(errors::kMuxerClosed);
    auto closed = co_await shared_->io_->close();
    reader_.abort();
    co_return closed;
  }

 private:
  void end(std::string_view why) {
    Outbox outbox;
    {
      std::lock_guard lock(shared_->mutex_);
      shared_->end_locked(Error{ErrorKind::kClosed, std::string(why)}, outbox);
    }
    shared_->deliver(outbox);
  }

  std::shared_ptr<SharedSession> shared_;
  runtime::Receiver<StreamBox> accepted_;
  runtime::AsyncMutex<std::monostate> accept_lock_;
  runtime::TaskHandle reader_;
};

}  // namespace

Awaitable<Result<std::unique_ptr<Muxer>>> YamuxUpgrade::start(
    std::unique_ptr<SecureConnection> connection, p2p::Role role) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [accepted_tx, accepted_rx] = runtime::make_channel<StreamBox>();
  auto shared = std::make_shared<SharedSession>(
      std::move(connection), role == p2p::Role::kInitiator ? Role::kClient : Role::kServer, config_,
      executor, std::move(accepted_tx));
  co_return std::make_unique<YamuxMuxer>(std::move(shared), std::move(accepted_rx));
}

}  // namespace p2p::yamux
