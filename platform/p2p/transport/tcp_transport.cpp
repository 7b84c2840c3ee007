#include "platform/p2p/transport/tcp_transport.hpp"

#include <ifaddrs.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/p2p/transport/errors.hpp"

namespace p2p {
namespace {

using boost::asio::ip::tcp;
namespace errors = transport_errors;
constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

std::optional<tcp::endpoint> endpoint_of(const Multiaddr& address) {
  const Multiaddr bare = address.without_peer_id();
  const auto& parts = bare.components();
  if (parts.size() != 2 || parts[1].protocol != MultiaddrProtocol::kTcp) {
    return std::nullopt;
  }
  const auto* ip = std::get_if<std::vector<std::uint8_t>>(&parts[0].value);
  const auto port = std::get<std::uint16_t>(parts[1].value);
  if (!ip) {
    return std::nullopt;
  }
  if (parts[0].protocol == MultiaddrProtocol::kIp4) {
    boost::asio::ip::address_v4::bytes_type bytes{};
    std::copy(ip->begin(), ip->end(), bytes.begin());
    return tcp::endpoint(boost::asio::ip::address_v4(bytes), port);
  }
  boost::asio::ip::address_v6::bytes_type bytes{};
  std::copy(ip->begin(), ip->end(), bytes.begin());
  return tcp::endpoint(boost::asio::ip::address_v6(bytes), port);
}

Multiaddr address_of(const boost::asio::ip::address& ip, std::uint16_t port) {
  MultiaddrComponent host{MultiaddrProtocol::kIp4, std::monostate{}};
  if (ip.is_v4()) {
    auto bytes = ip.to_v4().to_bytes();
    host.value = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  } else {
    auto bytes = ip.to_v6().to_bytes();
    host = {MultiaddrProtocol::kIp6, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  return Multiaddr::from_components({host, {MultiaddrProtocol::kTcp, port}});
}

Multiaddr address_of(const tcp::endpoint& endpoint) {
  return address_of(endpoint.address(), endpoint.port());
}

// The addresses of the machine's interfaces of one family, for a wildcard listener.
std::vector<boost::asio::ip::address> interface_addresses(bool v4) {
  std::vector<boost::asio::ip::address> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return found;
  }
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) {
      continue;
    }
    if (v4 && entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in in{};
      std::memcpy(&in, entry->ifa_addr, sizeof in);
      found.push_back(boost::asio::ip::address_v4(ntohl(in.sin_addr.s_addr)));
    } else if (!v4 && entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, entry->ifa_addr, sizeof in6);
      boost::asio::ip::address_v6::bytes_type bytes{};
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      found.push_back(boost::asio::ip::address_v6(bytes, in6.sin6_scope_id));
    }
  }
  return found;
}

// A read, a write and close() may each come from a different thread (a muxer reads on its own
// task and writes and closes from its callers'). The socket object is not safe for that: a close
// racing with the start of an operation can leave the operation queued on a descriptor that no
// longer exists, and it then never completes. So every call on the socket itself (starting one
// read or write, closing) holds mutex_; completions run outside it.
class TcpConnection final : public RawConnection {
 public:
  TcpConnection(tcp::socket socket, Multiaddr local, Multiaddr remote)
      : socket_(std::move(socket)), local_(std::move(local)), remote_(std::move(remote)) {}

  Awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer) override {
    if (read_end_) {
      co_return *read_end_;
    }
    // After a read that emptied the socket, the asynchronous read's own first attempt is the
    // only one: trying here as well would mostly find nothing, and cost a second failed call.
    auto [error, count] =
        drained_
            ? std::pair<error_code, std::size_t>{boost::asio::error::would_block, 0}
            : attempt_now(read_turns_, [&](error_code& failed) {
                return socket_.read_some(boost::asio::buffer(buffer.data(), buffer.size()), failed);
              });
    if (error == boost::asio::error::would_block) {
      std::tie(error, count) =
          co_await boost::asio::async_initiate<decltype(kNoThrow), void(error_code, std::size_t)>(
              [this](auto handler, boost::asio::mutable_buffer into) {
                std::lock_guard lock(mutex_);
                socket_.async_read_some(into, std::move(handler));
              },
              kNoThrow, boost::asio::buffer(buffer.data(), buffer.size()));
    }
    if (!error) {
      drained_ = count < buffer.size();
      co_return count;
    }
    if (error == boost::asio::error::eof) {
      read_end_ = std::size_t{0};
    } else if (closed_) {
      read_end_ = fail(ErrorKind::kClosed, kConnectionClosed);
    } else {
      read_end_ =
          fail(error == boost::asio::error::connection_reset ? ErrorKind::kReset : ErrorKind::kIo,
               errors::kReadFailed, error.message());
    }
    co_return *read_end_;
  }

  Awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      if (write_failure_) {
        co_return std::unexpected(*write_failure_);
      }
      if (closed_) {
        co_return fail(ErrorKind::kClosed, kConnectionClosed);
      }
      auto [error, count] = attempt_now(write_turns_, [&](error_code& failed) {
        return socket_.write_some(boost::asio::buffer(bytes.data(), bytes.size()), failed);
      });
      if (error == boost::asio::error::would_block) {
        std::tie(error, count) =
            co_await boost::asio::async_initiate<decltype(kNoThrow), void(error_code, std::size_t)>(
                [this](auto handler, boost::asio::const_buffer from) {
                  std::lock_guard lock(mutex_);
                  socket_.async_write_some(from, std::move(handler));
                },
                kNoThrow, boost::asio::buffer(bytes.data(), bytes.size()));
      }
      if (error) {
        write_failure_ = fail(closed_ ? ErrorKind::kClosed : ErrorKind::kIo, errors::kWriteFailed,
                              error.message())
                             .error();
        co_return std::unexpected(*write_failure_);
      }
      bytes = bytes.subspan(count);
    }
    co_return Result<void>{};
  }

  Awaitable<Result<void>> close() override {
    std::lock_guard lock(mutex_);
    if (!closed_.exchange(true)) {
      error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
    }
    co_return Result<void>{};
  }

  const Multiaddr& local_address() const override { return local_; }
  const Multiaddr& remote_address() const override { return remote_; }

 private:
  using error_code = boost::system::error_code;

  // Runs `operation` on the socket at once, which spares the two hand-offs of an asynchronous
  // operation (its completion is queued, then resumes the caller on its strand) while the socket
  // is ready. Answers would_block when the socket is not ready and on every
  // kAsynchronousTurnEvery-th call, so that a side that never has to wait still lets the other
  // work of its thread run now and then.
  template <class Operation>
  std::pair<error_code, std::size_t> attempt_now(unsigned& turns, Operation operation) {
    if (++turns % kAsynchronousTurnEvery == 0) {
      return {boost::asio::error::would_block, 0};
    }
    std::lock_guard lock(mutex_);
    error_code error;
    const std::size_t count = operation(error);
    return {error, count};
  }
  static constexpr unsigned kAsynchronousTurnEvery = 16;

  std::mutex mutex_;
  tcp::socket socket_;
  Multiaddr local_;
  Multiaddr remote_;
  std::atomic<bool> closed_ = false;
  // Once a direction has ended it answers the same again without touching the socket: after a
  // failed or short operation the reactor stops trying the socket at once and waits for a
  // readiness change that a dead connection never makes, so a second attempt would never end.
  std::optional<Result<std::size_t>> read_end_;  // touched only by the reading side
  std::optional<Error> write_failure_;           // touched only by the writing side
  unsigned read_turns_ = 0;                      // touched only by the reading side
  bool drained_ = false;  // the last read took less than asked; touched only by the reading side
  unsigned write_turns_ = 0;  // touched only by the writing side
};

std::unique_ptr<RawConnection> wrap(tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Operations tried at once answer would_block rather than wait.
  socket.non_blocking(true, ignored);
  auto local = socket.local_endpoint(ignored);
  auto remote = socket.remote_endpoint(ignored);
  return std::make_unique<TcpConnection>(std::move(socket), address_of(local), address_of(remote));
}

class TcpListener final : public Listener {
 public:
  explicit TcpListener(tcp::acceptor acceptor) : acceptor_(std::move(acceptor)) {}

  std::vector<Multiaddr> addresses() const override {
    boost::system::error_code ignored;
    const auto bound = acceptor_.local_endpoint(ignored);
    if (!bound.address().is_unspecified()) {
      return {address_of(bound)};
    }
    std::vector<Multiaddr> all;
    for (const auto& ip : interface_addresses(bound.address().is_v4())) {
      all.push_back(address_of(ip, bound.port()));
    }
    return all;
  }

  Awaitable<Result<std::unique_ptr<RawConnection>>> accept() override {
    auto [error, socket] = co_await acceptor_.async_accept(kNoThrow);
    if (error) {
      if (!acceptor_.is_open() || error == boost::asio::error::operation_aborted) {
        co_return fail(ErrorKind::kClosed, errors::kListenerClosed);
      }
      co_return fail(ErrorKind::kIo, errors::kAcceptFailed, error.message());
    }
    co_return wrap(std::move(socket));
  }

  void close() override {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  tcp::acceptor acceptor_;
};

}  // namespace

bool TcpTransport::can_dial(const Multiaddr& address) const {
  return endpoint_of(address).has_value();
}

Awaitable<Result<std::unique_ptr<RawConnection>>> TcpTransport::dial(const Multiaddr& address) {
  auto endpoint = endpoint_of(address);
  if (!endpoint) {
    co_return fail(ErrorKind::kUnsupported, errors::kAddressNotServed, address.to_text());
  }
  tcp::socket socket(executor_);
  auto [error] = co_await socket.async_connect(*endpoint, kNoThrow);
  if (error) {
    co_return fail(ErrorKind::kIo, errors::kConnectFailed,
                   address.to_text() + ": " + error.message());
  }
  co_return wrap(std::move(socket));
}

Awaitable<Result<std::unique_ptr<Listener>>> TcpTransport::listen(const Multiaddr& address) {
  auto endpoint = endpoint_of(address);
  if (!endpoint) {
    co_return fail(ErrorKind::kUnsupported, errors::kAddressNotServed, address.to_text());
  }
  tcp::acceptor acceptor(executor_);
  boost::system::error_code error;
  acceptor.open(endpoint->protocol(), error);
  if (!error) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    acceptor.bind(*endpoint, error);
  }
  if (!error) {
    acceptor.listen(kTcpListenBacklog, error);
  }
  if (error) {
    co_return fail(ErrorKind::kIo, errors::kListenFailed,
                   address.to_text() + ": " + error.message());
  }
  co_return std::make_unique<TcpListener>(std::move(acceptor));
}

}  // namespace p2p
