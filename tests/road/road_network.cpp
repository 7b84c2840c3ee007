// The network the end-to-end suite runs the program against: a devnet with one relay and two
// headless nodes of the network scenarios (child processes, databases "mvtest_net_..." of their
// own), kept making blocks by transactions submitted as a wallet submits them.
//
//   road_network [DATABASE...]
//
// The databases named are dropped when the network ends (the program's own test database).
// Every answer is one line "road {JSON}" on standard output (other lines may come between);
// the first, once both nodes have made blocks:
//   road {"service_url": URL, "relays": [ADDRESS, ...], "nodes": [{"wallet": W, "peer_id": P},
//   ...]}
// Then one command a line on standard input, each answered by one line:
//   height                     {"height": N}: the relay's chain length
//   made PEERID                {"blocks": N}: the blocks of the relay's chain that PEERID made
//   balance WALLET             {"balance": TEXT}: what the relay's balance service answers
//   transfer FROM TO           {"block": N, "value", "fee", "from_change", "to_change",
//                              "from_payouts", "to_payouts"}: the first block holding a transaction
//                              FROM → TO, and what that block changed in both balances (all of it,
//                              and its coinbase's share); {"block": 0} while there is none
//   stop_relays                {"stopped": true}: the block making ends and every relay goes away
// The network ends, everything dropped, when standard input closes.

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "tests/network/network_fixture.hpp"
#include "tools/devnet/balance.hpp"

namespace {

using network_testing::NetworkTest;
using network_testing::NodeProcess;

// The start waits block by block, as long as blocks keep coming: the longest one block may take
// on a loaded machine, and the blocks within which both nodes take a turn.
constexpr auto kMakingBlock = std::chrono::seconds(90);
constexpr std::size_t kBlocksForBoth = 30;
// Once started, the chain moves at most a block a second, as a network with traffic of its own
// does: a balance the window shows can then be read against the relay's between two blocks,
// which blocks made back to back in milliseconds never allow.
constexpr auto kBlockPace = std::chrono::seconds(1);

std::string quoted(const std::string& text) {
  return '"' + text + '"';  // wallets, peer ids, URLs and decimals need no escapes
}

std::mutex output;

void answer(const std::string& json) {
  const std::lock_guard lock(output);
  std::cout << "road " << json << std::endl;
}

std::string balance_text(const std::vector<records::Block>& chain, const std::string& wallet) {
  const auto address = records::decode_wallet_address(wallet);
  if (!address) return "unreadable wallet";
  const auto sum = devnet::wallet_balance(chain, *address);
  return sum ? decimal::to_string(*sum) : "overflow";
}

std::string difference(const std::string& after, const std::string& before) {
  const auto a = decimal::parse(after);
  const auto b = decimal::parse(before);
  if (!a || !b) return "unreadable";
  const auto d = decimal::subtract(*a, *b);
  return d ? decimal::to_string(*d) : "overflow";
}

// The scenarios' fixture as a program: its devnet, nodes and block driving.
class RoadNetwork final : public NetworkTest {
 public:
  void TestBody() override {}

  bool start() {
    start_devnet(1);
    if (!devnet_) return false;
    for (std::size_t index : {1u, 2u}) {
      if (start_node(index).peer_id().empty()) return false;
    }
    // Both nodes have made a block of the relay's chain.
    std::size_t made = 0;
    for (; producers() < 2; ++made) {
      if (made == kBlocksForBoth ||
          !drive_blocks(*nodes_[1], newest_block(*nodes_[1]) + 1, kMakingBlock)) {
        std::cerr << "blocks driven: " << made << ", producers: " << producers() << "\n";
        report_nodes();
        return false;
      }
    }
    std::cerr << "blocks driven until both nodes made one: " << made << "\n";
    driver_ = std::thread([this] {
      std::unique_lock lock(pace_mutex_);
      while (!stopping_) {
        lock.unlock();
        drive_blocks(*nodes_[1], newest_block(*nodes_[1]) + 1, std::chrono::seconds(10));
        lock.lock();
        pace_.wait_for(lock, kBlockPace, [this] { return stopping_.load(); });
      }
    });
    std::string nodes;
    for (std::size_t index : {1u, 2u}) {
      nodes += std::string(nodes.empty() ? "" : ",") +
               "{\"wallet\":" + quoted(nodes_[index]->wallet()) +
               ",\"peer_id\":" + quoted(nodes_[index]->peer_id()) + "}";
    }
    std::string relays;
    for (const auto& relay : devnet_->relays()) {
      relays += std::string(relays.empty() ? "" : ",") + quoted(relay.p2p_address);
    }
    answer("{\"service_url\":" + quoted(devnet_->service_url()) + ",\"relays\":[" + relays +
           "],\"nodes\":[" + nodes + "]}");
    return true;
  }

  void serve(const std::vector<std::string>& databases) {
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream words(line);
      std::string command, first, second;
      words >> command >> first >> second;
      if (command == "height") {
        answer("{\"height\":" + std::to_string(devnet_->chain(0).size()) + "}");
      } else if (command == "made") {
        answer("{\"blocks\":" + std::to_string(made_by(first)) + "}");
      } else if (command == "balance") {
        answer("{\"balance\":" + quoted(devnet_->balance_of(0, first)) + "}");
      } else if (command == "transfer") {
        answer(transfer(first, second));
      } else if (command == "stop_relays") {
        stop_driving();
        for (std::size_t relay = 0; relay < devnet_->relays().size(); ++relay) {
          devnet_->stop_relay(relay);
        }
        answer("{\"stopped\":true}");
      } else {
        answer("{\"error\":" + quoted("unknown command " + command) + "}");
      }
    }
    stop_driving();
    TearDown();
    for (const auto& name : databases) {
      if (auto db = store::connect_database_at(store::database_uri(), name)) (void)db->drop();
    }
  }

 private:
  std::size_t made_by(const std::string& peer_id) const {
    std::size_t count = 0;
    for (const auto& block : devnet_->chain(0))
      count += block.header.validator.to_text() == peer_id;
    return count;
  }

  std::size_t producers() const {
    std::set<std::string> made_by;
    for (const auto& block : devnet_->chain(0)) made_by.insert(block.header.validator.to_text());
    return made_by.size();
  }

  std::string transfer(const std::string& from, const std::string& to) {
    const auto chain = devnet_->chain(0);
    for (std::size_t at = 0; at < chain.size(); ++at) {
      for (const auto& transaction : chain[at].body.transactions) {
        const auto& data = transaction.data;
        if (data.from != from || records::wallet_address_text(data.to) != to) continue;
        const auto end = chain.begin() + static_cast<std::ptrdiff_t>(at);
        const std::vector<records::Block> before(chain.begin(), end);
        const std::vector<records::Block> with(chain.begin(), end + 1);
        records::Block coinbase_only = chain[at];
        coinbase_only.body.transactions.clear();
        const std::vector<records::Block> coinbase{coinbase_only};
        auto field = [](const char* name, const std::string& value) {
          return std::string(",\"") + name + "\":" + quoted(value);
        };
        return "{\"block\":" + std::to_string(chain[at].header.number) +
               field("value", decimal::to_string(data.value)) +
               field("fee", decimal::to_string(data.fee)) +
               field("from_change",
                     difference(balance_text(with, from), balance_text(before, from))) +
               field("to_change", difference(balance_text(with, to), balance_text(before, to))) +
               field("from_payouts", balance_text(coinbase, from)) +
               field("to_payouts", balance_text(coinbase, to)) + "}";
      }
    }
    return "{\"block\":0}";
  }

  void stop_driving() {
    {
      const std::lock_guard lock(pace_mutex_);
      stopping_ = true;
    }
    pace_.notify_all();
    if (driver_.joinable()) driver_.join();
  }

  std::mutex pace_mutex_;  // guards the pause between two driven blocks
  std::condition_variable pace_;
  std::atomic<bool> stopping_ = false;
  std::thread driver_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> databases(argv + 1, argv + argc);
  RoadNetwork network;
  if (!network.start()) {
    answer("{\"error\":\"the network did not start making blocks\"}");
    network.serve(databases);  // still drops everything once the suite lets go
    return 1;
  }
  network.serve(databases);
  return 0;
}
