#include "tests/network/network_fixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "marrowvale_keypair/key_pair.hpp"
#include "platform/http/client.hpp"
#include "src/generator/mod.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/message_json.hpp"
#include "src/records/service_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/newest_blocks.hpp"
#include "src/store/record_queries.hpp"
#include "tools/devnet/balance.hpp"

extern char** environ;

namespace network_testing {

namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string unique_name(std::string_view prefix) {
  std::random_device random;
  return std::string(prefix) + std::to_string(random()) + std::to_string(random());
}

const std::vector<std::string>& fixed_phrases() {
  static const std::vector<std::string> phrases = {
      "collect phone prefer always noble index awkward small century bacon bunker exact exotic "
      "fury bulb tragic frame involve diamond duck soon gravity lava advance",
      "chef wagon rural exit raccoon camp acoustic shoot oblige story gravity prize open knife "
      "novel grocery cement onion gold feature drum pipe aware crazy",
      "museum scrub team marble voice author there argue man monster depth road desk letter "
      "crack wink outside inspire host tent total stairs soft obvious",
      "wait aspect wealth runway parade income grid upper tag swap swarm parent vague ski salute "
      "awesome insane faculty lion abuse sell typical arena cotton",
      "episode beef bid valley artwork ankle tone orphan purchase divert weasel relief battle "
      "noise goose tent notable trouble foam symbol garlic consider bicycle jacket",
      "artist source comic romance bird badge moment offer grow swift hold three grocery public "
      "math clarify seek rocket wine embrace fog future burger rent",
      "attend wire derive artist link volcano mass type castle wave chase ostrich wasp disagree "
      "life barrel mask push inner topic brick collect delay lion",
  };
  return phrases;
}

NodeProcess::NodeProcess(NodeSpec spec) : spec_(std::move(spec)) {}

std::unique_ptr<NodeProcess> NodeProcess::start(NodeSpec spec) {
  std::unique_ptr<NodeProcess> node(new NodeProcess(std::move(spec)));
  const NodeSpec& s = node->spec_;
  std::filesystem::create_directories(s.folder);
  const auto key = keypair::public_key_from_phrase(s.seed_phrase);
  if (!key) {
    ADD_FAILURE() << "a fixed phrase gives no key";
    return nullptr;
  }
  node->wallet_ = keypair::wallet_address(*key);
  {
    std::ofstream wallet(s.folder / "wallet");
    wallet << s.seed_phrase << "\n";
  }
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("MARROWVALE_")) variables.emplace_back(*entry);
  }
  variables.push_back("MARROWVALE_SERVICE_URL=" + s.service_url);
  variables.push_back("MARROWVALE_DB_NAME=" + s.database_name);
  variables.push_back("MARROWVALE_MONGODB_URI=" + node->database_uri());
  variables.push_back("MARROWVALE_PROBE_HOST=localhost");
  variables.push_back("MARROWVALE_BALANCE_TIMEOUT_MS=2000");
  variables.push_back("MARROWVALE_RESTART_PAUSE_MS=100");
  variables.push_back("MARROWVALE_RESTART_PAUSE_MAX_MS=2000");
  variables.push_back("MARROWVALE_TIMER_SECOND_MS=" + std::to_string(s.timer_second.count()));
  std::vector<char*> env;
  for (auto& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);

  std::array<int, 2> out{};
  if (pipe(out.data()) != 0) {
    ADD_FAILURE() << "no pipe";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, s.folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string errors = (s.folder / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Nothing else of the test's: a relay's listening socket held open by a node would keep its
  // address taken after the relay stopped.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = MARROWVALE_NODE_PROGRAM;
  std::string wallet_file = (s.folder / "wallet").string();
  std::array<char*, 3> argv{program.data(), wallet_file.data(), nullptr};
  const int spawned =
      posix_spawn(&node->pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start " << program;
    return nullptr;
  }
  node->reader_ = std::thread([raw = node.get(), fd = out[0]] { raw->read_output(fd); });
  return node;
}

// Each line is "<event name> <payload as JSON>"; a text payload is a JSON string.
void NodeProcess::read_output(int fd) {
  std::string pending;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string name = line.substr(0, space);
      const std::string payload = line.substr(space + 1);
      // The program's console lines share the stream; an event's payload is JSON.
      if (auto text = records::decode_text_reply(payload)) {
        sink_->emit_event(name, events::EventPayload::text(std::move(*text)));
      } else if (!payload.empty() &&
                 std::string_view("[{-0123456789tfn").find(payload[0]) != std::string_view::npos) {
        sink_->emit_event(name, events::EventPayload::json(payload));
      }
    }
  }
  close(fd);
  sink_->emit_text("ended", "");
}

bool NodeProcess::ended() const {
  return sink_->wait_for(
      "ended", [](auto&) { return true; }, std::chrono::milliseconds(0));
}

std::optional<int> NodeProcess::exit_status() {
  if (!status_ && pid_ > 0 && ended()) {
    int raw = 0;
    if (waitpid(pid_, &raw, 0) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
  }
  return status_;
}

void NodeProcess::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
  sink_->wait_for(
      "ended", [](auto&) { return true; }, std::chrono::seconds(10));
  (void)exit_status();
}

void NodeProcess::stop(std::chrono::milliseconds limit) {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  if (!sink_->wait_for(
          "ended", [](auto&) { return true; }, limit)) {
    ADD_FAILURE() << spec_.folder << ": the node did not end on SIGTERM";
  }
  kill();
}

NodeProcess::~NodeProcess() {
  stop();
  if (reader_.joinable()) reader_.join();
  if (auto db = store::connect_database_at(database_uri(), spec_.database_name)) {
    (void)db->drop();
  }
  std::error_code ignored;
  std::filesystem::remove_all(spec_.folder, ignored);
}

std::string NodeProcess::database_uri() const {
  return spec_.database_uri.empty() ? store::database_uri() : spec_.database_uri;
}

std::string NodeProcess::peer_id(std::chrono::milliseconds limit) const {
  if (!sink_->wait_for(
          "peerid", [](auto&) { return true; }, limit))
    return {};
  return sink_->values_of("peerid").back();
}

std::vector<records::Block> NodeProcess::blocks() const {
  auto db = store::connect_database_at(database_uri(), spec_.database_name);
  if (!db) return {};
  auto list = store::newest_blocks(*db, 0, 1'000'000);
  std::reverse(list.blocks.begin(), list.blocks.end());
  return list.blocks;
}

std::vector<records::Validator> NodeProcess::validators() const {
  auto db = store::connect_database_at(database_uri(), spec_.database_name);
  if (!db) return {};
  auto found = store::find_validators(*db);
  return found ? *found : std::vector<records::Validator>{};
}

std::string NodeProcess::log_text() const {
  return file_text(spec_.folder / "marrowvale.log");
}

bool NodeProcess::wait_for_log(std::string_view text, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (log_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until || ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string NodeProcess::error_text() const {
  return file_text(spec_.folder / "stderr");
}

std::int64_t newest_block(const NodeProcess& node) {
  std::int64_t high = 0;
  for (const auto& number : node.events().values_of("block")) {
    high = std::max<std::int64_t>(high, std::stoll(number));
  }
  return high;
}

TransactionSource::TransactionSource(std::string service_url, std::string phrase)
    : service_url_(std::move(service_url)), phrase_(std::move(phrase)) {
  key_.key = *keypair::public_key_from_phrase(phrase_);
}

std::expected<std::string, std::string> TransactionSource::send(const std::string& to,
                                                                const std::string& value) {
  auto recipient = records::decode_wallet_address(to);
  auto amount = decimal::parse(value);
  if (!recipient || !amount) return std::unexpected("unreadable recipient or value");
  const records::Amount fee =
      decimal::rescale(*decimal::multiply(*amount, *decimal::parse("0.01")), 12);
  auto built = generator::build_transaction(phrase_, key_, records::wallet_address_text(key_),
                                            *recipient, decimal::rescale(*amount, 12), fee, "");
  if (!built) return std::unexpected(built.error());
  std::string body;
  records::encode_transaction(body, *built);
  auto answer = http::post_json(service_url_ + "/jrpc/trx", body);
  if (!answer) return std::unexpected("the web service did not answer");
  auto reply = records::decode_tx_res(answer->body);
  if (!reply || reply->status != "success") return std::unexpected(answer->body);
  sent_.push_back(built->hash);
  return built->hash;
}

void NetworkTest::TearDown() {
  if (HasFailure()) {
    for (const auto& node : nodes_) {
      if (!node) continue;
      std::cerr << "--- node " << node->spec().folder << " (" << node->wallet() << ")\n";
      const auto events = node->events().events();
      const std::size_t first = events.size() > 40 ? events.size() - 40 : 0;
      for (std::size_t i = first; i < events.size(); ++i) {
        std::cerr << "event " << events[i].name << " " << events[i].payload.value << "\n";
      }
      std::cerr << node->error_text();
      for (const auto& validator : node->validators()) {
        std::cerr << "validator " << validator.peerid.to_text() << " waiting " << validator.waiting
                  << "\n";
      }
      const std::string log = node->log_text();
      std::cerr << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << "\n";
    }
  }
  nodes_.clear();
  devnet_.reset();
}

void NetworkTest::start_devnet(std::size_t relays) {
  devnet::DevnetOptions options;
  options.relays.assign(relays, devnet::RelayOptions{});
  options.service.dump_database_uri = store::database_uri();
  options.threads = 3;
  auto started = devnet::Devnet::start(std::move(options));
  ASSERT_TRUE(started.has_value()) << started.error();
  devnet_.emplace(std::move(*started));
  transactions_.emplace(devnet_->service_url(), fixed_phrases().at(0));
}

NodeProcess& NetworkTest::start_node(std::size_t index, std::string database_uri) {
  const std::string name = unique_name("mvtest_net_");
  NodeSpec spec{fixed_phrases().at(index), devnet_->service_url(), name,
                std::filesystem::temp_directory_path() / name};
  spec.database_uri = std::move(database_uri);
  spec.timer_second = timer_second_;
  if (nodes_.size() <= index) nodes_.resize(index + 1);
  nodes_[index] = NodeProcess::start(std::move(spec));
  return *nodes_[index];
}

void NetworkTest::start_network(std::size_t count) {
  auto& first = start_node(1);
  const std::string first_id = first.peer_id();
  ASSERT_FALSE(first_id.empty());
  ASSERT_TRUE(first.events().wait_for_value("block", "1", kWait));
  for (std::size_t index = 2; index <= count; ++index) {
    ASSERT_NO_FATAL_FAILURE(join(index));
  }
}

void NetworkTest::join(std::size_t index, std::string database_uri) {
  const std::size_t from = devnet_->events().size();
  auto& node = start_node(index, std::move(database_uri));
  const std::string id = node.peer_id();
  ASSERT_FALSE(id.empty());
  auto announced = [&] {
    return devnet_->events()
        .wait_for(
            [&](const devnet::Event& e) {
              return e.kind == devnet::EventKind::kSyncMessage && e.detail == id;
            },
            std::chrono::milliseconds(0), from)
        .has_value();
  };
  const auto until = std::chrono::steady_clock::now() + kWait;
  NodeProcess& watch = *running_nodes().front();
  while (!announced() && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(drive_blocks(watch, newest_block(watch) + 1, kWait))
        << "no block while node " << index << " joins";
  }
  ASSERT_TRUE(announced()) << "node " << index << " never announced itself";
}

std::vector<NodeProcess*> NetworkTest::running_nodes() const {
  std::vector<NodeProcess*> running;
  for (const auto& node : nodes_) {
    if (node && !node->ended()) running.push_back(node.get());
  }
  return running;
}

bool NetworkTest::wait_for_blocks(std::int64_t count, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (NodeProcess* node : running_nodes()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const bool reached = node->events().wait_for(
        "block", [&](const std::string& number) { return std::stoll(number) >= count; },
        std::max(left, std::chrono::milliseconds(0)));
    if (!reached) return false;
  }
  return true;
}

bool NetworkTest::wait_for_same_chain(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto highest = [this] {
    std::int64_t high = 0;
    for (const NodeProcess* node : running_nodes()) high = std::max(high, newest_block(*node));
    return high;
  };
  for (std::int64_t target = highest();;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0) || !wait_for_blocks(target, left)) return false;
    const std::int64_t now = highest();
    if (now == target) return true;
    target = now;
  }
}

bool NetworkTest::drive_blocks(NodeProcess& watch, std::int64_t count,
                               std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const std::string to = watch.wallet();
  auto newest = [&] { return newest_block(watch); };
  while (std::chrono::steady_clock::now() < until) {
    const std::int64_t before = newest();
    if (before >= count) return true;
    for (int i = 0; i < 2; ++i) {
      if (auto sent = transactions_->send(to, "0.5"); !sent) {
        ADD_FAILURE() << "submission refused: " << sent.error();
        return false;
      }
    }
    // A pair makes a block unless a leader is being replaced; the next pair goes out after a
    // block or a short bound, whichever comes first.
    watch.events().wait_for(
        "block", [&](const std::string& number) { return std::stoll(number) > before; },
        std::chrono::seconds(3));
  }
  return newest() >= count;
}

void NetworkTest::expect_one_chain(std::size_t producers) {
  std::vector<std::vector<records::Block>> chains;
  for (NodeProcess* node : running_nodes()) chains.push_back(node->blocks());
  ASSERT_FALSE(chains.empty());
  std::size_t shortest = chains[0].size();
  for (const auto& chain : chains) {
    shortest = std::min(shortest, chain.size());
    std::set<std::int64_t> numbers;
    std::set<std::string> previous;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const records::Header& header = chain[i].header;
      EXPECT_TRUE(numbers.insert(header.number).second) << "number " << header.number << " twice";
      EXPECT_TRUE(previous.insert(header.previous).second)
          << "two blocks follow " << header.previous;
      EXPECT_EQ(header.number, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(header.previous,
                i == 0 ? std::string("This Is The Genesis Block") : chain[i - 1].header.hash)
          << "block " << header.number;
    }
  }
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < shortest; ++i) {
      ASSERT_EQ(chain[i].header.hash, chains[0][i].header.hash) << "fork at block " << i + 1;
    }
  }
  std::set<std::string> made_by;
  for (const auto& block : chains[0]) made_by.insert(block.header.validator.to_text());
  if (producers > 0) {
    EXPECT_EQ(made_by.size(), producers) << "not every validator made a block";
  }
}

void NetworkTest::expect_waiting_rule(std::size_t producers,
                                      const std::map<std::string, std::int64_t>& left) {
  const auto chain = running_nodes().at(0)->blocks();
  std::map<std::string, std::int64_t> last_made;
  for (const auto& block : chain) {
    const std::int64_t number = block.header.number;
    const std::string producer = block.header.validator.to_text();
    if (last_made.contains(producer)) {
      std::string expected;
      std::int64_t oldest = number;
      for (const auto& [peer, made] : last_made) {
        const auto gone = left.find(peer);
        if (gone != left.end() && gone->second < number) continue;
        if (made < oldest) {
          oldest = made;
          expected = peer;
        }
      }
      EXPECT_EQ(producer, expected) << "block " << number;
    }
    last_made[producer] = number;
  }
  EXPECT_EQ(last_made.size(), producers) << "not every validator made a block";
}

void NetworkTest::expect_same_validators() {
  const auto nodes = running_nodes();
  ASSERT_FALSE(nodes.empty());
  auto waiting_of = [](const NodeProcess& node) {
    std::map<std::string, std::int64_t> waiting;
    for (const auto& validator : node.validators()) {
      EXPECT_TRUE(waiting.emplace(validator.peerid.to_text(), validator.waiting).second)
          << node.spec().folder << " holds " << validator.peerid.to_text() << " twice";
    }
    return waiting;
  };
  const auto first = waiting_of(*nodes.front());
  EXPECT_EQ(first.size(), nodes.size());
  for (const NodeProcess* node : nodes) {
    EXPECT_TRUE(first.contains(node->peer_id())) << node->spec().folder << " is no validator";
    EXPECT_EQ(waiting_of(*node), first) << node->spec().folder;
  }
}

void NetworkTest::expect_balances_match(const NodeProcess& node) {
  const auto chain = node.blocks();
  std::vector<std::string> wallets;
  for (const auto& other : nodes_) {
    if (other) wallets.push_back(other->wallet());
  }
  wallets.push_back(
      keypair::wallet_address(*keypair::public_key_from_phrase(fixed_phrases().at(0))));
  for (std::size_t relay = 0; relay < devnet_->relays().size(); ++relay) {
    if (!devnet_->relay_running(relay)) continue;
    ASSERT_EQ(devnet_->chain(relay).size(), chain.size()) << "relay " << relay;
    for (const auto& wallet : wallets) {
      const auto sum = devnet::wallet_balance(chain, *records::decode_wallet_address(wallet));
      ASSERT_TRUE(sum.has_value());
      EXPECT_EQ(devnet_->balance_of(relay, wallet), decimal::to_string(*sum))
          << "relay " << relay << " wallet " << wallet;
    }
  }
}

}  // namespace network_testing
