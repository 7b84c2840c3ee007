/*
 * Base for stream wrappers such as PacedStream: it holds the wrapped stream alone and hands on its
 * answers unchanged, so a subclass overrides one call and reaches the original through inner().
 */
#pragma once
// A stream that passes every call to the stream it owns; a wrapper overrides what it changes.

#include <memory>

#include "platform/p2p/core/muxer.hpp"

namespace p2p {

class ForwardingStream : public MuxedStream {
 public:
  // `inner` must not be null, as no call checks it.
  explicit ForwardingStream(std::unique_ptr<MuxedStream> inner) : inner_(std::move(inner)) {}

  std::uint32_t id() const override { return inner_->id(); }
  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    // Returns the inner stream's awaitable itself, without a coroutine of its own, so this wrapper
    // must live until the read ends.
    return inner_->read_some(buffer);
  }
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    return inner_->write_all(bytes);
  }
  Awaitable<Result<void>> close() override { return inner_->close(); }
  Awaitable<Result<void>> reset() override { return inner_->reset(); }
  Awaitable<Result<void>> write_all_and_close(std::span<const std::uint8_t> bytes) override {
    return inner_->write_all_and_close(bytes);
  }
  void ignore_for_keep_alive() override { inner_->ignore_for_keep_alive(); }

 protected:
  MuxedStream& inner() { return *inner_; }

 private:
  std::unique_ptr<MuxedStream> inner_;
};

}  // namespace p2p
