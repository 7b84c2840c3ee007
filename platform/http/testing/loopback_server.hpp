#pragma once
// For tests: a tiny HTTP/1.1 server on a loopback address, answering each request through a
// handler the test gives. It reads one request per connection (head and Content-Length body),
// answers and closes. A handler that answers std::nullopt keeps the connection open unanswered
// until the server stops, which is how a test makes a silent service.
//
// The server runs on a thread of its own; the handler is called there. requests() may be read
// from any thread. The destructor stops the server and joins its thread.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace http::testing {

struct ServedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

struct CannedReply {
  CannedReply(int status_code = 200, std::string body_bytes = {},
              std::string type = "application/json")
      : status(status_code), body(std::move(body_bytes)), content_type(std::move(type)) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // The Content-Length header: the body's size by default; std::nullopt sends none (the end
  // of the connection ends the body); any other value is sent as it is.
  std::optional<std::optional<std::size_t>> content_length;
  // When set: only this many bytes of the body are sent, then the connection is held open
  // unanswered until the server stops (a stalled download).
  std::optional<std::size_t> stall_after;
  // When set: the body goes out one byte at a time, each after this pause (a trickle).
  std::optional<std::chrono::milliseconds> byte_pause;
  // The body is sent again and again until the client goes away: with no Content-Length, a body
  // without end.
  bool endless = false;
};

class LoopbackServer {
 public:
  using Handler = std::function<std::optional<CannedReply>(const ServedRequest&)>;

  // Listens on `address`:`port` (port 0: any free port).
  explicit LoopbackServer(Handler handler, const std::string& address = "127.0.0.1",
                          std::uint16_t port = 0)
      : handler_(std::move(handler)),
        acceptor_(context_, {boost::asio::ip::make_address(address), port}) {
    boost::asio::co_spawn(context_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~LoopbackServer() {
    context_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // "http://<address>:<port>"
  std::string base_url() const {
    return "http://" + acceptor_.local_endpoint().address().to_string() + ":" +
           std::to_string(port());
  }
  std::vector<ServedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  using Socket = boost::asio::ip::tcp::socket;

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket =
          std::make_shared<Socket>(co_await acceptor_.async_accept(boost::asio::use_awaitable));
      boost::asio::co_spawn(context_, serve(socket), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(std::shared_ptr<Socket> socket) {
    try {
      boost::asio::streambuf buffer;
      const std::size_t head_size = co_await boost::asio::async_read_until(
          *socket, buffer, "\r\n\r\n", boost::asio::use_awaitable);
      std::string data(boost::asio::buffers_begin(buffer.data()),
                       boost::asio::buffers_end(buffer.data()));
      ServedRequest request = parse_head(data.substr(0, head_size));
      const std::size_t wanted = content_length(data.substr(0, head_size));
      std::string body = data.substr(head_size);
      if (body.size() < wanted) {
        buffer.consume(buffer.size());
        co_await boost::asio::async_read(*socket, buffer,
                                         boost::asio::transfer_exactly(wanted - body.size()),
                                         boost::asio::use_awaitable);
        body.append(boost::asio::buffers_begin(buffer.data()),
                    boost::asio::buffers_end(buffer.data()));
      }
      request.body = std::move(body);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      auto reply = handler_(request);
      if (!reply) {
        held_.push_back(socket);  // silent: kept open until the server stops
        co_return;
      }
      const std::optional<std::size_t> length =
          reply->content_length.value_or(std::optional<std::size_t>(reply->body.size()));
      const std::string head =
          "HTTP/1.1 " + std::to_string(reply->status) +
          " X\r\nContent-Type: " + reply->content_type +
          (length ? "\r\nContent-Length: " + std::to_string(*length) : std::string()) +
          "\r\nConnection: close\r\n\r\n";
      co_await boost::asio::async_write(*socket, boost::asio::buffer(head),
                                        boost::asio::use_awaitable);
      const std::string sent =
          reply->body.substr(0, reply->stall_after.value_or(reply->body.size()));
      do {
        co_await send_body(*socket, sent, reply->byte_pause);
      } while (reply->endless && !sent.empty());
      if (reply->stall_after) {
        held_.push_back(socket);
        co_return;
      }
      socket->shutdown(Socket::shutdown_both);
    } catch (const std::exception&) {
      // A client that went away: nothing to answer.
    }
  }

  static boost::asio::awaitable<void> send_body(Socket& socket, const std::string& body,
                                                std::optional<std::chrono::milliseconds> pause) {
    if (!pause) {
      co_await boost::asio::async_write(socket, boost::asio::buffer(body),
                                        boost::asio::use_awaitable);
      co_return;
    }
    boost::asio::steady_timer timer(socket.get_executor());
    for (const char& byte : body) {
      timer.expires_after(*pause);
      co_await timer.async_wait(boost::asio::use_awaitable);
      co_await boost::asio::async_write(socket, boost::asio::buffer(&byte, 1),
                                        boost::asio::use_awaitable);
    }
  }

  static std::string header_value(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) {
      return {};
    }
    auto start = at + name.size() + 3;
    while (start < head.size() && head[start] == ' ') {
      ++start;
    }
    return head.substr(start, head.find("\r\n", start) - start);
  }
  static std::size_t content_length(const std::string& head) {
    const std::string value = header_value(head, "content-length");
    return value.empty() ? 0 : std::stoul(value);
  }
  static ServedRequest parse_head(const std::string& head) {
    ServedRequest request;
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    request.method = head.substr(0, first_space);
    request.path = head.substr(first_space + 1, second_space - first_space - 1);
    request.content_type = header_value(head, "content-type");
    return request;
  }

  Handler handler_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Socket>> held_;
  mutable std::mutex mutex_;
  std::vector<ServedRequest> requests_;
  std::thread thread_;
};

}  // namespace http::testing
