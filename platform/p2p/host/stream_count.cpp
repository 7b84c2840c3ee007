/*
 * Wraps a muxed stream so that it counts in its connection's StreamCount from construction until
 * it is destroyed or ignored for keep-alive, whichever comes first.
 */
#include "platform/p2p/host/stream_count.hpp"

#include "platform/p2p/host/forwarding_stream.hpp"

namespace p2p {
namespace {

class CountedStream final : public ForwardingStream {
 public:
  CountedStream(std::unique_ptr<MuxedStream> inner, std::shared_ptr<StreamCount> count)
      : ForwardingStream(std::move(inner)), count_(std::move(count)) {
    count_->stream_opened();
  }
  CountedStream(const CountedStream&) = delete;
  CountedStream& operator=(const CountedStream&) = delete;
  ~CountedStream() override {
    if (counted_) count_->stream_ended();
  }
  void ignore_for_keep_alive() override {
    // Clearing counted_ makes a repeated call, and the destructor later, do nothing; a second
    // stream_ended would take the unsigned count below its true value.
    if (counted_) count_->stream_ended();
    counted_ = false;
  }

 private:
  std::shared_ptr<StreamCount> count_;
  bool counted_ = true;  // ends once, by ignore_for_keep_alive or with the stream
};

}  // namespace

std::unique_ptr<MuxedStream> counted(std::unique_ptr<MuxedStream> stream,
                                     std::shared_ptr<StreamCount> count) {
  return std::make_unique<CountedStream>(std::move(stream), std::move(count));
}

}  // namespace p2p
