#pragma once
// One side of a Yamux session over an already secured connection, sans-IO: the caller feeds
// bytes read from the connection to receive(), takes the events that produces with
// next_event() (data of consecutive frames of one stream comes out as one StreamData), and sends
// whatever take_outgoing() returns after every call. Pings from the remote are answered and new
// inbound streams acknowledged without the caller's help.
//
// Flow control: write() accepts only as much as the stream's send window allows and says how
// much; a StreamWritable event tells when more fits. Received data counts against the
// stream's receive window until the caller reports it read with consume(), which grants the
// remote new window.
//
// The remote opens ids of its own parity in any order (concurrent opens may reach the wire out
// of order); an id is refused only while a stream of that id is open.
//
// A protocol violation by the remote ends the session: receive() fails, a GoAway with the
// protocol-error code is queued for sending, and every later call fails with kSessionFailed.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/p2p/yamux/config.hpp"
#include "platform/p2p/yamux/errors.hpp"
#include "platform/p2p/yamux/frame_header.hpp"

namespace p2p::yamux {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using StreamId = std::uint32_t;

// The most take_outgoing_piece() answers at once.
inline constexpr std::size_t kOutgoingPiece = 256 * 1024;

// The dialling side is the client and opens odd stream ids; the listening side even ones.
enum class Role { kClient, kServer };

struct StreamOpened {
  StreamId id;
  friend bool operator==(const StreamOpened&, const StreamOpened&) = default;
};
struct StreamData {
  StreamId id;
  Bytes data;
  friend bool operator==(const StreamData&, const StreamData&) = default;
};
// The remote will send nothing more on the stream; it may still read.
struct StreamClosedByRemote {
  StreamId id;
  friend bool operator==(const StreamClosedByRemote&, const StreamClosedByRemote&) = default;
};
// The stream is gone; its id is no longer valid.
struct StreamReset {
  StreamId id;
  friend bool operator==(const StreamReset&, const StreamReset&) = default;
};
// The stream's send window, exhausted by an earlier write, has room again.
struct StreamWritable {
  StreamId id;
  friend bool operator==(const StreamWritable&, const StreamWritable&) = default;
};
// The remote opens no more streams and accepts no new ones.
struct GoAwayReceived {
  GoAwayCode code;
  friend bool operator==(const GoAwayReceived&, const GoAwayReceived&) = default;
};
// The answer to one of our pings.
struct PongReceived {
  std::uint32_t opaque;
  friend bool operator==(const PongReceived&, const PongReceived&) = default;
};
using Event = std::variant<StreamOpened, StreamData, StreamClosedByRemote, StreamReset,
                           StreamWritable, GoAwayReceived, PongReceived>;

// Appends the Data frames of `data` on stream `id` to `piece`, each of at most `split` bytes of
// data: what Session::write() queues. Touches no session, so it needs no lock.
void encode_data(StreamId id, ByteView data, std::size_t split, Bytes& piece);

class Session {
 public:
  // REQUIRES: config.valid().
  explicit Session(Role role, Config config = {});

  // Feeds bytes read from the connection, in pieces of any size.
  std::expected<void, Error> receive(ByteView bytes);
  // Offered the data of each Data frame first, in order; answers how many of its first bytes it
  // takes (for a reader waiting with room, say). What it takes counts against the stream's
  // receive window as a StreamData would; only the rest comes out in StreamData events.
  using DataTaker = std::function<std::size_t(StreamId id, ByteView data)>;
  // receive() with the frames' data offered to `take` first, while the caller has taken every
  // StreamOpened: the stream a taker knows by an id is then the one the data is for, not an
  // earlier one of the same id. The taker keeps each stream's data in order: once it leaves
  // some of a stream's data to a StreamData, it takes none of that stream's data until the
  // caller has taken the StreamData.
  std::expected<void, Error> receive(ByteView bytes, const DataTaker& take);
  std::optional<Event> next_event();
  // Hands back the buffer of a StreamData whose bytes the caller has taken, so that later data
  // is received into memory the session already has instead of a fresh allocation per event.
  void recycle(Bytes data);
  // The bytes due to be sent, in order; empty when there are none.
  Bytes take_outgoing();
  // The same in pieces: the next piece of at most kOutgoingPiece bytes, into `into` (whose
  // buffer the session keeps for later pieces). A writer that sends piece by piece starts
  // sending the first while the rest is still being queued, and no queued byte is ever moved.
  void take_outgoing_piece(Bytes& into);
  // How many bytes take_outgoing() would answer now.
  std::size_t outgoing_size() const { return outgoing_size_; }

  // Opens a stream; the remote learns of it at once. Fails with kTooManyStreams, kGoneAway,
  // kStreamIdsExhausted or kSessionFailed.
  std::expected<StreamId, Error> open_stream();
  // Queues as much of `data` as the send window allows, in frames of at most split_send_size
  // bytes, and returns how many bytes that is (possibly 0). Fails with kNoSuchStream,
  // kWriteAfterClose or kSessionFailed.
  std::expected<std::size_t, Error> write(StreamId id, ByteView data);
  // write() in three steps, for a caller that frames large writes without holding the lock it
  // keeps the session behind: reserve_write() takes as much of `size` bytes as the send window
  // allows and says how much (possibly 0, with StreamWritable to follow), encode_data() frames
  // that much data into a piece, and queue_piece() queues the piece as it is. The caller queues
  // nothing else on the stream between the first and the last step, so that its frames (its
  // end, notably) go out in order. Fails as write() does.
  std::expected<std::size_t, Error> reserve_write(StreamId id, std::size_t size);
  // REQUIRES: piece.size() <= kOutgoingPiece. A failed session drops it.
  void queue_piece(Bytes piece);
  // An emptied piece, kept for reuse (or a new one), to encode into.
  Bytes take_spare();
  // The most data whose frames fill at most one piece.
  std::size_t piece_data_limit() const;
  // Half-closes the stream: we send nothing more, the remote may. Fails as write() does.
  std::expected<void, Error> close(StreamId id);
  // Ends the stream at once in both directions. Fails with kNoSuchStream or kSessionFailed.
  std::expected<void, Error> reset(StreamId id);
  // The caller has read `bytes` more of the stream's data; grants window back to the remote
  // once half the window is used up. Unknown streams are ignored (they may have just closed).
  void consume(StreamId id, std::size_t bytes);
  // Sends a ping and returns its opaque value, which the PongReceived event carries back.
  std::uint32_t ping();
  // Tells the remote we open and accept no more streams; existing streams go on.
  void go_away(GoAwayCode code = GoAwayCode::kNormal);

  // True while the stream exists: opened, and neither reset nor closed in both directions.
  bool has_stream(StreamId id) const { return streams_.contains(id); }
  // Bytes write() would accept on the stream now; 0 for an unknown stream.
  std::uint32_t send_window(StreamId id) const;
  const Config& config() const { return config_; }
  std::size_t stream_count() const { return streams_.size(); }

 private:
  struct Stream {
    std::uint32_t send_window = kInitialStreamWindow;
    std::uint32_t receive_window = kInitialStreamWindow;  // what the remote may still send
    std::uint64_t unconsumed = 0;  // delivered to the caller, not yet reported read
    bool local_closed = false;
    bool remote_closed = false;
    bool write_blocked = false;
  };

  std::expected<void, Error> fail(std::string_view text);
  std::expected<void, Error> check_usable() const;
  // The header of the frame at the front of `input` (at least a header long); fails the session
  // on a malformed one or a Data frame longer than any window.
  std::expected<FrameHeader, Error> header_at(ByteView input);
  // Processes the whole frames at the front of `input`; answers the bytes they took.
  std::expected<std::size_t, Error> process_whole_frames(ByteView input);
  std::expected<void, Error> process_stream_frame(const FrameHeader& header, ByteView body);
  std::expected<void, Error> process_frame(const FrameHeader& header, ByteView body);
  void accept_inbound(StreamId id);
  bool is_local_id(StreamId id) const;
  bool was_ever_opened(StreamId id) const;
  void send_frame(const FrameHeader& header, ByteView body = {});
  void queue_outgoing(ByteView bytes);
  void keep_spare(Bytes piece);
  // Queues received data; consecutive frames of one stream join into one StreamData.
  void deliver_data(StreamId id, ByteView body);
  void forget_if_done(StreamId id);

  Role role_;
  Config config_;
  std::map<StreamId, Stream> streams_;
  std::uint64_t next_local_id_;     // wider than an id, so running out shows
  StreamId highest_remote_id_ = 0;  // frames on unknown ids up to it are late, not forged
  std::uint32_t next_ping_ = 0;
  bool local_going_away_ = false;
  bool remote_going_away_ = false;
  std::optional<Error> failure_;
  Bytes input_;  // the start of a frame cut off by the end of the last piece received
  std::size_t input_ahead_ = 0;  // bytes of input behind the frame being processed
  // The queue of bytes to send, in pieces of at most kOutgoingPiece bytes, each filled before
  // the next begins; emptied pieces are kept (up to kKeptPieces) for the next ones.
  std::deque<Bytes> outgoing_;
  std::size_t outgoing_size_ = 0;
  std::size_t queued_ahead_ = 0;  // bytes the write being queued has yet to queue
  std::vector<Bytes> spare_pieces_;
  // Buffers handed back through recycle(), for deliver_data to fill.
  std::vector<Bytes> spare_data_;
  const DataTaker* take_ = nullptr;  // during receive(bytes, take)
  std::size_t queued_opens_ = 0;     // StreamOpened events not yet taken
  std::deque<Event> events_;
};

}  // namespace p2p::yamux
