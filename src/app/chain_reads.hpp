#pragma once
// The dashboard's reading commands: each opens its own database handle, reads one collection,
// never writes, and answers its failures instead of logging them, except a handle that cannot
// be opened. Blocking (the database calls); safe to run many at once.
//
// sum_quorles: the `balance` of the person of "persons" whose `wallet` equals the argument
//   exactly, as a JSON string with every place the stored amount carries; "0" when there is no
//   such person; the error "0" when the query fails (or the document does not read).
// get_relays: every document of "relay" in the server's order, emitted as one `relays` event of
//   RelayInfo (connected true, last_seen null), then the reply null. A relay without a peer id,
//   or any failure, answers an error text and emits nothing.
// latest_blocks: page `page` (1 the newest) of kPageSize blocks of "Blocks", newest first; [] for
//   page 0, a page past the chain or past any count the server can skip, and for a handle or
//   query that fails; a cursor that fails ends the list with the blocks read before it.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/app/command_reply.hpp"
#include "src/base/event_sink.hpp"

namespace app {

inline constexpr std::string_view kQuorlesNoConnection =
    "Databse Connection has failed. check mongoDB server";
inline constexpr std::string_view kRelaysNoConnection =
    "Database connection failed. Check MongoDB server.";
inline constexpr std::string_view kRelaysQueryFailed = "Error querying relay collection: ";
inline constexpr std::string_view kRelaysCursorFailed = "Error iterating through relay cursor: ";
inline constexpr std::string_view kRelaysUnreadable = "Error deserializing relay data: ";
inline constexpr std::string_view kRelayWithoutPeerId = "a relay has no peer id yet";
inline constexpr std::string_view kNoBalance = "0";

CommandReply sum_quorles(const StoreAddress& store, std::string_view wallet);
CommandReply get_relays(const StoreAddress& store, base::EventSink& events);
CommandReply latest_blocks(const StoreAddress& store, std::uint64_t page);

}  // namespace app
