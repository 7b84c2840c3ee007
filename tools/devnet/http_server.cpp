/*
 * Serves a route table over HTTP with coroutines on the caller's executor. start() binds the
 * listener and spawns accept(), which spawns one serve() task for each connection. These tasks
 * hold a shared_ptr to State, so the state lives as long as one of them still runs. keep() puts
 * them in one list under the mutex, and stop() aborts and joins that list before it closes the
 * listener.
 */
#include "tools/devnet/http_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <mutex>

#include "platform/runtime/sleep.hpp"
#include "platform/runtime/task.hpp"

namespace devnet {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(boost::asio::any_io_executor runner, tcp::acceptor listener, std::vector<HttpRoute> table)
      : executor(std::move(runner)),
        acceptor(std::move(listener)),
        port(acceptor.local_endpoint().port()),
        routes(std::move(table)) {}

  boost::asio::any_io_executor executor;
  tcp::acceptor acceptor;
  // Read from the bound acceptor, so a server asked for port 0 reports the port the system picked.
  // The constructor needs acceptor declared before this field, as members are initialised in
  // declaration order.
  std::uint16_t port;
  std::vector<HttpRoute> routes;
  std::mutex mutex;  // guards tasks and stopped
  std::vector<runtime::TaskHandle> tasks;
  bool stopped = false;

  // The query is cut off before matching, so "/a?b=1" is looked up as "/a". The first entry that
  // fits wins: an exact path must stand before a prefix that covers it. The pointer leads into
  // routes, which does not change after construction.
  const HttpRoute* route(const HttpRequest& request) const {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    for (const auto& candidate : routes) {
      if (candidate.method == request.method() &&
          (candidate.prefix ? path.starts_with(candidate.path) : path == candidate.path)) {
        return &candidate;
      }
    }
    return nullptr;
  }

  void keep(runtime::TaskHandle task) {
    std::lock_guard lock(mutex);
    // Dropping finished tasks here keeps the list from growing with each connection ever served.
    std::erase_if(tasks, [](const runtime::TaskHandle& t) { return t.is_finished(); });
    // A connection accepted while stop() runs may miss the copy of the list that stop() works on,
    // so it is aborted here.
    if (stopped) {
      task.abort();
    }
    tasks.push_back(std::move(task));
  }

  boost::asio::awaitable<void> serve(tcp::socket socket) {
    // Lives across requests: bytes read beyond one request, such as the start of the next, wait
    // here for the next read.
    boost::beast::flat_buffer buffer;
    for (;;) {
      HttpRequest request;
      boost::system::error_code error;
      co_await http::async_read(socket, buffer, request,
                                boost::asio::redirect_error(boost::asio::use_awaitable, error));
      // A closed or broken connection arrives as an error code, not as an exception, and simply
      // ends the task.
      if (error) {
        co_return;
      }
      const HttpRoute* found = route(request);
      std::optional<HttpResponse> response =
          found ? found->handler(request)
                : json_response(http::status::not_found, R"("not found")");
      if (!response) {
        // A silent service: the request stays open until the server stops.
        co_await runtime::sleep_for(std::chrono::hours(24));
        co_return;
      }
      response->version(request.version());
      response->keep_alive(request.keep_alive());
      // Sets the length header from the body, so it must come after the body is final. On a
      // kept-alive connection the client needs it to tell where the response ends.
      response->prepare_payload();
      co_await http::async_write(socket, *response,
                                 boost::asio::redirect_error(boost::asio::use_awaitable, error));
      if (error || !request.keep_alive()) {
        co_return;
      }
    }
  }

  boost::asio::awaitable<void> accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(boost::asio::use_awaitable);
      // The lambda captures nothing and gets the state and the socket as parameters. Parameters
      // move into the coroutine's frame, while captures would die with the lambda object at the
      // end of this statement.
      keep(runtime::spawn(
          executor,
          [](std::shared_ptr<State> self, tcp::socket connection) -> boost::asio::awaitable<void> {
            co_await self->serve(std::move(connection));
          }(shared_from_this(), std::move(socket))));
    }
  }
};

HttpResponse json_response(http::status status, std::string body) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(body);
  return response;
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(
    boost::asio::any_io_executor executor, const std::string& ip, std::uint16_t port,
    std::vector<HttpRoute> routes) {
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(ip, error);
  if (error) {
    return std::unexpected("not an IP address: " + ip);
  }
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(address, port);
  // Each step runs only if the one before left no error, so error keeps the first failure for the
  // text below. reuse_address must be set before bind to have its effect there.
  if (acceptor.open(endpoint.protocol(), error);
      !error && !acceptor.set_option(tcp::acceptor::reuse_address(true), error) &&
      !acceptor.bind(endpoint, error)) {
    acceptor.listen(tcp::socket::max_listen_connections, error);
  }
  if (error) {
    return std::unexpected("cannot listen on " + ip + ":" + std::to_string(port) + ": " +
                           error.message());
  }
  auto state = std::make_shared<State>(executor, std::move(acceptor), std::move(routes));
  state->keep(
      runtime::spawn(executor, [](std::shared_ptr<State> self) -> boost::asio::awaitable<void> {
        co_await self->accept();
      }(state)));
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

HttpServer::HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  stop();
}

std::uint16_t HttpServer::port() const {
  return state_->port;
}

void HttpServer::stop() {
  std::vector<runtime::TaskHandle> tasks;
  {
    // The list is copied and the lock given up before the waiting starts, because a task being
    // joined may itself need the mutex in keep().
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) {
      return;
    }
    state_->stopped = true;
    tasks = state_->tasks;
  }
  // All tasks are told to end before the first is waited for, so they wind down side by side.
  for (const auto& task : tasks) {
    task.abort();
  }
  for (const auto& task : tasks) {
    // The join runs on the executor while this thread blocks; called from the executor's only
    // thread, this would wait forever.
    boost::asio::co_spawn(state_->executor, task.join(), boost::asio::use_future).get();
  }
  // No task uses the listener any more; closing it frees the address for a restart.
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
}

}  // namespace devnet
