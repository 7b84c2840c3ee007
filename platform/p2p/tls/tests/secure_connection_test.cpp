/*
 * Sets up secure connections over real loopback TCP sockets, on one io_context run in the test's
 * own thread. An adapter turns a socket into the ByteStream that the connection code takes, and a
 * helper drives a coroutine to its end so that a test reads as a plain sequence. Each end waits
 * for the other's bytes, so handshake and transfer join two coroutines with `&&`. The tests cover
 * data after a good handshake, a peer other than the one expected, and a peer that hangs up.
 */
#include "platform/p2p/tls/secure_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/p2p/tls/tests/test_identity.hpp"

namespace p2p::tls {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using Secured = std::expected<std::unique_ptr<SecureConnection>, Error>;
using testing::TestIdentity;
// Makes Asio return the error code beside the result instead of throwing, so the stream can hand
// failures on as values.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<std::expected<std::size_t, std::string>> read_some(
      std::span<std::uint8_t> buffer) override {
    const auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), kNoThrow);
    // The end of the stream is a count of zero, not an error.
    if (error == asio::error::eof) co_return 0;
    if (error) co_return std::unexpected(error.message());
    co_return count;
  }
  asio::awaitable<std::expected<void, std::string>> write_all(
      std::span<const std::uint8_t> bytes) override {
    // async_write goes on until all bytes are sent or an error occurs, so success needs no look at
    // the count.
    const auto [error, count] = co_await asio::async_write(socket_, asio::buffer(bytes), kNoThrow);
    if (error) co_return std::unexpected(error.message());
    co_return std::expected<void, std::string>{};
  }
  asio::awaitable<void> close() override {
    boost::system::error_code ignored;
    // Ends the sending direction only: the far side sees the end of the stream while its own bytes
    // can still arrive. The socket itself closes with the stream object.
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
  }

 private:
  tcp::socket socket_;
};

// Two ends of a loopback TCP connection.
std::pair<std::unique_ptr<ByteStream>, std::unique_ptr<ByteStream>> connected_pair(
    asio::io_context& io) {
  // Port 0 lets the system choose a free port, which local_endpoint then reports to the dialler.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket dialler(io);
  // The kernel completes the connection into the listening socket's queue, so one thread can
  // connect first and accept afterwards.
  dialler.connect(acceptor.local_endpoint());
  tcp::socket listener = acceptor.accept();
  return {std::make_unique<TcpStream>(std::move(dialler)),
          std::make_unique<TcpStream>(std::move(listener))};
}

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr failure, T value) {
    // An exception thrown by the handler comes out of io.run(), and so reaches the test that
    // called `run`.
    if (failure) std::rethrow_exception(failure);
    result.emplace(std::move(value));
  });
  // A context that ran out of work stays stopped, and another run would return at once. Restarting
  // it lets one test call this helper several times.
  io.restart();
  io.run();
  return std::move(*result);
}

// The contexts are references held across suspensions, so they must outlive the run. The streams
// are handed over for good.
asio::awaitable<std::pair<Secured, Secured>> secure_both(const TlsContext& client_context,
                                                         const TlsContext& server_context,
                                                         std::unique_ptr<ByteStream> client,
                                                         std::unique_ptr<ByteStream> server,
                                                         Bytes expected) {
  using namespace asio::experimental::awaitable_operators;
  // A failed end returns an error value rather than throwing, so `&&` does not cancel the other
  // end and both outcomes come back.
  auto [outbound, inbound] =
      co_await (secure_outbound(client_context, std::move(client), std::move(expected)) &&
                secure_inbound(server_context, std::move(server)));
  co_return std::pair<Secured, Secured>{std::move(outbound), std::move(inbound)};
}

asio::awaitable<Bytes> read_to_end(ByteStream& stream) {
  Bytes received;
  std::array<std::uint8_t, 1000> buffer{};
  while (true) {
    const auto got = co_await stream.read_some(buffer);
    // An error ends the loop just as a close does; the caller notices it as missing bytes.
    if (!got || *got == 0) co_return received;
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

asio::awaitable<void> send_and_close(ByteStream& stream, Bytes payload) {
  EXPECT_TRUE(co_await stream.write_all(payload));
  // Without the close, `read_to_end` at the other end would go on waiting after the last byte.
  co_await stream.close();
}

TEST(SecureConnection, SecuresAStreamBothWays) {
  asio::io_context io;
  const TestIdentity alice;
  const TestIdentity bob;
  const auto alice_context = TlsContext::create(alice.signer()).value();
  const auto bob_context = TlsContext::create(bob.signer()).value();
  auto [client_raw, server_raw] = connected_pair(io);

  auto [client, server] = run(io, secure_both(alice_context, bob_context, std::move(client_raw),
                                              std::move(server_raw), bob.peer_id()));
  ASSERT_TRUE(client) << client.error().text;
  ASSERT_TRUE(server) << server.error().text;
  EXPECT_EQ((*client)->remote_peer().peer_id, bob.peer_id());
  EXPECT_EQ((*server)->remote_peer().peer_id, alice.peer_id());

  // More than three full TLS records of 16 KiB, so the payload cannot travel in one.
  Bytes payload(50'000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  using namespace asio::experimental::awaitable_operators;
  // The lambda lives until the end of this statement, so its captures outlast the coroutine, which
  // finishes inside `run`.
  const auto received = run(io, [&]() -> asio::awaitable<Bytes> {
    co_return co_await (send_and_close(**client, payload) && read_to_end(**server));
  }());
  EXPECT_EQ(received, payload);
}

TEST(SecureConnection, FailsWithoutLeavingAHalfOpenConnection) {
  asio::io_context io;
  const TestIdentity alice;
  const TestIdentity bob;
  const TestIdentity stranger;
  const auto alice_context = TlsContext::create(alice.signer()).value();
  const auto bob_context = TlsContext::create(bob.signer()).value();

  auto [client_raw, server_raw] = connected_pair(io);
  // The client dials bob but expects the stranger. The server has no quarrel with alice and must
  // still fail, because the client gives up.
  auto [client, server] = run(io, secure_both(alice_context, bob_context, std::move(client_raw),
                                              std::move(server_raw), stranger.peer_id()));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ErrorKind::kPeerMismatch);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, ErrorKind::kHandshake) << server.error().text;

  // A peer that hangs up before answering.
  auto [lonely, gone] = connected_pair(io);
  // Destroying the stream closes its socket before the handshake starts, so the client meets an
  // end of stream or a reset.
  gone.reset();
  const auto outbound = run(io, secure_outbound(alice_context, std::move(lonely), bob.peer_id()));
  ASSERT_FALSE(outbound);
  EXPECT_NE(outbound.error().text.find("tls: "), std::string::npos) << outbound.error().text;
}

}  // namespace
}  // namespace p2p::tls
