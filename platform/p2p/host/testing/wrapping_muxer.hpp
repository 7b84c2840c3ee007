/*
 * Decorates a muxer upgrade so that tests can step in between the host and a real muxer.
 * WrappingUpgrade lets the inner upgrade start its muxer and encloses that in a WrappingMuxer,
 * which passes opened streams through unchanged and alters accepted ones.
 */
#pragma once
// Test helper: the muxer upgrade of another, with each inbound stream wrapped by a function the
// test gives and, if it gives one, a call made as a connection's muxer starts closing.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/p2p/core/muxer.hpp"

namespace p2p::testing {

using WrapInbound = std::function<std::unique_ptr<MuxedStream>(std::unique_ptr<MuxedStream>)>;

class WrappingMuxer final : public Muxer {
 public:
  WrappingMuxer(std::unique_ptr<Muxer> inner, WrapInbound wrap, std::function<void()> on_close)
      : inner_(std::move(inner)), wrap_(std::move(wrap)), on_close_(std::move(on_close)) {}
  Awaitable<Result<std::unique_ptr<MuxedStream>>> open_stream() override {
    return inner_->open_stream();
  }
  Awaitable<Result<std::unique_ptr<MuxedStream>>> accept_stream() override {
    auto stream = co_await inner_->accept_stream();
    // An accept error goes on as it is, so wrap_ is called with a stream that was really accepted.
    if (!stream) {
      co_return stream;
    }
    co_return wrap_(std::move(*stream));
  }
  Awaitable<Result<void>> close() override {
    // Calling an empty std::function throws, hence the check. The call comes before the inner
    // close starts, and again on a repeated close.
    if (on_close_) {
      on_close_();
    }
    co_return co_await inner_->close();
  }

 private:
  std::unique_ptr<Muxer> inner_;
  WrapInbound wrap_;
  std::function<void()> on_close_;
};

class WrappingUpgrade final : public MuxerUpgrade {
 public:
  WrappingUpgrade(std::unique_ptr<MuxerUpgrade> inner, WrapInbound wrap,
                  std::function<void()> on_close = {})
      : inner_(std::move(inner)), wrap_(std::move(wrap)), on_close_(std::move(on_close)) {}
  std::string_view protocol_id() const override { return inner_->protocol_id(); }
  Awaitable<Result<std::unique_ptr<Muxer>>> start(std::unique_ptr<SecureConnection> connection,
                                                  Role role) override {
    auto muxer = co_await inner_->start(std::move(connection), role);
    if (!muxer) {
      co_return muxer;
    }
    // The functions are copied, not moved, because start runs again for the next connection and
    // needs them intact.
    co_return std::make_unique<WrappingMuxer>(std::move(*muxer), wrap_, on_close_);
  }

 private:
  std::unique_ptr<MuxerUpgrade> inner_;
  WrapInbound wrap_;
  std::function<void()> on_close_;
};

}  // namespace p2p::testing
