/*
 * Each write becomes one chunk in a channel, and the other end's read_some hands that chunk out in
 * pieces no larger than the caller's buffer. memory_pipe crosses two channels, so each end holds
 * the sender of one and the receiver of the other. close drops just the sender, so the closed end
 * can still read what its peer sends.
 */
#pragma once
// Two raw connections joined in memory, for tests of the layers above a transport: what one
// writes the other reads, and closing one ends the other's reading. Writes never wait.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/p2p/transport/connection.hpp"
#include "platform/runtime/channel.hpp"

namespace p2p::testing {

class MemoryConnection final : public RawConnection {
 public:
  MemoryConnection(runtime::Sender<Bytes> out, runtime::Receiver<Bytes> in)
      : out_(std::move(out)), in_(std::move(in)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    // Loops because an empty chunk leaves nothing to hand out, and returning 0 for it would look
    // like the end of the stream.
    while (read_ == pending_.size()) {
      auto chunk = co_await in_.recv();
      if (!chunk) {
        co_return 0;
      }
      pending_ = std::move(*chunk);
      read_ = 0;
    }
    // A 5-byte chunk read through a 3-byte buffer gives 3 bytes, then 2; one read does not join
    // two chunks.
    const std::size_t count = std::min(buffer.size(), pending_.size() - read_);
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(read_), count, buffer.begin());
    read_ += count;
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    if (!out_ || !out_->send(Bytes(bytes.begin(), bytes.end()))) {
      co_return fail(ErrorKind::kClosed, "memory pipe closed");
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    out_.reset();
    co_return Result<void>{};
  }

  const Multiaddr& local_address() const override { return address_; }
  const Multiaddr& remote_address() const override { return address_; }

 private:
  std::optional<runtime::Sender<Bytes>> out_;
  runtime::Receiver<Bytes> in_;
  Bytes pending_;
  // Offset in pending_ of the next unread byte; equal to its size when a new chunk is needed.
  std::size_t read_ = 0;
  Multiaddr address_;
};

inline std::pair<std::unique_ptr<MemoryConnection>, std::unique_ptr<MemoryConnection>>
memory_pipe() {
  auto [a_out, b_in] = runtime::make_channel<Bytes>();
  auto [b_out, a_in] = runtime::make_channel<Bytes>();
  return {std::make_unique<MemoryConnection>(std::move(a_out), std::move(a_in)),
          std::make_unique<MemoryConnection>(std::move(b_out), std::move(b_in))};
}

}  // namespace p2p::testing
