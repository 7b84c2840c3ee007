// devdb_ping URI: exits 0 when a MongoDB-compatible server answers {ping: 1} at URI, and 1 with
// the driver's message otherwise. scripts/devdb uses it to tell whether a server is up.

#include <iostream>

#include "platform/mongo/client.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: devdb_ping mongodb://HOST:PORT\n";
    return 2;
  }
  auto client = mongo::Client::connect(argv[1]);
  if (!client) {
    std::cerr << client.error().text << '\n';
    return 1;
  }
  auto pinged = client->ping();
  if (!pinged) {
    std::cerr << pinged.error().text << '\n';
    return 1;
  }
  return 0;
}
