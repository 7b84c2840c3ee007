#include "platform/http/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/testing/loopback_server.hpp"

namespace http {
namespace {

using testing::CannedReply;
using testing::LoopbackServer;
using testing::ServedRequest;

LoopbackServer::Handler answer(int status, std::string body) {
  return [status, body](const ServedRequest&) { return CannedReply{status, body}; };
}

// A port on 127.0.0.1 that nothing listens on any more.
std::uint16_t closed_port() {
  LoopbackServer gone(answer(200, ""));
  return gone.port();
}

TEST(HttpClient, GetAnswersStatusContentTypeAndBodyWhateverTheStatus) {
  for (int status : {200, 204, 404, 500}) {
    LoopbackServer server(answer(status, status == 204 ? "" : "{\"status\":\"x\"}"));
    auto reply = get(server.base_url() + "/api/relays1");
    ASSERT_TRUE(reply.has_value()) << status << ": " << reply.error().text;
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->content_type, "application/json");
    EXPECT_EQ(reply->body, status == 204 ? "" : "{\"status\":\"x\"}");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/api/relays1");
  }
}

TEST(HttpClient, PostSendsTheJsonBodyWithItsContentType) {
  LoopbackServer server(answer(200, "{}"));
  const std::string body = "{\"wallet\":\"5Grw\",\"request\":\"utxo\"}";
  auto reply = post_json(server.base_url() + "/balance", body);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/balance");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, body);
}

TEST(HttpClient, FailuresWithoutAReplyAreValuesOfTheirKind) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/balance";
  struct Case {
    std::string url;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {refused, ErrorKind::kTransport},
      {"http://:33369/balance", ErrorKind::kInvalidRequest},  // an empty host
      {"not a url", ErrorKind::kInvalidRequest},
  };
  for (const auto& c : cases) {
    auto reply = post_json(c.url, "{}");
    ASSERT_FALSE(reply.has_value()) << c.url;
    EXPECT_EQ(reply.error().kind, c.kind) << c.url << ": " << reply.error().text;
    EXPECT_TRUE(reply.error().text.starts_with(errors::kClientPrefix));
  }
}

TEST(HttpClient, OnlyHttpAndHttpsAreFetched) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("http_schemes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "secret") << "local file";
  LoopbackServer server(answer(200, "{}"));
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::string> urls = {
      "file://" + (folder / "secret").string(),
      "dict://" + authority + "/d:x",
      "gopher://" + authority + "/1",
      "ftp://" + authority + "/x",
      "telnet://" + authority,
  };
  for (const auto& url : urls) {
    auto fetched = get(url);
    ASSERT_FALSE(fetched.has_value()) << url << " answered " << fetched->body;
    EXPECT_EQ(fetched.error().kind, ErrorKind::kInvalidRequest)
        << url << ": " << fetched.error().text;
    DownloadHandlers handlers{nullptr, [](std::span<const std::uint8_t>) { return true; }};
    auto streamed = download(url, handlers);
    ASSERT_FALSE(streamed.has_value()) << url;
    EXPECT_EQ(streamed.error().kind, ErrorKind::kInvalidRequest) << url;
  }
  EXPECT_TRUE(server.requests().empty());
  std::filesystem::remove_all(folder);
}

// An endless body would otherwise grow in memory (or, downloaded, on disk) until the time limit:
// it ends at the limit.
TEST(HttpClient, ABodyLongerThanItsLimitFailsWithoutBeingHeld) {
  // The bytes a download hands on, and whether it has failed as too large.
  const auto download_within = [](const std::string& url, const RequestOptions& options) {
    std::size_t handed = 0;
    DownloadHandlers handlers{nullptr, [&handed](std::span<const std::uint8_t> chunk) {
                                handed += chunk.size();
                                return true;
                              }};
    auto head = download(url, handlers, options);
    return std::pair{handed, head.has_value() ? std::optional<Error>() : head.error()};
  };
  constexpr std::size_t kLimit = 10'000;
  struct Case {
    const char* what;
    std::size_t size;
    bool stated;  // a Content-Length is sent
    bool endless;
  };
  const Case cases[] = {
      {"stated too long", kLimit + 1, true, false},
      {"found too long", kLimit + 1, false, false},
      {"endless", 4'096, false, true},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      CannedReply reply{200, std::string(c.size, 'b')};
      if (!c.stated) reply.content_length = std::optional<std::size_t>();
      reply.endless = c.endless;
      return reply;
    });
    RequestOptions options;
    options.body_limit = kLimit;
    for (const auto& reply : {get(server.base_url() + "/x", options),
                              post_json(server.base_url() + "/x", "{}", options)}) {
      ASSERT_FALSE(reply.has_value()) << c.what << ": " << reply->body.size();
      EXPECT_EQ(reply.error().kind, ErrorKind::kTooLarge) << c.what << ": " << reply.error().text;
      EXPECT_EQ(reply.error().text, std::string(errors::kBodyTooLarge) + "10000 bytes");
    }
    const auto [handed, failure] = download_within(server.base_url() + "/x", options);
    ASSERT_TRUE(failure.has_value()) << c.what << ": " << handed;
    EXPECT_EQ(failure->kind, ErrorKind::kTooLarge) << c.what << ": " << failure->text;
    EXPECT_EQ(failure->text, std::string(errors::kBodyTooLarge) + "10000 bytes");
    EXPECT_LE(handed, kLimit) << c.what;
    if (c.stated) {
      EXPECT_EQ(handed, 0U) << c.what;  // refused before a byte is read
    }
  }
  for (bool stated : {true, false}) {
    LoopbackServer server([stated](const ServedRequest&) {
      CannedReply reply{200, std::string(kLimit, 'b')};
      if (!stated) reply.content_length = std::optional<std::size_t>();
      return reply;
    });
    RequestOptions options;
    options.body_limit = kLimit;
    auto reply = get(server.base_url() + "/x", options);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->body.size(), kLimit);
    const auto [handed, failure] = download_within(server.base_url() + "/x", options);
    EXPECT_FALSE(failure.has_value()) << failure->text;
    EXPECT_EQ(handed, kLimit);
  }
}

TEST(HttpClient, ASilentServerRunsIntoTheTimeLimit) {
  LoopbackServer silent([](const ServedRequest&) { return std::optional<CannedReply>(); });
  RequestOptions options;
  options.timeout = std::chrono::milliseconds(300);
  auto reply = post_json(silent.base_url() + "/balance", "{}", options);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, ErrorKind::kTimeout);
}

TEST(HttpClient, DownloadHandsTheHeadThenEveryByteInOrder) {
  std::string archive(200'000, '\0');
  for (std::size_t i = 0; i < archive.size(); ++i) {
    archive[i] = static_cast<char>(i * 7 % 251);
  }
  LoopbackServer server([&archive](const ServedRequest&) {
    return CannedReply{200, archive, "application/zip"};
  });
  std::vector<ReplyHead> heads;
  std::string received;
  std::size_t chunks = 0;
  DownloadHandlers handlers{[&heads](const ReplyHead& head) { heads.push_back(head); },
                            [&](std::span<const std::uint8_t> chunk) {
                              EXPECT_EQ(heads.size(), 1U) << "a chunk before the head";
                              received.append(reinterpret_cast<const char*>(chunk.data()),
                                              chunk.size());
                              ++chunks;
                              return true;
                            }};
  auto head = download(server.base_url() + "/downloads/Marrowvale.zip", handlers);
  ASSERT_TRUE(head.has_value()) << head.error().text;
  ASSERT_EQ(heads.size(), 1U);
  EXPECT_EQ(heads[0].status, 200);
  EXPECT_EQ(heads[0].content_length, archive.size());
  EXPECT_EQ(received, archive);
  EXPECT_GT(chunks, 1U);
}

TEST(HttpClient, DownloadStopsWhenTheCallerSaysSo) {
  LoopbackServer server(answer(200, std::string(100'000, 'x')));
  std::size_t chunks = 0;
  DownloadHandlers handlers{nullptr, [&chunks](std::span<const std::uint8_t>) {
                              ++chunks;
                              return false;
                            }};
  auto head = download(server.base_url() + "/x", handlers);
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, ErrorKind::kAborted);
  EXPECT_EQ(chunks, 1U);
}

TEST(HttpClient, DownloadTellsAnAbsentLengthFromAZeroOne) {
  struct Case {
    std::optional<std::optional<std::size_t>> stated;
    std::optional<std::uint64_t> head_length;
  };
  const Case cases[] = {{std::nullopt, 5}, {std::optional<std::size_t>(), std::nullopt}};
  for (const Case& c : cases) {
    LoopbackServer server([&c](const ServedRequest&) {
      CannedReply reply{200, "abcde", "application/zip"};
      reply.content_length = c.stated;
      return reply;
    });
    std::optional<ReplyHead> seen;
    std::string received;
    DownloadHandlers handlers{[&seen](const ReplyHead& head) { seen = head; },
                              [&received](std::span<const std::uint8_t> chunk) {
                                received.append(reinterpret_cast<const char*>(chunk.data()),
                                                chunk.size());
                                return true;
                              }};
    auto head = download(server.base_url() + "/x", handlers);
    ASSERT_TRUE(head.has_value()) << head.error().text;
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->content_length, c.head_length);
    EXPECT_EQ(received, "abcde");
  }
}

TEST(HttpClient, AStalledDownloadEndsWithATimeoutWhileTheWholeHasNoLimit) {
  LoopbackServer server([](const ServedRequest&) {
    CannedReply reply{200, std::string(10'000, 'x'), "application/zip"};
    reply.stall_after = 1'000;
    return reply;
  });
  RequestOptions options;
  options.timeout = std::chrono::milliseconds(0);
  options.stall_timeout = std::chrono::seconds(1);
  std::size_t received = 0;
  DownloadHandlers handlers{nullptr, [&received](std::span<const std::uint8_t> chunk) {
                              received += chunk.size();
                              return true;
                            }};
  auto head = download(server.base_url() + "/x", handlers, options);
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, ErrorKind::kTimeout);
  EXPECT_EQ(head.error().text, std::string(errors::kStalled) + "1000 ms");
  EXPECT_EQ(received, 1'000U);
}

// Bytes 1.2 s apart average below one a second, which an average-speed rule would cut; a stall
// of 2 s never comes.
TEST(HttpClient, ASlowTrickleIsNoStall) {
  LoopbackServer server([](const ServedRequest&) {
    CannedReply reply{200, "zips", "application/zip"};
    reply.byte_pause = std::chrono::milliseconds(1'200);
    return reply;
  });
  RequestOptions options;
  options.timeout = std::chrono::milliseconds(0);
  options.stall_timeout = std::chrono::seconds(2);
  std::string received;
  DownloadHandlers handlers{nullptr, [&received](std::span<const std::uint8_t> chunk) {
                              received.append(reinterpret_cast<const char*>(chunk.data()),
                                              chunk.size());
                              return true;
                            }};
  auto head = download(server.base_url() + "/x", handlers, options);
  ASSERT_TRUE(head.has_value()) << head.error().text;
  EXPECT_EQ(received, "zips");
}

}  // namespace
}  // namespace http
