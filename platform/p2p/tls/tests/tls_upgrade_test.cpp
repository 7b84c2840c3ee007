#include "platform/p2p/tls/tls_upgrade.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/p2p/tls/errors.hpp"

namespace p2p::tls {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using Secured = Result<std::unique_ptr<SecureConnection>>;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

PeerId id_of(const Keypair& key) {
  return PeerId::from_public_key(key.public_key());
}

class TcpConnection final : public RawConnection {
 public:
  explicit TcpConnection(tcp::socket socket)
      : socket_(std::move(socket)),
        address_(Multiaddr::from_text("/ip4/127.0.0.1/tcp/1").value()) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    const auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), kNoThrow);
    if (error == asio::error::eof) co_return 0;
    if (error) co_return fail(ErrorKind::kIo, error.message());
    co_return count;
  }
  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    const auto [error, count] = co_await asio::async_write(socket_, asio::buffer(bytes), kNoThrow);
    if (error) co_return fail(ErrorKind::kIo, error.message());
    co_return Result<void>{};
  }
  Awaitable<Result<void>> close() override {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    co_return Result<void>{};
  }
  const Multiaddr& local_address() const override { return address_; }
  const Multiaddr& remote_address() const override { return address_; }

 private:
  tcp::socket socket_;
  Multiaddr address_;
};

// Two ends of a loopback TCP connection.
std::pair<std::unique_ptr<RawConnection>, std::unique_ptr<RawConnection>> connected_pair(
    asio::io_context& io) {
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket dialler(io);
  dialler.connect(acceptor.local_endpoint());
  tcp::socket listener = acceptor.accept();
  return {std::make_unique<TcpConnection>(std::move(dialler)),
          std::make_unique<TcpConnection>(std::move(listener))};
}

template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr failure, T value) {
    if (failure) std::rethrow_exception(failure);
    result.emplace(std::move(value));
  });
  io.restart();
  io.run();
  return std::move(*result);
}

struct Ends {
  Secured dialler;
  Secured listener;
};

Awaitable<Ends> secure_both(SecurityUpgrade& upgrade, const Keypair& dialler_key,
                            const Keypair& listener_key, std::unique_ptr<RawConnection> dialler,
                            std::unique_ptr<RawConnection> listener, PeerId expected) {
  using namespace asio::experimental::awaitable_operators;
  auto [outbound, inbound] =
      co_await (upgrade.secure(std::move(dialler), dialler_key, Role::kInitiator, expected) &&
                upgrade.secure(std::move(listener), listener_key, Role::kResponder, std::nullopt));
  co_return Ends{std::move(outbound), std::move(inbound)};
}

Awaitable<Bytes> read_to_end(ByteStream& stream) {
  Bytes received;
  std::array<std::uint8_t, 1000> buffer{};
  while (true) {
    const auto got = co_await stream.read_some(buffer);
    if (!got || *got == 0) co_return received;
    received.insert(received.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

Awaitable<void> send_and_close(ByteStream& stream, Bytes payload) {
  EXPECT_TRUE(co_await stream.write_all(payload));
  EXPECT_TRUE(co_await stream.close());
  EXPECT_TRUE(co_await stream.close());  // twice is no failure
  const auto late = co_await stream.write_all(payload);
  EXPECT_EQ(late ? ErrorKind::kIo : late.error().kind, ErrorKind::kClosed);
}

TEST(TlsUpgrade, SecuresAConnectionBothWays) {
  asio::io_context io;
  TlsUpgrade upgrade;
  EXPECT_EQ(upgrade.protocol_id(), "/tls/1.0.0");
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  auto [dialler_raw, listener_raw] = connected_pair(io);

  auto [client, server] = run(io, secure_both(upgrade, alice, bob, std::move(dialler_raw),
                                              std::move(listener_raw), id_of(bob)));
  ASSERT_TRUE(client) << client.error().text;
  ASSERT_TRUE(server) << server.error().text;
  EXPECT_EQ((*client)->remote_peer(), id_of(bob));
  EXPECT_EQ((*server)->remote_peer(), id_of(alice));

  Bytes payload(50'000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  using namespace asio::experimental::awaitable_operators;
  const auto received = run(io, [&]() -> Awaitable<Bytes> {
    co_return co_await (send_and_close(**client, payload) && read_to_end(**server));
  }());
  EXPECT_EQ(received, payload);
}

TEST(TlsUpgrade, FailsOnBothEndsForAnotherPeerOrAPeerThatLeaves) {
  asio::io_context io;
  TlsUpgrade upgrade;
  const auto alice = Keypair::generate();
  const auto bob = Keypair::generate();
  const auto stranger = Keypair::generate();

  auto [dialler_raw, listener_raw] = connected_pair(io);
  auto [client, server] = run(io, secure_both(upgrade, alice, bob, std::move(dialler_raw),
                                              std::move(listener_raw), id_of(stranger)));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ErrorKind::kSecurity);
  EXPECT_EQ(client.error().text, errors::kPeerMismatch);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, ErrorKind::kProtocol) << server.error().text;

  auto [lonely, gone] = connected_pair(io);
  gone.reset();
  const auto outbound =
      run(io, upgrade.secure(std::move(lonely), alice, Role::kInitiator, id_of(bob)));
  ASSERT_FALSE(outbound);
  EXPECT_EQ(outbound.error().kind, ErrorKind::kClosed) << outbound.error().text;
}

}  // namespace
}  // namespace p2p::tls
