#pragma once

// A loopback port that nothing listens on, for suites that need a server that is not there.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/mongo/client.hpp"

namespace mongo::testing {

// Bound once to learn a free number, then released.
inline int closed_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A database on such a port: each request fails once server selection gives up (100 ms).
inline Database away_database() {
  auto client = Client::connect("mongodb://127.0.0.1:" + std::to_string(closed_loopback_port()) +
                                "/?serverSelectionTimeoutMS=100");
  EXPECT_TRUE(client);
  return client->database("mvtest_away");
}

}  // namespace mongo::testing
