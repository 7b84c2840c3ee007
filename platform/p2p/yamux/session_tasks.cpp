#include "platform/p2p/yamux/session_tasks.hpp"

#include <chrono>
#include <utility>

#include "platform/p2p/yamux/errors.hpp"
#include "platform/runtime/sleep.hpp"

// Every co_await below stands in a statement of its own: g++ 12 mishandles one inside a
// conditional expression.

namespace p2p::yamux {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// How long close() lets the writer send its go-away and what was queued before it.
constexpr auto kCloseFlushLimit = std::chrono::seconds(5);

}  // namespace

Awaitable<void> read_loop(std::shared_ptr<SharedSession> shared) {
  Bytes buffer(kReadChunk);
  for (;;) {
    auto got = co_await shared->io_->read_some(buffer);
    std::vector<StreamBox> refused;
    const auto [ended, replies_pile_up] = shared->update([&] {
      if (!got || *got == 0) {
        shared->connection_lost_locked(
            got ? Error{ErrorKind::kClosed, std::string(errors::kConnectionEnded)} : got.error());
        return std::pair{true, false};
      }
      // Acknowledgements, ping answers, refusals and the go-away of a failed session.
      const std::size_t queued_before = shared->session_.outgoing_size();
      auto received = shared->session_.receive(std::span(buffer).first(*got), shared->take_);
      shared->unsent_replies_ += shared->session_.outgoing_size() - queued_before;
      shared->dispatch_locked(refused);
      if (!received) {
        shared->end_locked(received.error());
      }
      return std::pair{!received, shared->unsent_replies_ > kMaxUnsentReplies};
    });
    if (ended) {
      co_return;
    }
    if (replies_pile_up) {
      co_await shared->replies_changed_->wait_until(
          [&] { return shared->published_.replies_fit || shared->published_.writer_done; });
    }
  }
}

Awaitable<void> write_loop(std::shared_ptr<SharedSession> shared) {
  // Also when the writer is aborted: writes waiting for their bytes then fail.
  struct Done {
    SharedSession& shared;
    ~Done() {
      shared.update([this] {
        shared.writer_done_ = true;
        shared.let_in_locked();
      });
    }
  } done{*shared};
  Bytes outgoing;
  for (;;) {
    co_await shared->changed_->wait_until(
        [&] { return shared->session_.outgoing_size() > 0 || shared->ended_; });
    shared->update([&] {
      shared->session_.take_outgoing_piece(outgoing);
      shared->taken_ += outgoing.size();
      shared->let_in_locked();
    });
    if (outgoing.empty()) {
      break;  // ended, and all was sent
    }
    auto written = co_await shared->io_->write_all(outgoing);
    shared->update([&] {
      if (written) {
        shared->sent_ = shared->taken_;
        shared->unsent_replies_ = 0;
      } else {
        shared->connection_lost_locked(written.error());
      }
    });
    if (!written) {
      break;
    }
  }
  (void)co_await shared->io_->close();
}

Awaitable<void> finish_writing(runtime::TaskHandle writer) {
  const auto outcome = co_await runtime::with_timeout(kCloseFlushLimit, writer.join());
  if (!outcome) {
    writer.abort();
    (void)co_await writer.join();
  }
}

}  // namespace p2p::yamux
