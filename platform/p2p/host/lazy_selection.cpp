#include "platform/p2p/host/lazy_selection.hpp"

#include <algorithm>
#include <atomic>
#include <variant>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/forwarding_stream.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/runtime/async_mutex.hpp"

namespace p2p {
namespace {

// Bytes written with the opening, while the opening lock is held; the rest follows without it.
// Small enough for a fresh stream's window, so the write never waits for the remote to read.
constexpr std::size_t kWrittenWithOpening = 16 * 1024;

class LazilySelectedStream final : public ForwardingStream {
 public:
  LazilySelectedStream(std::unique_ptr<MuxedStream> inner, std::string protocol)
      : ForwardingStream(std::move(inner)), protocol_(std::move(protocol)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    if (!answered_) {
      // A write under way sends the opening; waiting for it could wait for ever, since its
      // remote may wait for this side to read before it takes more.
      if (!writing_started_) {
        if (auto sent = co_await send_opening({}, Then::kKeepWriting); !sent) {
          co_return std::unexpected(sent.error());
        }
      }
      auto answer = co_await multistream::read_answer(inner(), protocol_);
      if (!answer) {
        if (answer.error().kind == ErrorKind::kUnsupported) {
          (void)co_await inner().reset();
          co_return fail(ErrorKind::kUnsupported, host_errors::kProtocolRefused, protocol_);
        }
        co_return std::unexpected(answer.error());
      }
      answered_ = true;
    }
    co_return co_await inner().read_some(buffer);
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    if (!opened_) {
      writing_started_ = true;
      const auto first = bytes.first(std::min(bytes.size(), kWrittenWithOpening));
      if (auto sent = co_await send_opening(first, Then::kKeepWriting); !sent) {
        co_return sent;
      }
      bytes = bytes.subspan(first.size());
      if (bytes.empty()) {
        co_return Result<void>{};
      }
    }
    co_return co_await inner().write_all(bytes);
  }

  Awaitable<Result<void>> close() override {
    if (!opened_) {
      writing_started_ = true;
      co_return co_await send_opening({}, Then::kClose);
    }
    co_return co_await inner().close();
  }

  // A request and its end go out with the opening, in one write, when the request is small.
  Awaitable<Result<void>> write_all_and_close(std::span<const std::uint8_t> bytes) override {
    if (!opened_ && bytes.size() <= kWrittenWithOpening) {
      writing_started_ = true;
      co_return co_await send_opening(bytes, Then::kClose);
    }
    if (auto written = co_await write_all(bytes); !written) {
      co_return written;
    }
    co_return co_await inner().close();
  }

 private:
  enum class Then { kKeepWriting, kClose };

  // Sends the opening with `bytes` behind it, unless it went out already (then only `bytes`),
  // and ends the writing after them when `then` says so. The first read and the first write
  // may race for the opening.
  Awaitable<Result<void>> send_opening(std::span<const std::uint8_t> bytes, Then then) {
    {
      auto guard = co_await opening_lock_.lock();
      if (!opened_) {
        const auto opening = multistream::outbound_opening(protocol_, bytes);
        Result<void> sent;
        if (then == Then::kClose) {
          sent = co_await inner().write_all_and_close(opening);
        } else {
          sent = co_await inner().write_all(opening);
        }
        opened_ = true;  // a failed write leaves the stream broken: nothing is tried again
        co_return sent;
      }
    }
    if (then == Then::kClose) {
      co_return co_await inner().write_all_and_close(bytes);
    }
    if (bytes.empty()) {
      co_return Result<void>{};
    }
    co_return co_await inner().write_all(bytes);
  }

  std::string protocol_;
  runtime::AsyncMutex<std::monostate> opening_lock_;
  std::atomic<bool> opened_ = false;
  std::atomic<bool> writing_started_ = false;
  bool answered_ = false;  // read side only
};

}  // namespace

std::unique_ptr<MuxedStream> lazily_selected(std::unique_ptr<MuxedStream> stream,
                                             std::string protocol) {
  return std::make_unique<LazilySelectedStream>(std::move(stream), std::move(protocol));
}

}  // namespace p2p
