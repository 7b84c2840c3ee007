#pragma once
// A development database server of the caller's own (the devdb program), on a loopback address
// nobody else uses and with its data in a folder of its own: a node's own server, as each real
// node has one (the network benchmark), or one that a scenario stops under a node while the
// suites' server goes on (the churn scenarios). Every wait is for the server's answer or its end,
// bounded. The destructor ends it and removes its folder.

#include <filesystem>
#include <string>

namespace network_testing {

class DatabaseServer {
 public:
  DatabaseServer();
  ~DatabaseServer();
  DatabaseServer(const DatabaseServer&) = delete;
  DatabaseServer& operator=(const DatabaseServer&) = delete;

  // Starts the server on a free loopback IP (port 27017 there); true once it answers.
  bool start();
  // Its address as the node's database setting takes it.
  std::string uri() const { return "mongodb://" + address_; }
  // Ends the server (SIGTERM, as `scripts/devdb stop` does) and waits until it has.
  void stop();
  // Starts it again on the same address and data folder; true once it answers.
  bool start_again();
  // Its process id while it runs, else -1 (for reading /proc).
  int pid() const { return pid_; }
  // Its data and its log ("devdb.log").
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string address_;
  int pid_ = -1;
};

}  // namespace network_testing
