#include "src/app/chain_reads.hpp"

#include "src/base/write_log.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/json_writer.hpp"
#include "src/records/service_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/db.hpp"
#include "src/store/persons.hpp"
#include "src/store/relays.hpp"

namespace app {
namespace {

std::string json_text(std::string_view text) {
  std::string out;
  records::write_json_string(out, text);
  return out;
}

std::string_view relay_failure_prefix(store::ErrorKind kind) {
  switch (kind) {
    case store::ErrorKind::kCursor:
      return kRelaysCursorFailed;
    case store::ErrorKind::kDeserialize:
      return kRelaysUnreadable;
    default:
      return kRelaysQueryFailed;
  }
}

}  // namespace

CommandReply sum_quorles(const StoreAddress& store, std::string_view wallet) {
  auto db = store::connect_database_at(store.uri, store.name);
  if (!db) {
    base::write_log(std::string(kQuorlesNoConnection));
    return std::unexpected(std::string(kQuorlesNoConnection));
  }
  auto person = store::find_person(*db, wallet);
  if (!person) return std::unexpected(std::string(kNoBalance));
  if (!*person) return json_text(kNoBalance);
  return json_text(decimal::to_string((*person)->balance));
}

CommandReply get_relays(const StoreAddress& store, base::EventSink& events) {
  auto db = store::connect_database_at(store.uri, store.name);
  if (!db) {
    base::write_log(std::string(kRelaysNoConnection));
    return std::unexpected(std::string(kRelaysNoConnection));
  }
  auto relays = store::find_relays(*db, store::RelayList::kInUse);
  if (!relays) {
    return std::unexpected(std::string(relay_failure_prefix(relays.error().kind)) +
                           relays.error().text);
  }
  std::vector<records::RelayInfo> infos;
  infos.reserve(relays->size());
  for (const records::Relay& relay : *relays) {
    // A relay taken from the makers' list is stored before its peer id is known; the page has
    // no entry for it, and an answer it can show beats one it waits for.
    if (!relay.peerid) {
      return std::unexpected(std::string(kRelaysUnreadable) + std::string(kRelayWithoutPeerId));
    }
    infos.push_back({relay.peerid->to_text(), relay.wallet, relay.addr, true, std::nullopt});
  }
  events.emit_event("relays", base::EventPayload::json(records::encode_relay_infos(infos)));
  return "null";
}

CommandReply latest_blocks(const StoreAddress& store, std::uint64_t page) {
  std::string out;
  auto db = store::connect_database_at(store.uri, store.name);
  if (!db) {
    records::encode_blocks(out, {});
    return out;
  }
  store::BlockList list = store::latest_blocks_page(*db, page);
  // A failed query leaves the list empty; a failed cursor keeps what came before it.
  records::encode_blocks(out, list.blocks);
  return out;
}

}  // namespace app
