#include "platform/p2p/yamux/yamux_stream.hpp"

#include <algorithm>

#include "platform/p2p/yamux/errors.hpp"

// Every co_await below stands in a statement of its own: g++ 12 mishandles one inside a
// conditional expression.

namespace p2p::yamux {
namespace {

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

}  // namespace

StreamBox make_yamux_stream(std::shared_ptr<SharedSession> shared, StreamId id,
                            runtime::Receiver<Inbound> inbound,
                            runtime::Receiver<std::monostate> writable) {
  return std::make_unique<YamuxStream>(std::move(shared), id, std::move(inbound),
                                       std::move(writable));
}

}  // namespace p2p::yamux
