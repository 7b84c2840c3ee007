/*
 * Links two byte streams inside one process through a pair of channels, one for each direction. A
 * write copies its bytes into one chunk and sends it; a read takes chunks in order and keeps what
 * did not fit for the next read. Closing destroys the sender, and the other end's receive then
 * yields no chunk, which its read reports as 0.
 */
#include "platform/p2p/core/testing/memory_connection.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/runtime/channel.hpp"

namespace p2p {
namespace {

using Chunk = std::vector<std::uint8_t>;

class MemoryConnection final : public RawConnection {
 public:
  MemoryConnection(runtime::Sender<Chunk> outgoing, runtime::Receiver<Chunk> incoming,
                   Multiaddr local, Multiaddr remote)
      : outgoing_(std::move(outgoing)),
        incoming_(std::move(incoming)),
        local_(std::move(local)),
        remote_(std::move(remote)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    if (pending_.empty()) {
      auto chunk = co_await incoming_.recv();
      if (!chunk) {
        co_return std::size_t{0};
      }
      pending_ = std::move(*chunk);
      offset_ = 0;
    }
    // One call never joins two chunks. A 10-byte chunk read through a 4-byte buffer comes out as
    // 4, 4 and 2 bytes, with offset_ going 4, 8, 10.
    const std::size_t count = std::min(buffer.size(), pending_.size() - offset_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    // An empty pending_ is what makes the next read receive again; offset_ is reset there.
    if (offset_ == pending_.size()) {
      pending_.clear();
    }
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    if (!outgoing_ || !outgoing_->send(Chunk(bytes.begin(), bytes.end()))) {
      co_return fail(ErrorKind::kClosed, kConnectionClosed);
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    // Only the sending half goes, so this side can still read what the other writes.
    outgoing_.reset();
    co_return Result<void>{};
  }

  const Multiaddr& local_address() const override { return local_; }
  const Multiaddr& remote_address() const override { return remote_; }

 private:
  std::optional<runtime::Sender<Chunk>> outgoing_;
  runtime::Receiver<Chunk> incoming_;
  Chunk pending_;
  std::size_t offset_ = 0;
  Multiaddr local_;
  Multiaddr remote_;
};

Multiaddr memory_address(std::uint16_t port) {
  return *Multiaddr::from_text("/ip4/127.0.0.1/tcp/" + std::to_string(port));
}

}  // namespace

std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>>
make_memory_connection_pair() {
  // Each side gets the sender of one channel and the receiver of the other, with the two addresses
  // mirrored.
  auto [a_to_b, b_from_a] = runtime::make_channel<Chunk>();
  auto [b_to_a, a_from_b] = runtime::make_channel<Chunk>();
  return {std::make_unique<MemoryConnection>(std::move(a_to_b), std::move(a_from_b),
                                             memory_address(1), memory_address(2)),
          std::make_unique<MemoryConnection>(std::move(b_to_a), std::move(b_from_a),
                                             memory_address(2), memory_address(1))};
}

}  // namespace p2p
