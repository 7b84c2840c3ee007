#include "platform/p2p/yamux/shared_session.hpp"

#include <algorithm>

#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/yamux_stream.hpp"

namespace p2p::yamux {

SharedSession::SharedSession(std::unique_ptr<ByteStream> io, Role role, Config config,
                             boost::asio::any_io_executor executor,
                             runtime::Sender<StreamBox> accepted)
    : session_(role, config),
      read_report_size_(config.stream_receive_window / 4),
      accepted_(std::move(accepted)),
      io_(std::move(io)),
      executor_(std::move(executor)) {}

StreamBox SharedSession::make_stream_locked(StreamId id) {
  auto [inbound_tx, inbound_rx] = runtime::make_channel<Inbound>();
  auto [writable_tx, writable_rx] = runtime::make_channel<std::monostate>();
  slots_.insert_or_assign(id, StreamSlot{std::move(inbound_tx), std::move(writable_tx)});
  return make_yamux_stream(shared_from_this(), id, std::move(inbound_rx), std::move(writable_rx));
}

std::size_t SharedSession::place_locked(StreamId id, ByteView data) {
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
  std::copy_n(data.begin(), count, room.buffer.begin() + static_cast<std::ptrdiff_t>(room.filled));
  if (room.filled == 0) {
    (void)slot->second.inbound.send(DataPlaced{});  // the read owns the receiver, so it is there
  }
  room.filled += count;
  return count;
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

void SharedSession::end_locked(Error why) {
  if (!ended_) {
    ended_ = std::move(why);
  }
  slots_.clear();
  accepted_.reset();
  let_in_locked();
}

void SharedSession::connection_lost_locked(Error failure) {
  if (remote_found_error_) {
    end_locked(Error{ErrorKind::kProtocol, std::string(errors::kRemoteFoundProtocolError)});
  } else {
    end_locked(std::move(failure));
  }
}

void SharedSession::let_in_locked() {
  const std::size_t queued = session_.outgoing_size();
  const bool all = queued == 0 || ended_ || writer_done_;
  std::size_t room = queued < kMaxQueued ? kMaxQueued - queued : 0;
  while (!room_waiters_.empty() && (all || room > 0)) {
    (void)room_waiters_.front().send(std::monostate{});  // a stream gone since needs none
    room_waiters_.pop_front();
    room -= std::min(room, kOutgoingPiece);  // a write queues a piece at a time
  }
}

Error SharedSession::closed_error_locked() const {
  return Error{ErrorKind::kClosed, ended_ ? ended_->text : std::string(errors::kConnectionEnded)};
}

Error SharedSession::closed_error() {
  std::lock_guard lock(changed_->mutex());
  return closed_error_locked();
}

Error SharedSession::end_cause() {
  std::lock_guard lock(changed_->mutex());
  if (ended_ && ended_->kind == ErrorKind::kProtocol) {
    return *ended_;
  }
  return closed_error_locked();
}

void SharedSession::recycle(Bytes data) {
  if (data.capacity() > 0) {
    std::lock_guard lock(changed_->mutex());
    session_.recycle(std::move(data));
  }
}

void SharedSession::signal_sent_locked() {
  const auto end = writer_done_ ? sent_waiters_.end() : sent_waiters_.upper_bound(sent_);
  for (auto waiter = sent_waiters_.begin(); waiter != end; ++waiter) {
    (void)waiter->second.send(std::monostate{});  // a stream gone since needs no signal
  }
  sent_waiters_.erase(sent_waiters_.begin(), end);
}

Awaitable<Result<void>> SharedSession::sent_through(std::uint64_t mark, Signal& signal) {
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

}  // namespace p2p::yamux
