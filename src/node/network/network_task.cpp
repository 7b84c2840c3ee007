/*
 * Runs the node as repeated cycles, each with its own host, over one database connection. A cycle
 * prepares the database, builds the host, reaches a relay and hands everything to the event loop,
 * whose stop reason decides between another cycle and the end. Blocking calls go through the
 * offload and are awaited, so the steps keep their order. Failed relays and returned transactions
 * are kept outside the cycle and link one run to the next.
 */
#include "src/node/network/network_task.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "platform/runtime/sleep.hpp"
#include "src/base/write_log.hpp"
#include "src/node/loop/loop_texts.hpp"
#include "src/node/network/event_loop.hpp"
#include "src/node/network/network_start.hpp"
#include "src/node/peer/peer_host.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/db.hpp"
#include "src/store/indexes.hpp"
#include "src/store/relays.hpp"

namespace node {
namespace {

using base::write_log;

// Restarting is the default: a cause other than kFinal leads to another cycle, so a cause added
// later restarts too unless it is excluded here.
bool restarts(const StopReason& reason) {
  return reason.cause != StopReason::Cause::kFinal;
}

// Logs `text`, emits it as `error`: how the task reports what ends it.
void report_end(NodeServices& services, const std::string& text) {
  write_log(text);
  services.sink->emit_text("error", text);
}

// The probe and the relay steps of a cycle; the first failure's text ends the step.
Awaitable<std::expected<void, std::string>> reach_relay(NodeServices& services,
                                                        const mongo::Database& db, p2p::Host& host,
                                                        const std::vector<std::string>& failed) {
  base::EventSink& sink = *services.sink;
  sink.emit_text("status", std::string(texts::kCheckInternet));
  // The closure holds its own copy of the host name, so the offloaded call does not read the
  // settings.
  auto probe = [host_name = services.settings.probe_host] {
    return node::probe_internet(host_name);
  };
  const bool online = co_await services.offload.run(probe);
  if (!online) {
    co_return std::unexpected(std::string(texts::kInternetLost));
  }
  sink.emit_text("status", std::string(texts::kInternetConnected));
  sink.emit_text("status", std::string(texts::kCheckingRelays));
  auto count_known = [db] { return store::count_relays(db, store::RelayList::kKnown); };
  auto known = co_await services.offload.run(count_known);
  // A failed count is treated like an empty list and leads to a download. After a successful drop
  // the count is normally zero; relays kept because the drop failed are dialled without a new
  // download.
  if (!known || *known == 0) {
    auto fetch = [db, url = services.settings.service_url,
                  limit = services.settings.service_timeout] {
      return node::fetch_relay_addresses(db, url, limit);
    };
    auto fetched = co_await services.offload.run(fetch);
    if (!fetched) {
      co_return std::unexpected(fetched.error());
    }
  }
  // services and host are captured by reference, which holds because this coroutine waits for the
  // call to finish and its caller keeps both alive meanwhile. The failed list is copied, as the
  // dial takes it by value.
  auto dial = [&services, db, &host, failed] {
    return node::dial_random_relay(failed, db, host, *services.sink);
  };
  co_return co_await services.offload.run(dial);
}

// The host's limits on the connections peers open to the node, from its settings.
p2p::HostConfig node_host_config(const base::Settings& settings) {
  // Only these three limits come from the settings; the other fields keep the defaults of
  // HostConfig.
  p2p::HostConfig config;
  config.max_inbound_connections = settings.max_connections;
  config.max_inbound_connections_per_ip = settings.max_connections_per_ip;
  config.idle_connection_timeout = settings.idle_connection_timeout;
  return config;
}

}  // namespace

Awaitable<void> run_network(NodeServices services, SeedPhrase seed_phrase,
                            std::string wallet_address) {
  // The address is decoded before the database or a host is touched, so a bad one ends the task
  // with nothing to undo. The decoded key is reused by each cycle's identity.
  auto wallet_key = records::decode_wallet_address(wallet_address);
  if (!wallet_key) {
    report_end(services, std::string(texts::kBadWalletAddress) + wallet_key.error().text);
    co_return;
  }
  auto db =
      store::connect_database_at(services.settings.database_uri, services.settings.database_name);
  if (!db) {
    report_end(services, db.error().text);
    co_return;
  }
  // Declared outside the loop so that they survive a restart: the next dial leaves out the relays
  // named in the first, and the next event loop receives the second.
  std::vector<std::string> failed_relays;
  std::vector<records::Transaction> returned_transactions;
  std::chrono::milliseconds pause = services.settings.restart_pause;
  for (;;) {
    auto drop = [&db] { return db->drop(); };
    auto dropped = co_await services.offload.run(drop);
    // Unlike a host or relay failure, a failed drop or index build is logged and the cycle goes
    // on, with the old documents possibly still stored.
    if (!dropped) {
      const std::string text = std::string(texts::kDropDatabase) + dropped.error().text;
      std::cout << text << std::endl;
      write_log(text);
    }
    // Without them the per-block queries read every stored document; the chain works either way.
    auto index = [&db] { return store::create_chain_indexes(*db); };
    if (auto indexed = co_await services.offload.run(index); !indexed) {
      const std::string text = std::string(texts::kBlockIndex) + indexed.error().text;
      std::cout << text << std::endl;
      write_log(text);
    }
    auto built = co_await node::build_host(services.network, services.gossip,
                                           node_host_config(services.settings));
    if (!built) {
      report_end(services, std::string(texts::kHostFailed) + built.error().text);
      co_return;
    }
    // From here on a host is running, so both the failure path below and the path after the event
    // loop wait for its stop() before leaving the cycle.
    auto reached = co_await reach_relay(services, *db, *built->host, failed_relays);
    if (!reached) {
      report_end(services, reached.error());
      co_await built->host->stop();
      co_return;
    }
    std::error_code ignored;
    // With an error_code the removal does not throw, so a log file that is missing or cannot be
    // deleted does not end the task.
    std::filesystem::remove(base::log_file_path(), ignored);

    NodeIdentity identity{built->local_peer, *wallet_key, wallet_address, seed_phrase};
    StopReason reason;
    const auto started = std::chrono::steady_clock::now();
    LoopInputs inputs{*built->host,
                      built->behaviour,
                      services.sink,
                      *db,
                      services.offload,
                      services.settings,
                      identity,
                      reason,
                      failed_relays,
                      *services.operations,
                      services.exit_process,
                      std::move(returned_transactions)};
    co_await handle_events(std::move(inputs));
    returned_transactions = std::move(reason.returned_transactions);
    // Taken before the host stops, so time spent on stopping does not count as running. The steady
    // clock keeps changes of the system time out of it.
    const auto lasted = std::chrono::steady_clock::now() - started;
    co_await built->host->stop();
    if (!restarts(reason)) {
      report_end(services, reason.text);
      co_return;
    }
    write_log(reason.text);
    services.sink->emit_text("status", reason.text);
    // A failing relay is not redialled in a tight loop: each restart in a row waits longer.
    if (lasted >= services.settings.restart_pause_max) {
      pause = services.settings.restart_pause;
    }
    co_await runtime::sleep_for(pause);
    // With a first pause of 1 s and a longest of 5 s, restarts in a row wait 1, 2, 4, 5 and 5 s.
    // The cap is applied to the doubled value, so the very first wait is restart_pause as set.
    pause = std::min(services.settings.restart_pause_max, pause * 2);
  }
}

}  // namespace node
