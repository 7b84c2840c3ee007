/*
 * Builds a block-making test network in stages and keeps it moving. start_devnet has to succeed
 * first, because start_node uses devnet_ and transactions_ without checking them. start_node then
 * fills a slot in nodes_, and the waits and drives work on the nodes still running in those slots.
 * drive_blocks pays from wallets handed to transactions_, so join, which needs fresh blocks,
 * relies on an earlier node having been paid by the chain.
 */
#include "tests/network/local_network.hpp"

#include <algorithm>

#include "platform/crypto/sha.hpp"
#include "src/store/db.hpp"
#include "src/wallet/mnemonic.hpp"
#include "tests/network/database_server.hpp"

namespace network_testing {

const std::vector<std::string>& fixed_phrases() {
  // The position in this list is the node index, so reordering or inserting phrases gives nodes
  // other wallets. The list is built once, and the returned reference stays valid for the rest of
  // the program.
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
      "enrich please purpose tone usage theory retreat timber emotion detect soul assist news "
      "curtain assume mind illegal prize fire depth insane raccoon glide father",
      "only subject hamster silk boring nothing lunch rack bar protect shy tooth similar spread "
      "witness grit spin truly voyage dress code paddle canal helmet",
      "goddess blue submit someone quiz ten double grid heavy raccoon diagram behave device door "
      "smooth round regular note tube budget power just prosper bone",
      "fine prison pass cash token wonder symptom exhaust plate orient business fatal pulse pond "
      "rail wool leg angry tribe tenant goddess monitor mention work",
  };
  return phrases;
}

std::string node_phrase(std::size_t index) {
  // With eleven phrases in the list, index 10 still takes a fixed one and index 11 is the first to
  // be derived.
  if (index < fixed_phrases().size()) return fixed_phrases()[index];
  // The 32-byte digest is 256 bits of entropy, the size that yields 24 words. Changing the hashed
  // text changes the wallet of each derived node.
  const auto entropy = crypto::sha256("marrowvale test node " + std::to_string(index));
  return *wallet::mnemonic_from_entropy(entropy);
}

LocalNetwork::LocalNetwork(FaultReporter report_fault) : report_fault_(std::move(report_fault)) {}

std::expected<void, std::string> LocalNetwork::start_devnet(std::size_t relays,
                                                            std::vector<records::Block> chain) {
  devnet::DevnetOptions options;
  devnet::RelayOptions relay;
  relay.chain = std::move(chain);
  // Each relay gets its own copy of the starting chain.
  options.relays.assign(relays, relay);
  options.service.dump_database_uri = store::database_uri();
  options.threads = 3;
  auto started = devnet::Devnet::start(std::move(options));
  if (!started) return std::unexpected(started.error());
  // The devnet is moved into its member before transactions_ is built, since transactions_ is
  // given the member itself and not the local result.
  devnet_.emplace(std::move(*started));
  transactions_.emplace(*devnet_);
  return {};
}

std::expected<NodeProcess*, std::string> LocalNetwork::start_node(std::size_t index,
                                                                  std::string database_uri) {
  const std::string name = unique_name("mvtest_net_");
  NodeSpec spec{node_phrase(index), devnet_->service_url(), name,
                std::filesystem::temp_directory_path() / name};
  spec.database_uri = std::move(database_uri);
  // A server named by the caller wins over own_database_servers_. If the new server does not
  // start, the return comes before nodes_ is touched, so a node already in this slot stays.
  if (own_database_servers_ && spec.database_uri.empty()) {
    spec.own_server = std::make_shared<DatabaseServer>();
    if (!spec.own_server->start()) {
      return std::unexpected("no database server of its own would start for node " +
                             std::to_string(index) + "; see " + spec.own_server->folder().string());
    }
  }
  spec.timer_second = timer_second_;
  spec.service_timeout = service_timeout_;
  spec.db_outage_limit = db_outage_limit_;
  spec.report_fault = report_fault_;
  spec.record_mempool = record_mempool_;
  spec.mempool_event_spacing = mempool_event_spacing_;
  // Slots are addressed by node index, so starting node 3 first leaves slots 0 to 2 null. That is
  // why loops over nodes_ test the pointer before using it.
  if (nodes_.size() <= index) nodes_.resize(index + 1);
  // The node's wallet pays for transactions once its blocks have paid it.
  transactions_->hold(spec.seed_phrase);
  // This moves spec away, so the seed phrase has to be handed to transactions_ before it.
  auto started = NodeProcess::start(std::move(spec));
  if (!started) {
    // A failed start empties the slot, which also drops a node started earlier under the same
    // index.
    nodes_[index].reset();
    return std::unexpected(started.error());
  }
  nodes_[index] = std::move(*started);
  // The caller borrows this pointer: it lasts until the slot is reset or replaced. Growing nodes_
  // does not disturb it, because the vector moves only the owning pointers.
  return nodes_[index].get();
}

std::expected<void, std::string> LocalNetwork::start_network(std::size_t count) {
  auto first = start_node(1);
  if (!first) return std::unexpected(first.error());
  if ((*first)->peer_id().empty()) return std::unexpected("node 1 announced no peer id");
  // Node 1 is waited for without sending any transactions, as no wallet has been paid before the
  // first block.
  if (!(*first)->events().wait_for_value("block", "1", kWait)) {
    return std::unexpected("node 1 made no first block");
  }
  // The first failed join stops the loop and leaves the nodes started so far running. A count of 0
  // or 1 still starts node 1.
  for (std::size_t index = 2; index <= count; ++index) {
    if (auto joined = join(index); !joined) return joined;
  }
  return {};
}

std::expected<void, std::string> LocalNetwork::join(std::size_t index, std::string database_uri) {
  // Taken before the node starts, so an announcement made during the start is still found, while
  // an older one with the same id is not mistaken for it.
  const std::size_t from = devnet_->events().size();
  auto started = start_node(index, std::move(database_uri));
  if (!started) return std::unexpected(started.error());
  const std::string id = (*started)->peer_id();
  if (id.empty()) return std::unexpected("node " + std::to_string(index) + " announced no peer id");
  if (auto announced = drive_until_announced(id, from); !announced) {
    return std::unexpected("node " + std::to_string(index) + ": " + announced.error());
  }
  return {};
}

std::expected<void, std::string> LocalNetwork::drive_until_announced(const std::string& id,
                                                                     std::size_t from) {
  // The zero limit turns the wait into a look at what is already recorded from `from` on.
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
  // Needs at least one running node. It takes the lowest running index, which may be the joining
  // node itself.
  NodeProcess& watch = *running_nodes().front();
  while (!announced() && std::chrono::steady_clock::now() < until) {
    // Drives one block at a time so the announcement is checked after each. Every such drive has
    // its own kWait, so a drive begun just before the deadline can stretch the total to about
    // twice kWait.
    const auto driven = drive_blocks(watch, newest_block(watch) + 1, kWait);
    if (!driven || !*driven) {
      return std::unexpected("no block while it joins" +
                             (driven ? std::string() : ": submission refused: " + driven.error()));
    }
  }
  // Looks once more, because the last block may have brought the announcement just as time ran
  // out.
  if (!announced()) return std::unexpected("it never announced itself");
  return {};
}

std::vector<NodeProcess*> LocalNetwork::running_nodes() const {
  std::vector<NodeProcess*> running;
  for (const auto& node : nodes_) {
    if (node && !node->ended()) running.push_back(node.get());
  }
  return running;
}

bool LocalNetwork::wait_for_blocks(std::int64_t count, std::chrono::milliseconds limit) {
  // One deadline covers all nodes, which are waited for in turn: with a limit of 10 s, if the
  // first takes 7 s the second has 3 s left.
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto running = running_nodes();
  for (NodeProcess* node : running) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // Only the events that came since the last look are read: under a heavy load a node
    // prints thousands, and a wait that read them all at each new one would take a core.
    std::size_t read = 0;
    const bool reached = node->events().wait_until(
        [&](const std::vector<base::testing::RecordedEvent>& events) {
          // Skipping the events already read is sound because a match among them would have ended
          // the wait. With 120 read and 125 recorded, five are examined.
          const auto from = events.begin() + static_cast<std::ptrdiff_t>(read);
          read = events.size();
          return std::any_of(from, events.end(), [&](const auto& event) {
            return event.name == "ended" ||
                   (event.name == "block" && std::stoll(event.payload.value) >= count);
          });
        },
        std::max(left, std::chrono::milliseconds(0)));
    // An "ended" event also satisfies the wait, so ended() is what tells a stopped node from one
    // that reached the count.
    if (!reached || node->ended()) return false;
  }
  // A node that ended after its own wait was over ends this one too.
  return std::none_of(running.begin(), running.end(),
                      [](const NodeProcess* node) { return node->ended(); });
}

std::string LocalNetwork::ended_nodes() const {
  std::string reasons;
  for (const auto& node : nodes_) {
    if (node && node->ended()) reasons += node->end_reason() + "\n";
  }
  return reasons;
}

bool LocalNetwork::wait_for_same_chain(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto highest = [this] {
    std::int64_t high = 0;
    for (const NodeProcess* node : running_nodes()) high = std::max(high, newest_block(*node));
    return high;
  };
  // With nodes at 7, 9 and 8 the target is 9. If the newest is 10 once all have reached 9, the
  // round repeats with 10; if it is still 9, the chains have settled.
  for (std::int64_t target = highest();;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0) || !wait_for_blocks(target, left)) return false;
    const std::int64_t now = highest();
    if (now == target) return true;
    target = now;
  }
}

std::expected<bool, std::string> LocalNetwork::drive_blocks(NodeProcess& watch, std::int64_t count,
                                                            std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const std::string to = watch.wallet();
  auto newest = [&] { return newest_block(watch); };
  while (std::chrono::steady_clock::now() < until) {
    // Read before sending, so a block made while the pair goes out already counts as new in the
    // wait below.
    const std::int64_t before = newest();
    if (before >= count) return true;
    // Until a block has paid a node's wallet (at the network's start: its first block) no one
    // can pay; after that, a pair whose coins are still pending waits for the next block.
    for (int i = 0; i < 2 && transactions_->funded("0.5"); ++i) {
      // A refused submission ends the whole drive at once instead of being tried again.
      if (auto sent = transactions_->send(to, "0.5"); !sent) return std::unexpected(sent.error());
    }
    // A pair makes a block unless a leader is being replaced; the next pair goes out after a
    // block or a short bound, whichever comes first.
    watch.events().wait_for(
        "block", [&](const std::string& number) { return std::stoll(number) > before; },
        std::chrono::seconds(3));
  }
  // The deadline is checked only between rounds, so the final round may still have delivered the
  // block that was asked for.
  return newest() >= count;
}

}  // namespace network_testing
