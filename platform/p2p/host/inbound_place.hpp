#pragma once
// One inbound connection's place in the host's counts (HostConfig::max_inbound_connections and
// max_inbound_connections_per_ip); it gives the place back when it goes, on any thread.

#include <functional>
#include <utility>

namespace p2p {

class InboundPlace {
 public:
  explicit InboundPlace(std::function<void()> give_back) : give_back_(std::move(give_back)) {}
  InboundPlace(const InboundPlace&) = delete;
  InboundPlace& operator=(const InboundPlace&) = delete;
  ~InboundPlace() { give_back_(); }

 private:
  std::function<void()> give_back_;
};

}  // namespace p2p
