#pragma once
// The js-libp2p peer (peer.mjs) as a child process: its peer id and addresses, and one command
// per call answered by one JSON line. The arguments choose its security, transports and
// protocols (see peer.mjs). Every wait is bounded, so a stuck peer fails the test instead of
// hanging it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace interop {

class JsPeer {
 public:
  // Starts the peer with `arguments`; available() is false when Node or the packages are not
  // installed.
  explicit JsPeer(const std::vector<std::string>& arguments = {});
  ~JsPeer();
  JsPeer(const JsPeer&) = delete;
  JsPeer& operator=(const JsPeer&) = delete;

  bool available() const { return pid_ > 0 && !address_.empty(); }
  const std::string& peer_id() const { return peer_id_; }
  // Its first listen address, and all of them, each with its /p2p suffix.
  const std::string& address() const { return address_; }
  const std::vector<std::string>& addresses() const { return addresses_; }

  // Sends one command line and answers the reply line (empty when the peer did not answer).
  std::string command(const std::string& line);

 private:
  std::string read_line(int timeout_ms);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::string peer_id_;
  std::string address_;
  std::vector<std::string> addresses_;
};

// The text of a JSON string field of a flat reply ("" when absent).
std::string json_field(const std::string& reply, const std::string& name);

// The texts of a JSON array of plain strings (no escapes) in a flat reply (empty when absent).
std::vector<std::string> json_strings(const std::string& reply, const std::string& name);

}  // namespace interop
