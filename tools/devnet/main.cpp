// The development network as a program, for `make run` (scripts/devnet runs it in the
// background):
//
//   devnet [--relays N] [--ips IP,IP,...] [--service IP:PORT] [--state DIR] [--traffic MS]
//
// starts N relays (default 1) on the given loopback IPs (default 127.0.0.2, 127.0.0.3, ...) and
// the web service (default 127.0.0.1:0, any free port), prints the service URL and the relay
// addresses, writes them to DIR/service_url and DIR/relays (one relay-list address per line)
// when a state folder is given, and runs until SIGINT or SIGTERM. With --traffic, two
// transactions every MS milliseconds keep the nodes' leaders making blocks (traffic.hpp); the
// relays' chains then start with the first block, which pays the traffic's wallet.
// The chain dump goes through the database server of the node's setting (MARROWVALE_MONGODB_URI)
// and the dump tool that scripts/go-tools builds, found from where this program lies, so that
// the devnet serves it however it is started.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/devnet/devnet.hpp"
#include "tools/devnet/traffic.hpp"

namespace {

struct Flags {
  std::size_t relays = 1;
  std::vector<std::string> ips;
  std::string service = "127.0.0.1:0";
  std::string state;
  std::chrono::milliseconds traffic{0};
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    if (!part.empty()) {
      parts.push_back(part);
    }
  }
  return parts;
}

bool parse_flags(int argc, char** argv, Flags& flags) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--relays") {
      flags.relays = std::strtoul(value.c_str(), nullptr, 10);
    } else if (name == "--ips") {
      flags.ips = split(value, ',');
    } else if (name == "--service") {
      flags.service = value;
    } else if (name == "--state") {
      flags.state = value;
    } else if (name == "--traffic") {
      flags.traffic = std::chrono::milliseconds(std::strtoul(value.c_str(), nullptr, 10));
    } else {
      return false;
    }
  }
  return args.size() % 2 == 0 && flags.relays >= 1;
}

// scripts/go-tools builds the dump tool into build/bin, and this program lies in
// build/PRESET/bin; without the tool there, "mongodump" on the search path.
std::string dump_tool() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto built = self.parent_path().parent_path().parent_path() / "bin" / "mongodump";
    if (::access(built.c_str(), X_OK) == 0) return built.string();
  }
  return "mongodump";
}

std::optional<devnet::DevnetOptions> options_of(const Flags& flags) {
  devnet::DevnetOptions options;
  options.relays.clear();
  for (std::size_t i = 0; i < std::max(flags.relays, flags.ips.size()); ++i) {
    devnet::RelayOptions relay;
    relay.ip = i < flags.ips.size() ? flags.ips[i] : "127.0.0." + std::to_string(2 + i);
    options.relays.push_back(relay);
  }
  const auto colon = flags.service.rfind(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  options.service.ip = flags.service.substr(0, colon);
  options.service.port =
      static_cast<std::uint16_t>(std::strtoul(flags.service.c_str() + colon + 1, nullptr, 10));
  options.service.dump_program = dump_tool();
  return options;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  std::optional<devnet::DevnetOptions> options;
  if (!parse_flags(argc, argv, flags) || !(options = options_of(flags))) {
    std::cerr << "usage: devnet [--relays N] [--ips IP,IP,...] [--service IP:PORT] [--state DIR] "
                 "[--traffic MS]\n";
    return 2;
  }
  // Blocked before any thread starts, so every thread leaves them to sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // The traffic spends what the network's first block paid its wallet.
  std::optional<devnet::TrafficWallet> traffic_wallet;
  if (flags.traffic.count() > 0) {
    traffic_wallet = devnet::make_traffic_wallet();
    for (auto& relay : options->relays) relay.chain = {traffic_wallet->first_block};
  }
  auto network = devnet::Devnet::start(std::move(*options));
  if (!network) {
    std::cerr << "devnet: " << network.error() << "\n";
    return 1;
  }
  std::optional<devnet::Traffic> traffic;
  if (traffic_wallet) traffic.emplace(*network, traffic_wallet->phrase, flags.traffic);
  std::string relay_lines;
  std::cout << "devnet: web service " << network->service_url() << "\n";
  for (const auto& relay : network->relays()) {
    std::cout << "devnet: relay " << relay.p2p_address << " (balance " << relay.balance_url
              << ")\n";
    relay_lines += relay.p2p_address + "\n";
  }
  std::cout.flush();
  if (!flags.state.empty()) {
    write_file(flags.state + "/relays", relay_lines);
    write_file(flags.state + "/service_url", network->service_url() + "\n");
  }
  // What the network does goes to the log, one line per event, until a stop signal.
  std::atomic<bool> stopping = false;
  std::thread logger([&] {
    for (std::size_t next = 0; !stopping;) {
      for (const auto& event : network->events().take_since(next, std::chrono::milliseconds(500))) {
        std::cout << "devnet: " << devnet::describe(event) << "\n";
      }
      std::cout.flush();
    }
  });
  int received = 0;
  sigwait(&stop_signals, &received);
  stopping = true;
  logger.join();
  std::cout << "devnet: stopping" << std::endl;
  return 0;
}
