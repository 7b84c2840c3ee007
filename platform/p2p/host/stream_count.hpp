#pragma once
// The streams of one connection that are open, so that a connection with none can be closed
// once it has been idle for a while. Every stream the host accepts or opens is wrapped by
// counted() as it comes from the muxer, so the count holds whatever it is handed on to (a
// behaviour's handler or the application) and ends when the stream object goes, or earlier when
// its holder calls ignore_for_keep_alive().
//
// Thread safety: a stream may end on any thread; every member may be used from any thread.

#include <atomic>
#include <memory>
#include <optional>

#include "platform/p2p/core/muxer.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p {

class StreamCount {
 public:
  StreamCount() : last_end_(runtime::Clock::now().time_since_epoch().count()) {}

  void stream_opened() { open_.fetch_add(1); }
  void stream_ended() {
    last_end_.store(runtime::Clock::now().time_since_epoch().count());
    open_.fetch_sub(1);
  }
  // Since when no stream has been open (the connection's start when none ever was); none while
  // one is.
  std::optional<runtime::Clock::time_point> idle_since() const {
    if (open_.load() > 0) {
      return std::nullopt;
    }
    return runtime::Clock::time_point(runtime::Clock::duration(last_end_.load()));
  }

 private:
  std::atomic<std::size_t> open_ = 0;
  std::atomic<runtime::Clock::rep> last_end_;
};

// `stream`, counted in `count` for as long as it lives.
std::unique_ptr<MuxedStream> counted(std::unique_ptr<MuxedStream> stream,
                                     std::shared_ptr<StreamCount> count);

}  // namespace p2p
