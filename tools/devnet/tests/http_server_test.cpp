/*
 * Starts the devnet's HTTP server on a loopback port and sends it real requests, checking which
 * route answers each one and that a stopped server can be replaced on the same port. The handlers
 * echo what they were given, so an answer's body shows both the route taken and the request that
 * reached it.
 */
#include "tools/devnet/http_server.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/thread_pool.hpp"
#include "tools/devnet/tests/peer_client.hpp"

namespace devnet {
namespace {

namespace http = boost::beast::http;
using testing::http_exchange;

HttpHandler answering(std::string body) {
  // The label is copied into the handler, which outlives this call.
  return [body](const HttpRequest& request) -> std::optional<HttpResponse> {
    return json_response(http::status::ok,
                         body + ":" + std::string(request.target()) + ":" + request.body());
  };
}

TEST(HttpServer, RoutesByMethodAndExactPathOrPrefix) {
  runtime::ThreadPool pool(2);
  // Port 0 lets the system pick a free port, so the URL is built from the port the server reports.
  auto server = HttpServer::start(pool.executor(), "127.0.0.1", 0,
                                  {{http::verb::get, "/api/relays1", false, answering("list")},
                                   {http::verb::get, "/downloads/", true, answering("file")},
                                   {http::verb::post, "/balance", false, answering("balance")}});
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string url = "http://127.0.0.1:" + std::to_string((*server)->port());
  const struct {
    http::verb method;
    std::string target;
    unsigned status;
    std::string body;
  } cases[] = {
      {http::verb::get, "/api/relays1", 200, "list:/api/relays1:{}"},
      {http::verb::get, "/api/relays1?x=1", 200, "list:/api/relays1?x=1:{}"},
      {http::verb::get, "/api/relays", 404, R"("not found")"},
      {http::verb::post, "/api/relays1", 404, R"("not found")"},
      {http::verb::get, "/downloads/Marrowvale-1.zip", 200, "file:/downloads/Marrowvale-1.zip:{}"},
      {http::verb::post, "/balance", 200, "balance:/balance:{}"},
  };
  // A query string does not affect matching but still reaches the handler, while a known path with
  // the wrong method gets 404.
  for (const auto& c : cases) {
    const auto answer = http_exchange(url, c.method, c.target, "{}");
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }

  // Stopping frees the address at once.
  const auto port = (*server)->port();
  (*server)->stop();
  // Status 0 is what http_exchange returns when it cannot connect or read an answer.
  EXPECT_EQ(http_exchange(url, http::verb::get, "/api/relays1").status, 0U);
  auto again = HttpServer::start(pool.executor(), "127.0.0.1", port, {});
  EXPECT_TRUE(again.has_value()) << again.error();
  // An address that does not parse comes back as an error value.
  EXPECT_FALSE(HttpServer::start(pool.executor(), "not an ip", 0, {}).has_value());
}

}  // namespace
}  // namespace devnet
