#pragma once
// The limits of one Yamux session. The defaults are the ones the node runs with: 512 streams,
// a 1 GiB receive budget for the whole connection, 1 MiB receive window per stream (granted
// by a window update as the stream opens, so that a transfer is not held to the initial
// 256 KiB per round trip) and outgoing data split into frames of at most 16 KiB.

#include <cstddef>
#include <cstdint>

namespace p2p::yamux {

// The window every stream starts with on both sides, before any update.
constexpr std::uint32_t kInitialStreamWindow = 256 * 1024;

struct Config {
  std::size_t max_streams = 512;
  // Bounds everything the remote may send ahead of the application's reading, over all
  // streams together.
  std::uint64_t max_connection_receive_window = std::uint64_t{1} << 30;
  // Receive window granted on each stream; a value above kInitialStreamWindow is granted by a
  // window update when the stream opens.
  std::uint32_t stream_receive_window = 1024 * 1024;
  std::uint32_t split_send_size = 16 * 1024;

  // True when the limits fit together: every stream's full window within the connection's
  // budget, a window of at least the initial size, and a non-zero split size.
  bool valid() const {
    return stream_receive_window >= kInitialStreamWindow && split_send_size > 0 &&
           max_streams * std::uint64_t{stream_receive_window} <= max_connection_receive_window;
  }
};

}  // namespace p2p::yamux
