#pragma once
// A small HTTP/1.1 server over Boost.Beast for the devnet's services: one listener, a table of
// routes (method and exact path, or a path prefix such as "/downloads/"), keep-alive
// connections. A handler may decline to answer, which holds the request open until the server
// stops (a silent service).
//
// Threading: handlers run on the connection's own strand, several at once; they must guard
// what they share. stop() may be called from any thread that is not one of the executor's.

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devnet {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// std::nullopt: never answer this request.
using HttpHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

struct HttpRoute {
  boost::beast::http::verb method;
  std::string path;
  bool prefix = false;  // matches every target that starts with `path`
  HttpHandler handler;
};

// A response with `status`, a JSON content type and `body`.
HttpResponse json_response(boost::beast::http::status status, std::string body);

class HttpServer {
 public:
  // Listens on ip:port (0: any free port). Fails with a text naming the address. A request that
  // no route takes is answered 404.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(
      boost::asio::any_io_executor executor, const std::string& ip, std::uint16_t port,
      std::vector<HttpRoute> routes);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Closes the listener and every connection, unanswered requests included, and waits for them.
  void stop();

  struct State;

 private:
  explicit HttpServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace devnet
