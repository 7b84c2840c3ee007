#pragma once
// Yamux ("/yamux/1.0.0") as a MuxerUpgrade: drives the sans-IO session of platform/p2p/yamux
// over a secured connection. One reader task per session reads the connection and hands data
// to the streams; writes of every stream go out through one lock so frames never interleave.
// Streams and the muxer may be used from any thread.

#include "platform/p2p/transport/muxer.hpp"
#include "platform/p2p/yamux/config.hpp"

namespace p2p {

inline constexpr std::string_view kYamuxProtocolId = "/yamux/1.0.0";

class YamuxUpgrade final : public MuxerUpgrade {
 public:
  explicit YamuxUpgrade(yamux::Config config = {}) : config_(config) {}
  std::string_view protocol_id() const override { return kYamuxProtocolId; }
  Awaitable<Result<std::unique_ptr<Muxer>>> start(std::unique_ptr<SecureConnection> connection,
                                                  Role role) override;

 private:
  yamux::Config config_;
};

}  // namespace p2p
