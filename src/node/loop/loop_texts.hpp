#pragma once
// The texts of the network task and the event loop: statuses, errors, stop reasons and log
// lines, letter for letter as the web interface and the log show them.

#include <string_view>

namespace node::texts {

// run_network
inline constexpr std::string_view kCheckInternet = "Check your internet...";
inline constexpr std::string_view kInternetConnected = "Your internet is connected";
inline constexpr std::string_view kCheckingRelays = "Checking for relays...";
inline constexpr std::string_view kInternetLost =
    "Internet connection lost, please check your internet";
inline constexpr std::string_view kDropDatabase = "drop database error: ";
inline constexpr std::string_view kBlockIndex = "block index error: ";
inline constexpr std::string_view kDialingFailed = "dialing failed";
inline constexpr std::string_view kHandshakeFailed = "Handshake failed";
// The node's chain is not the relay's: it starts over from the relay's.
inline constexpr std::string_view kFirstBlockNotMatch = "first block is not match";
// The node timed itself out in its own turn: it starts over under a new peer id.
inline constexpr std::string_view kRecordedAsDeparted = "recorded as departed: starting over";
// Whether `status` is one of the two above: the status the network task shows when a run ends
// to start over from the relay's chain under a new peer id (StopReason::Cause::kOffChain).
constexpr bool is_start_over(std::string_view status) {
  return status == kFirstBlockNotMatch || status == kRecordedAsDeparted;
}
inline constexpr std::string_view kBadWalletAddress = "Invalid wallet address: ";
inline constexpr std::string_view kHostFailed = "Peer host could not start: ";

// branch A
inline constexpr std::string_view kSyncRequestSent = "sync_request_sent: ";
inline constexpr std::string_view kFailedToInsertRelay = "Failed to insert relay: ";
// Once kNotedPeersLimit peers that are no relay have been shown.
inline constexpr std::string_view kFurtherPeersNotShown =
    "Connections of further peers that are no relay are not shown";
inline constexpr std::string_view kFailedToDialRelay = "Failed to dial relay: ";
inline constexpr std::string_view kConnectionEstablished = "connection stablished with: ";
// branch B
inline constexpr std::string_view kFailedToRemoveRelay = "Failed to remove relay from collection: ";
inline constexpr std::string_view kFailedToCountRelays = "Failed to count relays: ";
inline constexpr std::string_view kConnectionClosed = "Connection closed with peer: ";
inline constexpr std::string_view kRelaysRemaining = ". Relays remaining: ";
inline constexpr std::string_view kConnectionLost = "Your connection is lost, please try again.";
inline constexpr std::string_view kNoRelaysRemaining =
    "No relays remaining, breaking connection loop";
// branch C
inline constexpr std::string_view kFailedToDialPeer = "Failed to dial peer: ";
inline constexpr std::string_view kDialingFailedWith = "Dialing failed with:";
// branch D
inline constexpr std::string_view kHandshaking = "Handshaking...";
// branch E
inline constexpr std::string_view kGeneralError = "General error: ";
inline constexpr std::string_view kDroppedGossip = "Dropped gossip message: ";

// request-response
inline constexpr std::string_view kHandshakeResponseReceived = "Handshake response received";
inline constexpr std::string_view kDuplicateIp = "duplicate ip!";
inline constexpr std::string_view kSameIp = "You can not use from Same IP for multiple nodes";
inline constexpr std::string_view kFailedToInsertValidator =
    "Failed to insert validator into database: ";
inline constexpr std::string_view kOutboundTimedOut = "Outbound request timed out";
inline constexpr std::string_view kUnsupportedProtocols =
    "Unsupported protocols in outbound request! You are not up to date.";
inline constexpr std::string_view kHandshakeErrorStatus = "error";
inline constexpr std::string_view kValidatorOk = "ok";
inline constexpr std::string_view kSyncingCompleted = "Syncing Completed";
inline constexpr std::string_view kHandshakeText = "handshake";

// the relay balance query
inline constexpr std::string_view kFailedToGetBalance = "Failed to get balance: ";
inline constexpr std::string_view kFailedToSendBalance = "Failed to send balance: ";

// SwarmDialing
inline constexpr std::string_view kDialingAddress = "Dialing address: ";
inline constexpr std::string_view kFailedToDialAddress = "Failed to dial address ";

}  // namespace node::texts
