#include "platform/p2p/yamux/session.hpp"

#include <algorithm>
#include <utility>

namespace p2p::yamux {

Session::Session(Role role, Config config)
    : role_(role), config_(config), next_local_id_(role == Role::kClient ? 1 : 2) {}

bool Session::is_local_id(StreamId id) const {
  return (id % 2 == 1) == (role_ == Role::kClient);
}

bool Session::was_ever_opened(StreamId id) const {
  return is_local_id(id) ? id < next_local_id_ : id <= highest_remote_id_;
}

namespace {
// Emptied pieces kept for reuse: a busy connection then queues into memory it already has, as
// long as its writer keeps the queue to a few pieces.
constexpr std::size_t kKeptPieces = 4;
// Received-data buffers kept for reuse: as many as the streams of a busy connection hold at
// once, each no larger than a few reads' worth, so that what is kept stays small.
constexpr std::size_t kKeptDataBuffers = 32;
constexpr std::size_t kKeptDataCapacity = 256 * 1024;

// Calls emit(header, body) for each Data frame of `data` on stream `id`, in order, each of at
// most `split` bytes of data.
template <class Emit>
void for_each_data_frame(StreamId id, ByteView data, std::size_t split, Emit emit) {
  for (std::size_t at = 0; at < data.size(); at += split) {
    const std::size_t chunk = std::min(split, data.size() - at);
    emit(FrameHeader{FrameType::kData, 0, id, static_cast<std::uint32_t>(chunk)},
         data.subspan(at, chunk));
  }
}

// The bytes that follow a frame's header: a Data frame's payload; the other frames have none.
std::size_t body_length(const FrameHeader& header) {
  return header.type == FrameType::kData ? header.length : 0;
}

// The bytes the Data frames of `size` bytes of data take, headers included.
std::size_t data_frames_size(std::size_t size, std::size_t split) {
  return size + (size + split - 1) / split * kHeaderLength;
}
}  // namespace

void Session::send_frame(const FrameHeader& header, ByteView body) {
  const auto bytes = encode_header(header);
  queue_outgoing(bytes);
  queue_outgoing(body);
}

void Session::queue_outgoing(ByteView bytes) {
  outgoing_size_ += bytes.size();
  while (!bytes.empty()) {
    if (outgoing_.empty() || outgoing_.back().size() == kOutgoingPiece) {
      outgoing_.push_back(take_spare());
    }
    Bytes& last = outgoing_.back();
    const std::size_t count = std::min(bytes.size(), kOutgoingPiece - last.size());
    if (last.size() + count > last.capacity()) {
      // Room for the rest of a large write at once, so that its pieces are never regrown;
      // doubling for small frames; never past one piece.
      const std::size_t wanted =
          std::max({last.size() + count, 2 * last.capacity(), last.size() + queued_ahead_});
      last.reserve(std::min(kOutgoingPiece, wanted));
    }
    last.insert(last.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    bytes = bytes.subspan(count);
    queued_ahead_ -= std::min(queued_ahead_, count);
  }
}

void Session::keep_spare(Bytes piece) {
  if (piece.capacity() > 0 && spare_pieces_.size() < kKeptPieces) {
    piece.clear();
    spare_pieces_.push_back(std::move(piece));
  }
}

std::expected<void, Error> Session::fail(std::string_view text) {
  failure_ = Error{ErrorKind::kProtocol, std::string(text)};
  send_frame({FrameType::kGoAway, 0, 0, static_cast<std::uint32_t>(GoAwayCode::kProtocolError)});
  return std::unexpected(*failure_);
}

std::expected<void, Error> Session::check_usable() const {
  if (failure_) {
    return p2p::fail(ErrorKind::kClosed, errors::kSessionFailed);
  }
  return {};
}

void Session::forget_if_done(StreamId id) {
  const auto it = streams_.find(id);
  if (it != streams_.end() && it->second.local_closed && it->second.remote_closed) {
    streams_.erase(it);
  }
}

std::expected<void, Error> Session::receive(ByteView bytes, const DataTaker& take) {
  take_ = &take;
  auto received = receive(bytes);
  take_ = nullptr;
  return received;
}

std::expected<FrameHeader, Error> Session::header_at(ByteView input) {
  auto header =
      decode_header(std::span<const std::uint8_t, kHeaderLength>(input.data(), kHeaderLength));
  if (!header) {
    return std::unexpected(fail(header.error().text).error());
  }
  // No stream ever has more window than this, so a longer Data frame is refused before its
  // payload is waited for.
  if (header->type == FrameType::kData && header->length > config_.stream_receive_window) {
    return std::unexpected(fail(errors::kWindowExceeded).error());
  }
  return header;
}

std::expected<void, Error> Session::receive(ByteView bytes) {
  auto usable = check_usable();
  if (!usable) {
    return usable;
  }
  // Whole frames are read where they lie in `bytes`; only a frame cut off by the end of a
  // piece is copied, and completed from the front of the next.
  ByteView input = bytes;
  if (!input_.empty()) {
    const auto fill_to = [&](std::size_t size) {
      const std::size_t count = std::min(size - input_.size(), input.size());
      input_.insert(input_.end(), input.begin(),
                    input.begin() + static_cast<std::ptrdiff_t>(count));
      input = input.subspan(count);
      return input_.size() == size;
    };
    if (!fill_to(std::max(kHeaderLength, input_.size()))) {
      return {};
    }
    const auto header = header_at(input_);
    if (!header) {
      return std::unexpected(header.error());
    }
    if (!fill_to(kHeaderLength + body_length(*header))) {
      return {};
    }
    const auto completed = process_whole_frames(input_);
    input_.clear();
    if (!completed) {
      return std::unexpected(completed.error());
    }
  }
  const auto used = process_whole_frames(input);
  if (!used) {
    return std::unexpected(used.error());
  }
  input_.assign(input.begin() + static_cast<std::ptrdiff_t>(*used), input.end());
  return {};
}

std::expected<std::size_t, Error> Session::process_whole_frames(ByteView input) {
  std::size_t used = 0;
  while (input.size() - used >= kHeaderLength) {
    const auto header = header_at(input.subspan(used));
    if (!header) {
      return std::unexpected(header.error());
    }
    const std::size_t body_size = body_length(*header);
    if (input.size() - used < kHeaderLength + body_size) {
      break;
    }
    const ByteView body(input.data() + used + kHeaderLength, body_size);
    used += kHeaderLength + body_size;
    input_ahead_ = input.size() - used;
    if (auto processed = process_frame(*header, body); !processed) {
      return std::unexpected(processed.error());
    }
  }
  return used;
}

std::expected<void, Error> Session::process_frame(const FrameHeader& header, ByteView body) {
  switch (header.type) {
    case FrameType::kPing:
      if (header.has(flags::kSyn)) {
        send_frame({FrameType::kPing, flags::kAck, 0, header.length});
      } else if (header.has(flags::kAck)) {
        events_.emplace_back(PongReceived{header.length});
      }
      return {};
    case FrameType::kGoAway:
      remote_going_away_ = true;
      events_.emplace_back(GoAwayReceived{static_cast<GoAwayCode>(header.length)});
      return {};
    case FrameType::kData:
    case FrameType::kWindowUpdate:
      return process_stream_frame(header, body);
  }
  return {};
}

void Session::accept_inbound(StreamId id) {
  Stream& stream = streams_[id];
  stream.receive_window = config_.stream_receive_window;
  send_frame({FrameType::kWindowUpdate, flags::kAck, id,
              config_.stream_receive_window - kInitialStreamWindow});
  events_.emplace_back(StreamOpened{id});
  ++queued_opens_;
}

std::expected<void, Error> Session::process_stream_frame(const FrameHeader& header, ByteView body) {
  const StreamId id = header.stream_id;
  if (id == 0) {
    return fail(errors::kSessionStreamId);
  }
  if (header.has(flags::kSyn)) {
    if (is_local_id(id)) {
      return fail(errors::kWrongParity);
    }
    // Stacks that reserve an id before they write its first frame put concurrent opens on
    // the wire out of order, so any id not open now is a new stream, even one used before.
    if (streams_.contains(id)) {
      return fail(errors::kDuplicateStream);
    }
    highest_remote_id_ = std::max(highest_remote_id_, id);
    if (local_going_away_ || streams_.size() >= config_.max_streams) {
      send_frame({FrameType::kWindowUpdate, flags::kRst, id, 0});
      return {};
    }
    accept_inbound(id);
  }
  const auto it = streams_.find(id);
  if (it == streams_.end()) {
    // A frame may still be on its way after we reset or finished a stream; only an id that
    // was never opened is the remote's fault.
    return was_ever_opened(id) ? std::expected<void, Error>{} : fail(errors::kUnknownStream);
  }
  Stream& stream = it->second;
  // A reset's length is no window: stacks that give a reset an error code carry the code there,
  // and the reset ends its stream only.
  if (header.type == FrameType::kWindowUpdate && !header.has(flags::kRst)) {
    if (std::uint64_t{stream.send_window} + header.length > UINT32_MAX) {
      return fail(errors::kWindowOverflow);
    }
    stream.send_window += header.length;
    if (header.length > 0 && stream.write_blocked) {
      stream.write_blocked = false;
      events_.emplace_back(StreamWritable{id});
    }
  } else if (!body.empty()) {
    if (stream.remote_closed) {
      return fail(errors::kDataAfterClose);
    }
    if (body.size() > stream.receive_window) {
      return fail(errors::kWindowExceeded);
    }
    stream.receive_window -= static_cast<std::uint32_t>(body.size());
    stream.unconsumed += body.size();
    deliver_data(id, body);
  }
  if (header.has(flags::kRst)) {
    streams_.erase(it);
    events_.emplace_back(StreamReset{id});
    return {};
  }
  if (header.has(flags::kFin) && !stream.remote_closed) {
    stream.remote_closed = true;
    events_.emplace_back(StreamClosedByRemote{id});
    forget_if_done(id);
  }
  return {};
}

void Session::deliver_data(StreamId id, ByteView body) {
  if (take_ != nullptr && *take_ && queued_opens_ == 0) {
    body = body.subspan((*take_)(id, body));
    if (body.empty()) {
      return;
    }
  }
  if (!events_.empty()) {
    if (auto* last = std::get_if<StreamData>(&events_.back()); last != nullptr && last->id == id) {
      last->data.insert(last->data.end(), body.begin(), body.end());
      return;
    }
  }
  Bytes data;
  if (!spare_data_.empty()) {
    data = std::move(spare_data_.back());
    spare_data_.pop_back();
  }
  // Room for the frames of the stream that may follow in this piece of input, so that joining
  // them copies each byte once.
  data.reserve(body.size() + input_ahead_);
  data.assign(body.begin(), body.end());
  events_.emplace_back(StreamData{id, std::move(data)});
}

void Session::recycle(Bytes data) {
  if (data.capacity() > 0 && data.capacity() <= kKeptDataCapacity &&
      spare_data_.size() < kKeptDataBuffers) {
    data.clear();
    spare_data_.push_back(std::move(data));
  }
}

std::optional<Event> Session::next_event() {
  if (events_.empty()) {
    return std::nullopt;
  }
  Event event = std::move(events_.front());
  events_.pop_front();
  if (std::holds_alternative<StreamOpened>(event)) {
    --queued_opens_;
  }
  return event;
}

Bytes Session::take_outgoing() {
  Bytes all;
  if (outgoing_.size() == 1) {
    all = std::move(outgoing_.front());
  } else {
    all.reserve(outgoing_size_);
    for (Bytes& piece : outgoing_) {
      all.insert(all.end(), piece.begin(), piece.end());
      keep_spare(std::move(piece));
    }
  }
  outgoing_.clear();
  outgoing_size_ = 0;
  return all;
}

void Session::take_outgoing_piece(Bytes& into) {
  keep_spare(std::move(into));
  into.clear();
  if (outgoing_.empty()) {
    return;
  }
  into = std::move(outgoing_.front());
  outgoing_.pop_front();
  outgoing_size_ -= into.size();
}

std::expected<StreamId, Error> Session::open_stream() {
  auto usable = check_usable();
  if (!usable) {
    return std::unexpected(usable.error());
  }
  if (local_going_away_ || remote_going_away_) {
    return p2p::fail(ErrorKind::kRefused, errors::kGoneAway);
  }
  if (streams_.size() >= config_.max_streams) {
    return p2p::fail(ErrorKind::kRefused, errors::kTooManyStreams);
  }
  if (next_local_id_ > UINT32_MAX) {
    return p2p::fail(ErrorKind::kRefused, errors::kStreamIdsExhausted);
  }
  const auto id = static_cast<StreamId>(next_local_id_);
  next_local_id_ += 2;
  streams_[id].receive_window = config_.stream_receive_window;
  send_frame({FrameType::kWindowUpdate, flags::kSyn, id,
              config_.stream_receive_window - kInitialStreamWindow});
  return id;
}

std::expected<std::size_t, Error> Session::reserve_write(StreamId id, std::size_t size) {
  auto usable = check_usable();
  if (!usable) {
    return std::unexpected(usable.error());
  }
  const auto it = streams_.find(id);
  if (it == streams_.end()) {
    return p2p::fail(ErrorKind::kInvalidInput, errors::kNoSuchStream);
  }
  Stream& stream = it->second;
  if (stream.local_closed) {
    return p2p::fail(ErrorKind::kClosed, errors::kWriteAfterClose);
  }
  const std::size_t accepted = std::min<std::size_t>(size, stream.send_window);
  stream.send_window -= static_cast<std::uint32_t>(accepted);
  stream.write_blocked = accepted < size;
  return accepted;
}

std::expected<std::size_t, Error> Session::write(StreamId id, ByteView data) {
  auto accepted = reserve_write(id, data.size());
  if (!accepted) {
    return accepted;
  }
  queued_ahead_ = data_frames_size(*accepted, config_.split_send_size);
  for_each_data_frame(
      id, data.first(*accepted), config_.split_send_size,
      [this](const FrameHeader& header, ByteView body) { send_frame(header, body); });
  return accepted;
}

void encode_data(StreamId id, ByteView data, std::size_t split, Bytes& piece) {
  piece.reserve(piece.size() + data_frames_size(data.size(), split));
  for_each_data_frame(id, data, split, [&piece](const FrameHeader& header, ByteView body) {
    const auto encoded = encode_header(header);
    piece.insert(piece.end(), encoded.begin(), encoded.end());
    piece.insert(piece.end(), body.begin(), body.end());
  });
}

void Session::queue_piece(Bytes piece) {
  if (failure_ || piece.empty()) {
    keep_spare(std::move(piece));
    return;
  }
  outgoing_size_ += piece.size();
  outgoing_.push_back(std::move(piece));
}

Bytes Session::take_spare() {
  if (spare_pieces_.empty()) {
    return {};
  }
  Bytes piece = std::move(spare_pieces_.back());
  spare_pieces_.pop_back();
  return piece;
}

std::size_t Session::piece_data_limit() const {
  const std::size_t frame = config_.split_send_size + kHeaderLength;
  if (frame > kOutgoingPiece) {
    return kOutgoingPiece - kHeaderLength;  // one frame, shorter than the split
  }
  return kOutgoingPiece / frame * config_.split_send_size;
}

std::expected<void, Error> Session::close(StreamId id) {
  auto usable = check_usable();
  if (!usable) {
    return usable;
  }
  const auto it = streams_.find(id);
  if (it == streams_.end()) {
    return p2p::fail(ErrorKind::kInvalidInput, errors::kNoSuchStream);
  }
  if (it->second.local_closed) {
    return p2p::fail(ErrorKind::kClosed, errors::kWriteAfterClose);
  }
  it->second.local_closed = true;
  send_frame({FrameType::kData, flags::kFin, id, 0});
  forget_if_done(id);
  return {};
}

std::expected<void, Error> Session::reset(StreamId id) {
  auto usable = check_usable();
  if (!usable) {
    return usable;
  }
  if (streams_.erase(id) == 0) {
    return p2p::fail(ErrorKind::kInvalidInput, errors::kNoSuchStream);
  }
  send_frame({FrameType::kWindowUpdate, flags::kRst, id, 0});
  return {};
}

void Session::consume(StreamId id, std::size_t bytes) {
  const auto it = streams_.find(id);
  if (failure_ || it == streams_.end()) {
    return;
  }
  Stream& stream = it->second;
  stream.unconsumed -= std::min<std::uint64_t>(bytes, stream.unconsumed);
  if (stream.remote_closed) {
    return;  // nothing more will come, so no window is worth granting
  }
  // Read but not yet granted back: the window minus what the remote may still send minus what
  // the caller still holds.
  const std::uint64_t owed =
      config_.stream_receive_window - stream.receive_window - stream.unconsumed;
  if (owed >= config_.stream_receive_window / 2) {
    stream.receive_window += static_cast<std::uint32_t>(owed);
    send_frame({FrameType::kWindowUpdate, 0, id, static_cast<std::uint32_t>(owed)});
  }
}

std::uint32_t Session::ping() {
  const std::uint32_t opaque = next_ping_++;
  send_frame({FrameType::kPing, flags::kSyn, 0, opaque});
  return opaque;
}

void Session::go_away(GoAwayCode code) {
  // A failed session has already sent its go-away.
  if (!local_going_away_ && !failure_) {
    local_going_away_ = true;
    send_frame({FrameType::kGoAway, 0, 0, static_cast<std::uint32_t>(code)});
  }
}

std::uint32_t Session::send_window(StreamId id) const {
  const auto it = streams_.find(id);
  return it == streams_.end() ? 0 : it->second.send_window;
}

}  // namespace p2p::yamux
