/*
 * Starts a node program with posix_spawn, follows it through the pipe on its standard output, and
 * ends it with signals. A reader thread turns output lines into events in the sink and adds
 * "ended" once the output closes; the stop, kill, exit status and log waits hang on that event.
 * status_ stays empty until the child is reaped, and signals go out only while it is empty. Blocks
 * and validators come over a new connection to the node's database, not from the program.
 */
#include "tests/network/node_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <sstream>

#include "src/records/message_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/validators.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/network/database_server.hpp"

extern char** environ;

namespace network_testing {

namespace {

// A file that is missing or cannot be opened gives an empty text, not an error.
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

NodeProcess::NodeProcess(NodeSpec spec) : spec_(std::move(spec)) {}

std::expected<std::unique_ptr<NodeProcess>, std::string> NodeProcess::start(NodeSpec spec) {
  std::unique_ptr<NodeProcess> node(new NodeProcess(std::move(spec)));
  const NodeSpec& s = node->spec_;
  std::filesystem::create_directories(s.folder);
  const auto key = wallet::public_key_from_phrase(s.seed_phrase);
  if (!key) return std::unexpected("a fixed phrase gives no key");
  node->wallet_ = wallet::wallet_address(*key);
  {
    // The end of this block closes the file, so the phrase is written out before the program,
    // which gets this path as its argument, is spawned.
    std::ofstream wallet(s.folder / "wallet");
    wallet << s.seed_phrase << "\n";
  }
  std::vector<std::string> variables;
  // The test's own MARROWVALE_ settings are left out: they would reach the node where nothing
  // below sets them, and stand twice in its environment where something does.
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
  if (s.service_timeout.count() > 0) {
    variables.push_back("MARROWVALE_SERVICE_TIMEOUT_MS=" +
                        std::to_string(s.service_timeout.count()));
  }
  variables.push_back("MARROWVALE_DB_OUTAGE_LIMIT_MS=" + std::to_string(s.db_outage_limit.count()));
  if (s.mempool_event_spacing) {
    variables.push_back("MARROWVALE_MEMPOOL_EVENT_MS=" +
                        std::to_string(s.mempool_event_spacing->count()));
  }
  variables.push_back("MARROWVALE_WORKING_FOLDER=" + s.folder.string());
  // These pointers go into the strings of `variables`, so nothing may be added to that vector from
  // here until the spawn.
  std::vector<char*> env;
  for (auto& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);

  std::array<int, 2> out{};
  if (pipe(out.data()) != 0) return std::unexpected("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these actions in the order added, so the later stderr path and the wallet
  // argument are resolved from s.folder, which therefore has to be an absolute path.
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
  // With this write end left open, the reader would never see the end of the output, and "ended"
  // would never come.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::unexpected("cannot start " + program);
  }
  // The thread keeps a plain pointer: the object stays at its heap address when the unique_ptr is
  // moved, and the destructor joins the thread before the members go.
  node->reader_ = std::thread([raw = node.get(), fd = out[0]] { raw->read_output(fd); });
  return node;
}

// Each line is "<event name> <payload as JSON>"; a text payload is a JSON string.
void NodeProcess::read_output(int fd) {
  std::string pending;
  // Where the search for the line's end goes on: a `mempool` line runs to megabytes, and searched
  // from its start at every read it would cost the square of its length, which held the node
  // back at its pipe.
  std::size_t searched = 0;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    // Zero means that no write end is open any more; a read error ends the loop the same way.
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n', searched)) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      searched = 0;
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string name = line.substr(0, space);
      // Checked before the payload is copied or decoded, so an unrecorded `mempool` line costs
      // neither.
      if (!spec_.record_mempool && name == "mempool") continue;
      const std::string payload = line.substr(space + 1);
      // The program's console lines share the stream; an event's payload is JSON.
      if (auto text = records::decode_text_reply(payload)) {
        sink_->emit_event(name, base::EventPayload::text(std::move(*text)));
      } else if (!payload.empty() &&
                 std::string_view("[{-0123456789tfn").find(payload[0]) != std::string_view::npos) {
        // Only the first character is looked at and the payload goes on unparsed: `block 12`
        // passes by its digit, a payload starting with `o` is dropped.
        sink_->emit_event(name, base::EventPayload::json(payload));
      }
    }
    // No line end is left in `pending` here. After "block 12\nblo" the rest is "blo" and the next
    // search starts at 3; once "ck 13\n" is appended it finds the line end at 8 and cuts "block
    // 13".
    searched = pending.size();
  }
  close(fd);
  // Sent last, so whoever sees "ended" also finds the events of the lines before it.
  sink_->emit_text("ended", "");
}

bool NodeProcess::ended() const {
  // A limit of zero makes this a look at what is already recorded.
  return sink_->wait_for(
      "ended", [](auto&) { return true; }, std::chrono::milliseconds(0));
}

std::optional<int> NodeProcess::exit_status() {
  if (!status_ && pid_ > 0 && ended()) {
    int raw = 0;
    // A child can be reaped only once, so the result is kept in status_. An exit with 3 gives 3;
    // an end by SIGKILL, signal 9, gives 137.
    if (waitpid(pid_, &raw, 0) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
  }
  return status_;
}

std::string NodeProcess::end_reason() {
  if (!ended()) return {};
  const auto status = exit_status();
  std::string reason = spec_.folder.string() + " ended with exit status " +
                       (status ? std::to_string(*status) : std::string("unknown"));
  if (const auto errors = sink_->values_of("error"); !errors.empty()) {
    reason += ": " + errors.back();
  }
  std::string errors = error_text();
  while (!errors.empty() && errors.back() == '\n') errors.pop_back();
  // The trailing line ends are gone by now, or the last line would be empty. With a single line
  // rfind gives npos, and npos + 1 is 0: the whole text.
  if (!errors.empty()) reason += "; standard error: " + errors.substr(errors.rfind('\n') + 1);
  return reason;
}

void NodeProcess::kill() {
  // pid_ is -1 before a start, and a signal to -1 goes to every process the user may signal; after
  // the reaping the number may belong to another process.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
  sink_->wait_for(
      "ended", [](auto&) { return true; }, std::chrono::seconds(10));
  (void)exit_status();
}

void NodeProcess::stop(std::chrono::milliseconds limit) {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a paused program takes its SIGTERM only once it runs
  }
  if (!sink_->wait_for(
          "ended", [](auto&) { return true; }, limit)) {
    if (spec_.report_fault) {
      spec_.report_fault(spec_.folder.string() + ": the node did not end on SIGTERM");
    }
  }
  // Also needed after an orderly end, since it collects the exit status.
  kill();
}

void NodeProcess::pause() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGSTOP);
}

void NodeProcess::resume() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGCONT);
}

// The order matters: the program ends first, so that the reader can finish and nothing writes to
// the database after the drop. The node's own server, held by spec_, is released only after this
// body and still answers the drop.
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
  if (spec_.own_server) return spec_.own_server->uri();
  return spec_.database_uri.empty() ? store::database_uri() : spec_.database_uri;
}

std::string NodeProcess::peer_id(std::chrono::milliseconds limit) const {
  if (!sink_->wait_for(
          "peerid", [](auto&) { return true; }, limit))
    return {};
  // The wait has seen at least one value, so back() has one to return; on a timeout the result is
  // empty.
  return sink_->values_of("peerid").back();
}

std::vector<records::Block> NodeProcess::blocks() const {
  auto db = store::connect_database_at(database_uri(), spec_.database_name);
  // An empty list can thus mean a failed connection as well as an empty chain.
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
  // The text is looked for before the time and the end are checked, so a limit of zero still gives
  // one look, and a node that has ended can still match.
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
    // The maximum, not the last value: after 1, 2, 3, 1 the result stays 3.
    high = std::max<std::int64_t>(high, std::stoll(number));
  }
  return high;
}

}  // namespace network_testing
