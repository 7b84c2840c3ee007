/*
 * Drives a raw connection through security negotiation, the security handshake, muxer agreement
 * and the start of the muxer session. Each step takes over the stream the previous one produced:
 * the raw connection moves into the security upgrade, and the secured one into the muxer. Values
 * needed for the final result are therefore taken out before each move.
 */
#include "platform/p2p/transport/upgrader.hpp"

#include <algorithm>

#include "platform/p2p/multistream/negotiate.hpp"
#include "platform/p2p/transport/errors.hpp"

namespace p2p {
namespace {

namespace errors = transport_errors;

// The two ends must pass opposite roles: the initiator proposes from the list and the other end
// answers from its own.
Awaitable<Result<std::string>> negotiate(ByteStream& stream, Role role,
                                         const std::vector<std::string>& protocols) {
  if (role == Role::kInitiator) {
    co_return co_await multistream::select_outbound(stream, protocols);
  }
  co_return co_await multistream::select_inbound(stream, protocols);
}

// Keeps the error's kind, so callers can still branch on it, and puts the failed step in front of
// its text.
std::unexpected<Error> in_step(std::string_view step, const Error& error) {
  return fail(error.kind, step, error.text);
}

}  // namespace

Awaitable<Result<UpgradedConnection>> upgrade_connection(const UpgradeStack& stack,
                                                         std::unique_ptr<RawConnection> connection,
                                                         Role role,
                                                         std::optional<PeerId> expected_peer) {
  if (stack.securities.empty()) {
    co_await connection->close();
    co_return fail(ErrorKind::kUnsupported, errors::kNoSecurity);
  }
  if (stack.muxer == nullptr) {
    co_await connection->close();
    co_return fail(ErrorKind::kUnsupported, errors::kNoMuxer);
  }
  std::vector<std::string> security_ids;
  for (const auto* security : stack.securities) {
    security_ids.emplace_back(security->protocol_id());
  }
  auto chosen = co_await negotiate(*connection, role, security_ids);
  if (!chosen) {
    co_await connection->close();
    co_return in_step(errors::kSecurityNegotiation, chosen.error());
  }
  // The ids were collected in the order of stack.securities, so a name's position is also its
  // upgrade's: the second id chosen gives index 1.
  const auto index = static_cast<std::size_t>(
      std::find(security_ids.begin(), security_ids.end(), *chosen) - security_ids.begin());
  Multiaddr remote = connection->remote_address();
  const std::vector<std::string> muxer_ids{std::string(stack.muxer->protocol_id())};
  auto secured = co_await stack.securities[index]->secure_offering_muxers(
      std::move(connection), *stack.identity, role, expected_peer, muxer_ids);
  // Nothing is closed here because the connection was moved into the security upgrade.
  if (!secured) {
    co_return std::unexpected(secured.error());
  }
  if (const auto early = (*secured)->early_muxer(); early) {
    // Only a muxer we offered can have been agreed on; anything else is a broken handshake.
    if (*early != muxer_ids.front()) {
      co_await (*secured)->close();
      co_return fail(ErrorKind::kProtocol, errors::kMuxerNegotiation, std::string(*early));
    }
  } else if (auto muxer_chosen = co_await negotiate(**secured, role, muxer_ids); !muxer_chosen) {
    co_await (*secured)->close();
    co_return in_step(errors::kMuxerNegotiation, muxer_chosen.error());
  }
  PeerId peer = (*secured)->remote_peer();
  auto muxer = co_await stack.muxer->start(std::move(*secured), role);
  if (!muxer) {
    co_return std::unexpected(muxer.error());
  }
  co_return UpgradedConnection{std::move(peer), std::move(remote), std::move(*muxer)};
}

}  // namespace p2p
