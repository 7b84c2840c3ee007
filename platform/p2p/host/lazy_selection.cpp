#include "platform/p2p/host/lazy_selection.hpp"

#include <atomic>
#include <optional>

#include "platform/p2p/host/errors.hpp"
#include "platform/p2p/host/forwarding_stream.hpp"
#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/runtime/async_mutex.hpp"

namespace p2p {
namespace {

class LazilySelectedStream final : public ForwardingStream {
 public:
  LazilySelectedStream(std::unique_ptr<MuxedStream> inner, std::string protocol)
      : ForwardingStream(std::move(inner)), protocol_(std::move(protocol)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    if (!answered_) {
      if (auto sent = co_await send_opening({}); !sent) {
        co_return std::unexpected(sent.error());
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
      co_return co_await send_opening(bytes);
    }
    co_return co_await inner().write_all(bytes);
  }

  Awaitable<Result<void>> close() override {
    if (auto sent = co_await send_opening({}); !sent) {
      co_return sent;
    }
    co_return co_await inner().close();
  }

 private:
  // Sends the opening with `bytes` behind it, unless it went out already (then only `bytes`).
  // The first read and the first write may race for it.
  Awaitable<Result<void>> send_opening(std::span<const std::uint8_t> bytes) {
    if (!opened_) {
      auto guard = co_await opening_lock_.lock();
      if (!opened_) {
        auto opening = multistream::outbound_opening(protocol_);
        opening.insert(opening.end(), bytes.begin(), bytes.end());
        auto sent = co_await inner().write_all(opening);
        opened_ = true;  // a failed write leaves the stream broken: nothing is tried again
        co_return sent;
      }
    }
    if (bytes.empty()) {
      co_return Result<void>{};
    }
    co_return co_await inner().write_all(bytes);
  }

  std::string protocol_;
  runtime::AsyncMutex<std::monostate> opening_lock_;
  std::atomic<bool> opened_ = false;
  bool answered_ = false;  // read side only
};

}  // namespace

std::unique_ptr<MuxedStream> lazily_selected(std::unique_ptr<MuxedStream> stream,
                                             std::string protocol) {
  return std::make_unique<LazilySelectedStream>(std::move(stream), std::move(protocol));
}

}  // namespace p2p
