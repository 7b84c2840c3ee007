#pragma once
// The texts of the relay bookkeeping, as the event loop logs and reports them.

#include <string_view>

namespace node::relay::errors {

// get_current_relay
inline constexpr std::string_view kNoCurrentRelay =
    "There is no any relays in relay collection of database!";
inline constexpr std::string_view kCurrentRelayQuery =
    "Qurying relay problem! please check your mongodb.";
// get_relay_ip
inline constexpr std::string_view kNoRelayForIp = "There is no any Relay in Database!";
inline constexpr std::string_view kRelayIpQuery =
    "Find Relay Document Problem-(generator/relay 69)";
// Either lookup, when the stored relay does not read as a Relay; followed by the reader's text.
inline constexpr std::string_view kUnreadableRelay = "Stored relay could not be read: ";

// record_relay_peerid
inline constexpr std::string_view kUpdateRelay = "Updating relay error-(events/relay 48)";
inline constexpr std::string_view kFindConnectedRelay =
    "Error while finding connected relay-(events/relay 45)";
// adopt_connected_relay
inline constexpr std::string_view kQueryRelays = "Error querying relays collection";
inline constexpr std::string_view kNoRelayForPeer =
    "No relay found with the specified peerid in its address";
inline constexpr std::string_view kDeserializeRelay = "Failed to deserialize relay document";
inline constexpr std::string_view kDeleteFromRelays =
    "Failed to delete relay from relays collection";
inline constexpr std::string_view kInsertIntoRelay = "Failed to insert relay into relay collection";

// check_relays
inline constexpr std::string_view kCountRelays = "Failed to count relays";
inline constexpr std::string_view kCountConnectedRelays = "Failed to count connected relays";
inline constexpr std::string_view kFindRelays = "Failed to find relays";
inline constexpr std::string_view kSendDialing = "Error sending SwarmDialing command";

}  // namespace node::relay::errors
