#include "platform/p2p/yamux/yamux_upgrade.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/p2p/yamux/session.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"

// Every co_await below stands in a statement of its own: g++ 12 mishandles one inside a
// conditional expression.
//
// Reading never waits for writing. The reader task hands every byte it reads to the session at
// once and delivers what comes out; a writer task of its own sends whatever the session has
// queued, and nothing but the writer waits on the connection's writing. With both directions
// full, each side's writes wait for the other side to read: a reader that waited for its own
// side's writes would stop the connection for good.

namespace p2p::yamux {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// What the session's queue holds before a stream's write waits for room: the writer always has
// the next pieces at hand, and the pieces it has sent are reused (the session keeps as many),
// so a busy connection queues into memory it already has. Only the streams' data waits for it;
// what the reader queues (acknowledgements, window updates) never does.
constexpr std::size_t kMaxQueued = 4 * kOutgoingPiece;
// Frames that the remote's own frames call for (acknowledgements, ping answers, refusals) and
// that may pile up while the writer sends nothing; beyond it the reader waits for the writer,
// so a remote that sends without ever reading cannot grow our queue without bound. Flow
// control bounds everything else that is queued.
constexpr std::size_t kMaxUnsentReplies = 64 * 1024;
// How long close() lets the writer send its go-away and what was queued before it.
constexpr auto kCloseFlushLimit = std::chrono::seconds(5);

struct EndOfStream {};
struct StreamWasReset {};
// The reader has begun to fill the waiting read's room.
struct DataPlaced {};
using Inbound = std::variant<Bytes, DataPlaced, EndOfStream, StreamWasReset>;
using StreamBox = std::unique_ptr<MuxedStream>;

// A stream's channel for a word from the writer: that the stream's bytes have left (or never
// will), or that the queue has room.
struct Signal {
  Signal() : Signal(runtime::make_channel<std::monostate>()) {}
  template <class Channel>
  explicit Signal(Channel channel)
      : sender(std::move(channel.first)), receiver(std::move(channel.second)) {}
  runtime::Sender<std::monostate> sender;
  runtime::Receiver<std::monostate> receiver;
};

// The buffer of a stream's read that waits with nothing left to hand out: the reader copies
// received data straight into it, once, instead of into a piece the read then copies again.
// Guarded by the session's mutex.
struct ReadRoom {
  std::span<std::uint8_t> buffer;
  std::size_t filled = 0;
  // Some data did not fit and went to the channel: the rest follows it there, in order.
  bool refused = false;
};

struct Slot {
  runtime::Sender<Inbound> inbound;
  runtime::Sender<std::monostate> writable;
  ReadRoom* room = nullptr;  // the stream's waiting read, if it has one
};

// The state the muxer, its streams, the reader and the writer share. The mutex of `changed_`
// guards everything but `io_`; it is never held across a co_await, nor while a stream is
// destroyed (a stream's destructor takes it). Channels may be used while it is held: the
// runtime resumes a waiter through the waiter's executor, never on the notifying thread.
class SharedSession : public std::enable_shared_from_this<SharedSession> {
 public:
  SharedSession(std::unique_ptr<ByteStream> io, Role role, Config config,
                boost::asio::any_io_executor executor, runtime::Sender<StreamBox> accepted)
      : session_(role, config),
        read_report_size_(config.stream_receive_window / 4),
        accepted_(std::move(accepted)),
        io_(std::move(io)),
        executor_(std::move(executor)) {}

  // Offered every Data frame's data by the session, under the mutex.
  const Session::DataTaker take_ = [this](StreamId id, ByteView data) {
    return place_locked(id, data);
  };

  // Its mutex guards the state; the writer waits on it for output or the end.
  std::shared_ptr<runtime::AsyncCondition> changed_ = std::make_shared<runtime::AsyncCondition>();
  // Each kind of waiter is woken only by what it waits for, since every wake-up costs a hand-off
  // to the waiter's thread. The reader waits here for the writer to take its replies, reading
  // the copies in `published_`, made under the mutex of `changed_`.
  std::shared_ptr<runtime::AsyncCondition> replies_changed_ =
      std::make_shared<runtime::AsyncCondition>();
  struct Published {
    std::atomic<bool> writer_done = false;
    std::atomic<bool> replies_fit = true;
  } published_;
  // Closes after the end of the connection, waiting for their stream's queued bytes to leave,
  // by the position in everything queued that they wait for: the writer signals just those it
  // has sent through, and all once it stops.
  std::multimap<std::uint64_t, runtime::Sender<std::monostate>> sent_waiters_;
  // Writes waiting for room in the queue, in the order they came.
  std::deque<runtime::Sender<std::monostate>> room_waiters_;
  Session session_;
  // How much a stream reads before it reports the reading, unless it runs out of data first:
  // a quarter of the receive window, so the session, which grants window once half of it was
  // read, still grants it while the remote has the other half to send.
  const std::size_t read_report_size_;
  std::map<StreamId, Slot> slots_;
  std::optional<runtime::Sender<StreamBox>> accepted_;
  std::optional<Error> ended_;
  bool remote_found_error_ = false;  // the remote went away with the protocol-error code
  std::uint64_t taken_ = 0;          // bytes the writer took from the session, ever
  std::uint64_t sent_ = 0;           // of those, bytes written to the connection
  std::size_t unsent_replies_ = 0;   // queued by the reader since the writer last progressed
  bool writer_done_ = false;         // nothing more will be sent
  std::unique_ptr<ByteStream> io_;
  boost::asio::any_io_executor executor_;

  // Runs `change` holding the mutex, then wakes every waiter if anything they wait on changed.
  // Most changes (a read consumed, a write queued behind others) matter to none of them, and
  // each wake-up costs a hand-off to the waiter's thread.
  template <class Change>
  std::invoke_result_t<Change> update(Change change) {
    struct Notify {
      SharedSession& shared;
      std::unique_lock<std::mutex> lock;
      WaitedOn before;
      ~Notify() {
        const WaitedOn after = shared.waited_on_locked();
        const bool output = after.output_or_end != before.output_or_end;
        const bool replies =
            after.replies_fit != before.replies_fit || after.writer_done != before.writer_done;
        if (after.sent != before.sent || after.writer_done != before.writer_done) {
          shared.signal_sent_locked();
        }
        shared.published_.writer_done = after.writer_done;
        shared.published_.replies_fit = after.replies_fit;
        lock.unlock();
        if (output) {
          shared.changed_->notify_all();
        }
        if (replies) {
          shared.replies_changed_->notify_all();
        }
      }
    } notify{*this, std::unique_lock(changed_->mutex()), waited_on_locked()};
    return change();
  }

  // Everything the waiters decide on: the writer waits for output or the end, a close after the
  // end for its stream's bytes to be sent, the reader for the writer to take the replies it
  // queued.
  struct WaitedOn {
    bool output_or_end;
    std::uint64_t sent;
    bool writer_done;
    bool replies_fit;
  };
  // REQUIRES: mutex held.
  WaitedOn waited_on_locked() const {
    return {session_.outgoing_size() > 0 || ended_.has_value(), sent_, writer_done_,
            unsent_replies_ <= kMaxUnsentReplies};
  }
  // REQUIRES: mutex held. The position, in everything ever queued, of the last byte queued now.
  std::uint64_t queued_end_locked() const { return taken_ + session_.outgoing_size(); }
  // REQUIRES: mutex held.
  StreamBox make_stream_locked(StreamId id);
  // REQUIRES: mutex held. Copies what fits of `data` into the stream's waiting read, if it has
  // one, and answers how much that is; the first bytes wake the read.
  std::size_t place_locked(StreamId id, ByteView data) {
    const auto slot = slots_.find(id);
    if (slot == slots_.end() || slot->second.room == nullptr || slot->second.room->refused) {
      return 0;
    }
    ReadRoom& room = *slot->second.room;
    const std::size_t count = std::min(data.size(), room.buffer.size() - room.filled);
    room.refused = count < data.size();
    if (count == 0) {
      return 0;
    }
    std::copy_n(data.begin(), count,
                room.buffer.begin() + static_cast<std::ptrdiff_t>(room.filled));
    if (room.filled == 0) {
      (void)slot->second.inbound.send(DataPlaced{});  // the read owns the receiver, so it is there
    }
    room.filled += count;
    return count;
  }
  // REQUIRES: mutex held. Turns the session's events into channel operations; streams the
  // acceptor is no longer there for land in `refused`, to be destroyed after the mutex is
  // released.
  void dispatch_locked(std::vector<StreamBox>& refused);
  // REQUIRES: mutex held.
  void release_slot_locked(StreamId id) { slots_.erase(id); }
  // REQUIRES: mutex held. Every waiting stream and acceptor then sees the end; the writer sends
  // what is queued and closes the connection.
  void end_locked(Error why) {
    if (!ended_) {
      ended_ = std::move(why);
    }
    slots_.clear();
    accepted_.reset();
    let_in_locked();
  }
  // REQUIRES: mutex held. Ends the session for a connection that broke or closed under the
  // reader or the writer (`failure`). After the remote's go-away for a protocol error, that
  // go-away is the cause, whichever of the two saw the connection go first.
  void connection_lost_locked(Error failure) {
    if (remote_found_error_) {
      end_locked(Error{ErrorKind::kProtocol, std::string(errors::kRemoteFoundProtocolError)});
    } else {
      end_locked(std::move(failure));
    }
  }
  // REQUIRES: mutex held. The writer calls it as it takes a piece: lets in as many waiting writes
  // as pieces fit the room; all of them once the queue is empty (a write let in earlier may
  // have been aborted, and nothing else would wake the rest) or the connection has ended.
  void let_in_locked() {
    const std::size_t queued = session_.outgoing_size();
    const bool all = queued == 0 || ended_ || writer_done_;
    std::size_t room = queued < kMaxQueued ? kMaxQueued - queued : 0;
    while (!room_waiters_.empty() && (all || room > 0)) {
      (void)room_waiters_.front().send(std::monostate{});  // a stream gone since needs none
      room_waiters_.pop_front();
      room -= std::min(room, kOutgoingPiece);  // a write queues a piece at a time
    }
  }
  // REQUIRES: mutex held.
  Error closed_error_locked() const {
    return Error{ErrorKind::kClosed, ended_ ? ended_->text : std::string(errors::kConnectionEnded)};
  }
  // What a stream's operation answers once the connection has ended: kClosed, with the cause.
  Error closed_error() {
    std::lock_guard lock(changed_->mutex());
    return closed_error_locked();
  }
  // What accept answers once the connection has ended: a protocol violation, found by either
  // side, as such; any other end as kClosed.
  Error end_cause() {
    std::lock_guard lock(changed_->mutex());
    if (ended_ && ended_->kind == ErrorKind::kProtocol) {
      return *ended_;
    }
    return closed_error_locked();
  }
  // Hands a stream's read-out buffer back to the session, to receive later data into.
  void recycle(Bytes data) {
    if (data.capacity() > 0) {
      std::lock_guard lock(changed_->mutex());
      session_.recycle(std::move(data));
    }
  }
  // REQUIRES: mutex held. Wakes the writes the writer has sent through, or all once it stopped.
  void signal_sent_locked() {
    const auto end = writer_done_ ? sent_waiters_.end() : sent_waiters_.upper_bound(sent_);
    for (auto waiter = sent_waiters_.begin(); waiter != end; ++waiter) {
      (void)waiter->second.send(std::monostate{});  // a stream gone since needs no signal
    }
    sent_waiters_.erase(sent_waiters_.begin(), end);
  }
  // Waits until the writer has sent everything up to `mark` (see queued_end_locked); `signal`
  // is the waiting stream's own channel, whose stale signals (of a wait that was aborted) only
  // cost a second look.
  Awaitable<Result<void>> sent_through(std::uint64_t mark, Signal& signal) {
    for (;;) {
      std::optional<Result<void>> outcome;
      {
        std::lock_guard lock(changed_->mutex());
        if (sent_ >= mark) {
          outcome = Result<void>{};
        } else if (writer_done_) {
          outcome = std::unexpected(closed_error_locked());
        } else {
          sent_waiters_.emplace(mark, signal.sender);
        }
      }
      if (outcome) {
        co_return std::move(*outcome);
      }
      (void)co_await signal.receiver.recv();
    }
  }
};

class YamuxStream final : public MuxedStream {
 public:
  YamuxStream(std::shared_ptr<SharedSession> shared, StreamId id,
              runtime::Receiver<Inbound> inbound, runtime::Receiver<std::monostate> writable)
      : shared_(std::move(shared)),
        id_(id),
        inbound_(std::move(inbound)),
        writable_(std::move(writable)) {}

  ~YamuxStream() override {
    if (!closed_ && !reset_) {
      reset_here();
    }
  }

  std::uint32_t id() const override { return id_; }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    // A read given up while its room holds data leaves that data to the next read.
    struct KeepPlaced {
      YamuxStream& stream;
      std::span<std::uint8_t> buffer;
      ~KeepPlaced() {
        if (const std::size_t placed = stream.take_room(); placed > 0) {
          stream.pending_.assign(buffer.begin(),
                                 buffer.begin() + static_cast<std::ptrdiff_t>(placed));
          stream.pending_read_ = 0;
        }
      }
    } keep_placed{*this, buffer};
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
      auto next = co_await next_inbound(buffer);
      // Data in the room comes before anything else the channel holds, since the reader fills
      // the room only while the channel holds nothing of the stream.
      if (const std::size_t placed = take_room(); placed > 0) {
        co_return count_read(placed);
      }
      if (!next) {
        co_return std::unexpected(shared_->closed_error());
      }
      if (std::holds_alternative<DataPlaced>(*next)) {
        continue;  // the room of a read given up, whose data went to `pending_`
      }
      if (auto* data = std::get_if<Bytes>(&*next)) {
        shared_->recycle(std::move(pending_));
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
    co_return count_read(count);
  }

  // Queues the bytes piece by piece and returns once the last one is queued; waits when the
  // stream's send window is used up, or for room in the session's queue. The mutex is held to
  // take window and to queue a piece, not while the piece's frames are built: the other streams,
  // the reader and the writer would wait for the copy.
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    bool writable_gone = false;
    while (!bytes.empty()) {
      std::optional<Error> failure;
      std::size_t accepted = 0;
      bool full = false;
      Bytes piece;
      std::size_t split = 0;
      shared_->update([&] {
        Session& session = shared_->session_;
        if (failure = write_failure_locked(); failure) {
          return;
        }
        if (session.outgoing_size() >= kMaxQueued) {
          full = true;
          shared_->room_waiters_.push_back(room_signal_.sender);
          return;
        }
        auto reserved =
            session.reserve_write(id_, std::min(bytes.size(), session.piece_data_limit()));
        if (!reserved) {
          failure = reserved.error();
          return;
        }
        accepted = *reserved;
        if (accepted > 0) {
          piece = session.take_spare();
          split = session.config().split_send_size;
          building_ = true;
        }
      });
      if (failure) {
        co_return std::unexpected(*failure);
      }
      if (full) {
        // Stale signals, of a wait that was aborted, only cost a second look.
        (void)co_await room_signal_.receiver.recv();
        continue;
      }
      if (accepted > 0) {
        encode_data(id_, bytes.first(accepted), split, piece);
        shared_->update([&] {
          building_ = false;
          // A reset or the end in the meantime drops the piece with the stream.
          if (failure = write_failure_locked(); failure) {
            return;
          }
          shared_->session_.queue_piece(std::move(piece));
          queued_through_ = shared_->queued_end_locked();
          if (close_pending_) {
            close_pending_ = false;
            close_locked();
          }
        });
        if (failure) {
          co_return std::unexpected(*failure);
        }
        bytes = bytes.subspan(accepted);
        continue;
      }
      if (writable_gone) {
        co_return std::unexpected(shared_->closed_error());
      }
      auto signal = co_await writable_.recv();
      writable_gone = !signal.has_value();
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    if (closed_ || reset_) {
      co_return Result<void>{};
    }
    std::optional<Error> failure;
    bool ended = false;
    shared_->update([&] {
      ended = shared_->ended_.has_value();
      if (!ended && !shared_->session_.has_stream(id_)) {
        failure = Error{ErrorKind::kReset, std::string(errors::kStreamReset)};
      } else if (!ended && building_) {
        close_pending_ = true;  // the write queues the end behind its piece
      } else if (!ended) {
        close_locked();
      }
    });
    if (failure) {
      co_return std::unexpected(*failure);
    }
    closed_ = true;
    co_return co_await queued_bytes_fate(ended);
  }

  // When the window takes all of `bytes`, they and the end are queued together, so that one
  // write of the writer carries both; otherwise the two steps.
  Awaitable<Result<void>> write_all_and_close(std::span<const std::uint8_t> bytes) override {
    bool queued = false;
    shared_->update([&] {
      if (bytes.empty() || shared_->ended_ || closed_ || reset_ ||
          !shared_->session_.has_stream(id_) || shared_->session_.send_window(id_) < bytes.size()) {
        return;
      }
      // Neither can fail: the stream exists, is not closed, and its window takes every byte.
      (void)shared_->session_.write(id_, bytes);
      (void)shared_->session_.close(id_);
      if (!shared_->session_.has_stream(id_)) {
        shared_->release_slot_locked(id_);
      }
      queued = true;
    });
    if (!queued) {
      co_return co_await MuxedStream::write_all_and_close(bytes);
    }
    closed_ = true;
    co_return Result<void>{};
  }

  Awaitable<Result<void>> reset() override {
    if (!reset_) {
      reset_ = true;
      reset_here();
    }
    co_return Result<void>{};
  }

 private:
  // The next value of the stream's channel. When it waits, what was read is reported first
  // (the remote may be waiting for the window that grants), and `buffer` becomes the stream's
  // room; the caller takes it back with take_room().
  Awaitable<std::optional<Inbound>> next_inbound(std::span<std::uint8_t> buffer) {
    if (auto queued = inbound_.try_recv()) {
      co_return queued;
    }
    std::optional<Inbound> queued;
    shared_->update([&] {
      report_read_locked();
      shared_->session_.recycle(std::move(pending_));  // read out: the reader may fill it again
      pending_.clear();
      pending_read_ = 0;
      // Looked at again under the mutex, which the reader holds while it sends to the channel:
      // the room is only filled while the channel holds nothing of the stream.
      queued = inbound_.try_recv();
      const auto slot = shared_->slots_.find(id_);
      if (!queued && !buffer.empty() && slot != shared_->slots_.end()) {
        room_ = ReadRoom{buffer};
        slot->second.room = &room_;
        room_set_ = true;
      }
    });
    if (queued) {
      co_return queued;
    }
    co_return co_await inbound_.recv();
  }

  // Takes the room back from the reader and answers how much it filled.
  std::size_t take_room() {
    if (!room_set_) {
      return 0;
    }
    std::lock_guard lock(shared_->changed_->mutex());
    if (const auto slot = shared_->slots_.find(id_);
        slot != shared_->slots_.end() && slot->second.room == &room_) {
      slot->second.room = nullptr;
    }
    room_set_ = false;
    return room_.filled;
  }

  // Counts `count` bytes as read, reporting them once a batch is full, and answers them.
  std::size_t count_read(std::size_t count) {
    unreported_ += count;
    if (unreported_ >= shared_->read_report_size_) {
      report_read();
    }
    return count;
  }

  // Tells the session what was read since the last report. Reads report in batches, each a
  // turn of the session's mutex less; the writer sends the window update this may grant, and
  // the read does not wait for it.
  void report_read() {
    if (unreported_ > 0) {
      shared_->update([&] { report_read_locked(); });
    }
  }
  // REQUIRES: mutex held.
  void report_read_locked() {
    if (unreported_ > 0) {
      shared_->session_.consume(id_, unreported_);
      unreported_ = 0;
    }
  }

  // REQUIRES: mutex held. Why a write cannot queue now, if it cannot.
  std::optional<Error> write_failure_locked() const {
    if (shared_->ended_) {
      return Error{ErrorKind::kClosed, shared_->ended_->text};
    }
    if (reset_ || !shared_->session_.has_stream(id_)) {
      return closed_ ? Error{ErrorKind::kClosed, std::string(errors::kWriteAfterClose)}
                     : Error{ErrorKind::kReset, std::string(errors::kStreamReset)};
    }
    return std::nullopt;
  }

  // REQUIRES: mutex held; the stream exists and its end is not yet queued.
  void close_locked() {
    (void)shared_->session_.close(id_);  // cannot fail: the stream exists, not yet closed
    if (!shared_->session_.has_stream(id_)) {
      shared_->release_slot_locked(id_);
    }
  }

  // What close() answers: once the connection has ended (`ended`), the bytes this stream queued
  // may not all leave; the writer, which goes on sending what was queued before the end, tells.
  Awaitable<Result<void>> queued_bytes_fate(bool ended) {
    if (!ended) {
      co_return Result<void>{};
    }
    co_return co_await shared_->sent_through(queued_through_, sent_signal_);
  }

  // Queues the reset, if the session still knows the stream, and forgets the stream's slot.
  void reset_here() {
    shared_->update([&] {
      if (!shared_->ended_) {
        (void)shared_->session_.reset(id_);
      }
      shared_->release_slot_locked(id_);
    });
  }

  std::shared_ptr<SharedSession> shared_;
  StreamId id_;
  runtime::Receiver<Inbound> inbound_;
  runtime::Receiver<std::monostate> writable_;
  Signal sent_signal_;
  Signal room_signal_;
  // The position, in everything the session ever queued, of this stream's last queued byte.
  std::uint64_t queued_through_ = 0;
  // Under the session's mutex: a write builds a piece outside it, and a close() meanwhile leaves
  // the end to the write, to follow the piece.
  bool building_ = false;
  bool close_pending_ = false;
  Bytes pending_;
  std::size_t pending_read_ = 0;
  ReadRoom room_;
  bool room_set_ = false;       // the reader may fill `room_`; only the stream's read changes it
  std::size_t unreported_ = 0;  // read, not yet reported to the session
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

void SharedSession::dispatch_locked(std::vector<StreamBox>& refused) {
  // Data for a stream nobody reads any more (no slot, or a send that hands the value back)
  // has its window granted back at once, so the remote is not stalled by it.
  const auto deliver = [this](StreamId id, Inbound value) {
    const auto slot = slots_.find(id);
    if (slot != slots_.end()) {
      if (slot->second.room != nullptr && std::holds_alternative<Bytes>(value)) {
        slot->second.room->refused = true;  // later data must follow these bytes
      }
      auto sent = slot->second.inbound.send(std::move(value));
      if (sent) {
        return;
      }
      value = std::move(sent.error().value);
    }
    if (auto* data = std::get_if<Bytes>(&value)) {
      session_.consume(id, data->size());
      session_.recycle(std::move(*data));
    }
  };
  // The session joins consecutive frames of one stream, so that each reaches its reader as one
  // piece: one hand-off to the reader's thread instead of one per frame.
  while (auto event = session_.next_event()) {
    if (auto* data = std::get_if<StreamData>(&*event)) {
      deliver(data->id, std::move(data->data));
      continue;
    }
    if (const auto* opened = std::get_if<StreamOpened>(&*event)) {
      if (!accepted_) {
        (void)session_.reset(opened->id);
        continue;
      }
      auto sent = accepted_->send(make_stream_locked(opened->id));
      if (!sent) {
        refused.push_back(std::move(sent.error().value));  // resets itself when destroyed
      }
    } else if (const auto* finished = std::get_if<StreamClosedByRemote>(&*event)) {
      deliver(finished->id, EndOfStream{});
      if (!session_.has_stream(finished->id)) {
        release_slot_locked(finished->id);
      }
    } else if (const auto* reset = std::get_if<StreamReset>(&*event)) {
      deliver(reset->id, StreamWasReset{});
      release_slot_locked(reset->id);
    } else if (const auto* writable = std::get_if<StreamWritable>(&*event)) {
      if (const auto slot = slots_.find(writable->id); slot != slots_.end()) {
        (void)slot->second.writable.send(std::monostate{});
      }
    } else if (const auto* gone = std::get_if<GoAwayReceived>(&*event)) {
      // The session refuses new streams itself; the code tells why the connection will end.
      remote_found_error_ = remote_found_error_ || gone->code == GoAwayCode::kProtocolError;
    }
    // The host does not ping through Yamux.
  }
}

Awaitable<void> read_loop(std::shared_ptr<SharedSession> shared) {
  Bytes buffer(kReadChunk);
  for (;;) {
    auto got = co_await shared->io_->read_some(buffer);
    std::vector<StreamBox> refused;
    const auto [ended, replies_pile_up] = shared->update([&] {
      if (!got || *got == 0) {
        shared->connection_lost_locked(
            got ? Error{ErrorKind::kClosed, std::string(errors::kConnectionEnded)} : got.error());
        return std::pair{true, false};
      }
      // Acknowledgements, ping answers, refusals and the go-away of a failed session.
      const std::size_t queued_before = shared->session_.outgoing_size();
      auto received = shared->session_.receive(std::span(buffer).first(*got), shared->take_);
      shared->unsent_replies_ += shared->session_.outgoing_size() - queued_before;
      shared->dispatch_locked(refused);
      if (!received) {
        shared->end_locked(received.error());
      }
      return std::pair{!received, shared->unsent_replies_ > kMaxUnsentReplies};
    });
    if (ended) {
      co_return;
    }
    if (replies_pile_up) {
      co_await shared->replies_changed_->wait_until(
          [&] { return shared->published_.replies_fit || shared->published_.writer_done; });
    }
  }
}

// Sends what the session queues, in order, until the session has ended and everything queued
// is sent or a write fails; then closes the connection.
Awaitable<void> write_loop(std::shared_ptr<SharedSession> shared) {
  // Also when the writer is aborted: writes waiting for their bytes then fail.
  struct Done {
    SharedSession& shared;
    ~Done() {
      shared.update([this] {
        shared.writer_done_ = true;
        shared.let_in_locked();
      });
    }
  } done{*shared};
  Bytes outgoing;
  for (;;) {
    co_await shared->changed_->wait_until(
        [&] { return shared->session_.outgoing_size() > 0 || shared->ended_; });
    shared->update([&] {
      shared->session_.take_outgoing_piece(outgoing);
      shared->taken_ += outgoing.size();
      shared->let_in_locked();
    });
    if (outgoing.empty()) {
      break;  // ended, and all was sent
    }
    auto written = co_await shared->io_->write_all(outgoing);
    shared->update([&] {
      if (written) {
        shared->sent_ = shared->taken_;
        shared->unsent_replies_ = 0;
      } else {
        shared->connection_lost_locked(written.error());
      }
    });
    if (!written) {
      break;
    }
  }
  (void)co_await shared->io_->close();
}

// Gives the writer a little time to finish, then stops it.
Awaitable<void> finish_writing(runtime::TaskHandle writer) {
  const auto outcome = co_await runtime::with_timeout(kCloseFlushLimit, writer.join());
  if (!outcome) {
    writer.abort();
    (void)co_await writer.join();
  }
}

class YamuxMuxer final : public Muxer {
 public:
  YamuxMuxer(std::shared_ptr<SharedSession> shared, runtime::Receiver<StreamBox> accepted)
      : shared_(std::move(shared)), accepted_(std::move(accepted)) {
    reader_ = runtime::spawn(shared_->executor_, read_loop(shared_));
    writer_ = runtime::spawn(shared_->executor_, write_loop(shared_));
  }

  ~YamuxMuxer() override {
    end();
    reader_.abort();
    writer_.abort();
  }

  Awaitable<Result<StreamBox>> open_stream() override {
    co_return shared_->update([&]() -> Result<StreamBox> {
      if (shared_->ended_) {
        return std::unexpected(Error{ErrorKind::kClosed, shared_->ended_->text});
      }
      auto id = shared_->session_.open_stream();
      if (!id) {
        return std::unexpected(id.error());
      }
      return shared_->make_stream_locked(*id);
    });
  }

  Awaitable<Result<StreamBox>> accept_stream() override {
    auto guard = co_await accept_lock_.lock();
    auto next = co_await accepted_.recv();
    if (!next) {
      co_return std::unexpected(shared_->end_cause());
    }
    co_return std::move(*next);
  }

  Awaitable<Result<void>> close() override {
    shared_->update([&] { shared_->session_.go_away(); });
    end();
    // On a task of its own, which runs on a strand as the time limit needs.
    const auto finishing = runtime::spawn(shared_->executor_, finish_writing(writer_));
    (void)co_await finishing.join();
    reader_.abort();
    co_return co_await shared_->io_->close();
  }

 private:
  void end() {
    shared_->update([&] {
      shared_->end_locked(Error{ErrorKind::kClosed, std::string(errors::kMuxerClosed)});
    });
  }

  std::shared_ptr<SharedSession> shared_;
  runtime::Receiver<StreamBox> accepted_;
  runtime::AsyncMutex<std::monostate> accept_lock_;
  runtime::TaskHandle reader_;
  runtime::TaskHandle writer_;
};

}  // namespace

Awaitable<Result<std::unique_ptr<Muxer>>> YamuxUpgrade::start(
    std::unique_ptr<SecureConnection> connection, p2p::Role role) {
  // The session's tasks run on the starter's executor: a host starts its sessions on its strand,
  // where the reader, the writer and the host take turns. On strands of their own beside it
  // each hand-off between them is one more queued turn, which measured slower on a loop of one
  // thread and no faster on the node's pool of four; their shared state is guarded by the
  // session's mutex either way.
  auto executor = co_await boost::asio::this_coro::executor;
  auto [accepted_tx, accepted_rx] = runtime::make_channel<StreamBox>();
  auto shared = std::make_shared<SharedSession>(
      std::move(connection), role == p2p::Role::kInitiator ? Role::kClient : Role::kServer, config_,
      executor, std::move(accepted_tx));
  co_return std::make_unique<YamuxMuxer>(std::move(shared), std::move(accepted_rx));
}

}  // namespace p2p::yamux
