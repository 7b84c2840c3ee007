#pragma once
// The state a Yamux muxer, its streams, the session's reader and its writer share: the sans-IO
// Session, each stream's slot for what the reader delivers, the waiters of the writer's progress,
// and the connection the tasks read and write.
//
// Thread safety: the mutex of `changed_` guards everything but `io_`; it is never held across a
// co_await, nor while a stream is destroyed (a stream's destructor takes it). Channels may be used
// while it is held: the runtime resumes a waiter through the waiter's executor, never on the
// notifying thread. Members and functions named `..._locked` REQUIRE that mutex held.
// Lifetime: shared by the muxer, every stream and both tasks; the last of them frees it.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/p2p/core/muxer.hpp"
#include "platform/p2p/yamux/config.hpp"
#include "platform/p2p/yamux/session.hpp"
#include "platform/runtime/async_condition.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::yamux {

// What the session's queue holds before a stream's write waits for room: the writer always has
// the next pieces at hand, and the pieces it has sent are reused (the session keeps as many),
// so a busy connection queues into memory it already has. Only the streams' data waits for it;
// what the reader queues (acknowledgements, window updates) never does.
inline constexpr std::size_t kMaxQueued = 4 * kOutgoingPiece;
// Frames that the remote's own frames call for (acknowledgements, ping answers, refusals) and
// that may pile up while the writer sends nothing; beyond it the reader waits for the writer,
// so a remote that sends without ever reading cannot grow our queue without bound. Flow
// control bounds everything else that is queued.
inline constexpr std::size_t kMaxUnsentReplies = 64 * 1024;

struct EndOfStream {};
struct StreamWasReset {};
// The reader has begun to fill the waiting read's room.
struct DataPlaced {};
// What the reader hands a stream, in order.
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

// A stream's place in the session: where the reader sends its data and events.
struct StreamSlot {
  runtime::Sender<Inbound> inbound;
  runtime::Sender<std::monostate> writable;
  ReadRoom* room = nullptr;  // the stream's waiting read, if it has one
};

class SharedSession : public std::enable_shared_from_this<SharedSession> {
 public:
  SharedSession(std::unique_ptr<ByteStream> io, Role role, Config config,
                boost::asio::any_io_executor executor, runtime::Sender<StreamBox> accepted);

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
  std::map<StreamId, StreamSlot> slots_;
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
  WaitedOn waited_on_locked() const {
    return {session_.outgoing_size() > 0 || ended_.has_value(), sent_, writer_done_,
            unsent_replies_ <= kMaxUnsentReplies};
  }
  // The position, in everything ever queued, of the last byte queued now.
  std::uint64_t queued_end_locked() const { return taken_ + session_.outgoing_size(); }
  // A stream for `id` with a slot of its own.
  StreamBox make_stream_locked(StreamId id);
  // Copies what fits of `data` into the stream's waiting read, if it has one, and answers how
  // much that is; the first bytes wake the read.
  std::size_t place_locked(StreamId id, ByteView data);
  // Turns the session's events into channel operations; streams the acceptor is no longer there
  // for land in `refused`, to be destroyed after the mutex is released.
  void dispatch_locked(std::vector<StreamBox>& refused);
  void release_slot_locked(StreamId id) { slots_.erase(id); }
  // Every waiting stream and acceptor then sees the end; the writer sends what is queued and
  // closes the connection.
  void end_locked(Error why);
  // Ends the session for a connection that broke or closed under the reader or the writer
  // (`failure`). After the remote's go-away for a protocol error, that go-away is the cause,
  // whichever of the two saw the connection go first.
  void connection_lost_locked(Error failure);
  // The writer calls it as it takes a piece: lets in as many waiting writes as pieces fit the
  // room; all of them once the queue is empty (a write let in earlier may have been aborted, and
  // nothing else would wake the rest) or the connection has ended.
  void let_in_locked();
  Error closed_error_locked() const;
  // What a stream's operation answers once the connection has ended: kClosed, with the cause.
  Error closed_error();
  // What accept answers once the connection has ended: a protocol violation, found by either
  // side, as such; any other end as kClosed.
  Error end_cause();
  // Hands a stream's read-out buffer back to the session, to receive later data into.
  void recycle(Bytes data);
  // Wakes the writes the writer has sent through, or all once it stopped.
  void signal_sent_locked();
  // Waits until the writer has sent everything up to `mark` (see queued_end_locked); `signal`
  // is the waiting stream's own channel, whose stale signals (of a wait that was aborted) only
  // cost a second look.
  Awaitable<Result<void>> sent_through(std::uint64_t mark, Signal& signal);
};

}  // namespace p2p::yamux
