/*
 * Builds two in-memory connection ends joined by two pipes, one for each direction. The pipes are
 * crossed: the pipe one end writes to is the pipe the other reads from. Each pipe is shared by
 * both ends, so bytes already written can still be read after the writer is destroyed. Reads and
 * writes wait on the pipe's condition, then change its fields through update(), which wakes the
 * waiters at the other end.
 */
#include "platform/p2p/yamux/tests/bounded_connection.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "platform/runtime/async_condition.hpp"

namespace p2p::yamux::testing {
namespace {

// One direction: what the writer wrote and the reader has not read yet.
struct Pipe {
  explicit Pipe(std::size_t limit) : bound(limit) {}

  const std::size_t bound;
  // Its mutex guards the fields below.
  std::shared_ptr<runtime::AsyncCondition> changed = std::make_shared<runtime::AsyncCondition>();
  std::deque<std::uint8_t> unread;
  bool writer_done = false;  // end of stream after `unread`
  bool reader_gone = false;
};

// Applies `change` under the pipe's mutex and notifies once the lock is released. Reader and
// writer wait on the same condition for different things, so all waiters are woken and each tests
// its own predicate again.
void update(Pipe& pipe, auto change) {
  {
    std::lock_guard lock(pipe.changed->mutex());
    change();
  }
  pipe.changed->notify_all();
}

class BoundedConnection final : public RawConnection {
 public:
  BoundedConnection(std::shared_ptr<Pipe> in, std::shared_ptr<Pipe> out, Multiaddr local,
                    Multiaddr remote)
      : in_(std::move(in)),
        out_(std::move(out)),
        local_(std::move(local)),
        remote_(std::move(remote)) {}

  // Ends both directions: the peer reads what is left and then the end of stream, and a peer write
  // waiting for room wakes and is refused.
  ~BoundedConnection() override {
    update(*out_, [&] { out_->writer_done = true; });
    update(*in_, [&] { in_->reader_gone = true; });
  }

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    Pipe& in = *in_;
    // Unread bytes come before the end: with writer_done set, reads still drain `unread`, and only
    // then return 0.
    co_await in.changed->wait_until([&] { return !in.unread.empty() || in.writer_done; });
    std::size_t count = 0;
    update(in, [&] {
      count = std::min(buffer.size(), in.unread.size());
      std::copy_n(in.unread.begin(), count, buffer.begin());
      in.unread.erase(in.unread.begin(), in.unread.begin() + static_cast<std::ptrdiff_t>(count));
    });
    co_return count;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    Pipe& out = *out_;
    while (!bytes.empty()) {
      co_await out.changed->wait_until(
          [&] { return out.unread.size() < out.bound || out.reader_gone || out.writer_done; });
      bool refused = false;
      update(out, [&] {
        // Checked again under the lock that guards the insert, since the pipe may have changed
        // after the wait. Bytes queued in earlier rounds stay readable even when a later round is
        // refused.
        refused = out.reader_gone || out.writer_done;
        if (!refused) {
          // Queues only what fits, so `unread` never grows past `bound`. With a bound of 4, a
          // write of 10 bytes to a reader that empties the pipe each time goes in as 4, 4 and 2.
          const std::size_t count = std::min(bytes.size(), out.bound - out.unread.size());
          out.unread.insert(out.unread.end(), bytes.begin(),
                            bytes.begin() + static_cast<std::ptrdiff_t>(count));
          bytes = bytes.subspan(count);
        }
      });
      if (refused) {
        co_return fail(ErrorKind::kClosed, kConnectionClosed);
      }
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    update(*out_, [&] { out_->writer_done = true; });
    co_return Result<void>{};
  }

  const Multiaddr& local_address() const override { return local_; }
  const Multiaddr& remote_address() const override { return remote_; }

 private:
  std::shared_ptr<Pipe> in_;
  std::shared_ptr<Pipe> out_;
  Multiaddr local_;
  Multiaddr remote_;
};

Multiaddr address(int port) {
  return *Multiaddr::from_text("/ip4/127.0.0.1/tcp/" + std::to_string(port));
}

}  // namespace

std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>>
make_bounded_connection_pair(std::size_t bound) {
  auto a_to_b = std::make_shared<Pipe>(bound);
  auto b_to_a = std::make_shared<Pipe>(bound);
  // The addresses mirror each other as the pipes do: one end's local address is the other's
  // remote. They are labels only; no socket is opened.
  return {std::make_unique<BoundedConnection>(b_to_a, a_to_b, address(1), address(2)),
          std::make_unique<BoundedConnection>(a_to_b, b_to_a, address(2), address(1))};
}

}  // namespace p2p::yamux::testing
