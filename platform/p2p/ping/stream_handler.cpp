/*
 * Runs two kinds of coroutine on a connection: one loop that pings over a single outbound stream,
 * and one echo for each inbound stream. A failed ping is emitted like a good one, but it ends the
 * loop, so the connection is not pinged again while its echoes carry on. The interval is slept
 * after an answer, so pings start one interval plus one round trip apart.
 */
#include "platform/p2p/ping/stream_handler.hpp"

#include <array>

#include "platform/crypto/random.hpp"
#include "platform/p2p/ping/errors.hpp"
#include "platform/p2p/ping/protocol.hpp"
#include "platform/runtime/sleep.hpp"

namespace p2p::ping {
namespace {

using Payload = std::array<std::uint8_t, kPayloadSize>;

Awaitable<RoundTrip> ping_once(MuxedStream& stream, std::chrono::seconds timeout) {
  Payload sent{};
  crypto::fill_random(sent);
  const auto start = runtime::Clock::now();
  if (auto written = co_await stream.write_all(sent); !written) {
    co_return std::unexpected(written.error());
  }
  Payload answer{};
  auto read = co_await runtime::with_timeout(timeout, read_exact(stream, answer));
  // The outer result fails when the time runs out, the inner one when the read itself fails; the
  // inner error is passed on as it is.
  if (!read) {
    co_return fail(ErrorKind::kTimeout, errors::kTimeout);
  }
  if (!*read) {
    co_return std::unexpected(read->error());
  }
  if (answer != sent) {
    co_return fail(ErrorKind::kProtocol, errors::kMismatch);
  }
  co_return std::chrono::duration_cast<std::chrono::microseconds>(runtime::Clock::now() - start);
}

}  // namespace

void StreamHandler::on_start(ConnectionContext& context) {
  // Set before the spawn because ping_loop opens its stream and emits through it;
  // on_inbound_stream needs it too, so on_start must come first.
  context_ = &context;
  context.spawn(ping_loop());
}

void StreamHandler::on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream> stream) {
  stream->ignore_for_keep_alive();
  context_->spawn(echo(std::move(stream)));
}

Awaitable<void> StreamHandler::ping_loop() {
  auto stream = co_await context_->open_stream(std::string(kProtocolId));
  if (!stream) {
    emit(*context_, RoundTrip(std::unexpected(stream.error())));
    co_return;
  }
  // The stream stays open between pings, for good at the node's interval: were it to count,
  // every peer that answers ping would hold its connection however idle it is.
  (*stream)->ignore_for_keep_alive();
  for (;;) {
    auto outcome = co_await ping_once(**stream, config_.timeout);
    const bool failed = !outcome.has_value();
    emit(*context_, std::move(outcome));
    if (failed) {
      co_await (*stream)->reset();
      co_return;
    }
    co_await runtime::sleep_for(config_.interval);
  }
}

Awaitable<void> StreamHandler::echo(std::unique_ptr<MuxedStream> stream) {
  Payload payload{};
  while (co_await read_exact(*stream, payload)) {
    if (!co_await stream->write_all(payload)) {
      break;
    }
  }
  co_await stream->close();
}

}  // namespace p2p::ping
