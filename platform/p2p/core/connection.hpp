#pragma once
// Byte streams of the stack. A ByteStream is what every layer reads and writes: a raw transport
// connection, the secured channel over it, and each multiplexed stream.
//
// Concurrency: at most one read_some and one write_all may be outstanding at a time (one reader
// coroutine and one writer coroutine); close may be called while either is outstanding. All
// operations run on the executor of the awaiting coroutine.
//
// Lifetime: a layer that wraps a ByteStream owns it (std::unique_ptr) and closes it when it ends.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/p2p/error.hpp"
#include "platform/p2p/multiaddr/multiaddr.hpp"

namespace p2p {

template <class T>
using Awaitable = boost::asio::awaitable<T>;

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Waits until at least one byte is available and copies up to buffer.size() bytes. Answers 0
  // when the remote side has ended its writing half (end of stream); kReset, kIo, kClosed (this
  // side closed) otherwise. REQUIRES: !buffer.empty().
  virtual Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) = 0;
  // Writes every byte, or fails (kClosed after close, kReset, kIo).
  virtual Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) = 0;
  // Ends this side's writing half; the remote then reads end of stream. For a whole connection
  // it ends both directions. Closing twice is no failure.
  virtual Awaitable<Result<void>> close() = 0;
};

// The failure text of a read or write on a connection either side has closed.
inline constexpr std::string_view kConnectionClosed = "connection closed";
inline constexpr std::string_view kUnexpectedEndOfStream = "unexpected end of stream";

// Fills `buffer` completely; kClosed (kUnexpectedEndOfStream) when the stream ends first.
inline Awaitable<Result<void>> read_exact(ByteStream& stream, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = co_await stream.read_some(buffer);
    if (!got) {
      co_return std::unexpected(got.error());
    }
    if (*got == 0) {
      co_return fail(ErrorKind::kClosed, kUnexpectedEndOfStream);
    }
    buffer = buffer.subspan(*got);
  }
  co_return Result<void>{};
}

// A connection a Transport made: a byte stream with its two addresses.
class RawConnection : public ByteStream {
 public:
  virtual const Multiaddr& local_address() const = 0;
  virtual const Multiaddr& remote_address() const = 0;
};

}  // namespace p2p
