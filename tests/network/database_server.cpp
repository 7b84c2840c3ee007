/*
 * Runs a devdb child process over a temporary folder and follows it by its pid. The folder and the
 * last address outlive the process, so stop() and then start_again() bring a server back over the
 * same data, while start() takes a new address for each attempt. start_again() therefore needs an
 * address that start() has already chosen. Once a child has been reaped, pid_ goes back to -1.
 */
#include "tests/network/database_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>

#include "platform/mongo/client.hpp"
#include "tests/network/node_process.hpp"
#include "tools/devnet/devnet.hpp"

extern char** environ;

namespace network_testing {

DatabaseServer::DatabaseServer()
    : folder_(std::filesystem::temp_directory_path() / unique_name("mvtest_devdb_")) {}

DatabaseServer::~DatabaseServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool DatabaseServer::start() {
  std::filesystem::create_directories(folder_);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto ip = devnet::free_loopback_ip();
    if (!ip) break;
    address_ = *ip + ":27017";
    if (start_again()) return true;
  }
  return false;
}

void DatabaseServer::stop() {
  // kill() reads 0 and negative pids as process groups, and -1 as every process it may signal, so
  // -1 must never reach it. This also makes a second stop() harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Reaping the child here means it has ended before the destructor removes its folder or
  // start_again() reuses its address.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool DatabaseServer::start_again() {
  std::string program = MARROWVALE_DEVDB_PROGRAM;
  std::string listen = "-listen";
  std::string data = "-data";
  std::string folder = folder_.string();
  std::array<char*, 6> argv{program.data(), listen.data(), address_.data(),
                            data.data(),    folder.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder_ / "devdb.log").string();
  // O_APPEND keeps the log of earlier runs when the server is started again.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added: standard output is the log by now, so standard
  // error follows it there. The next action closes every higher descriptor, so the child holds
  // none of the caller's sockets or files open.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return false;
  }
  // Each ping waits up to its selection time for the server to answer.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto client = mongo::Client::connect(uri() + "/?serverSelectionTimeoutMS=300");
  while (client && std::chrono::steady_clock::now() < until) {
    if (client->ping()) return true;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That call
    // also reaps it, so pid_ must be cleared before stop() could signal a number the system may
    // reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it could not listen there
      return false;
    }
  }
  stop();
  return false;
}

}  // namespace network_testing
