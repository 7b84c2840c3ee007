#pragma once
// The devnet's chain dump, as the makers' web service publishes it: what the relay knows (kept
// in memory; one RelaySnapshot, so the validators' `waiting` counts the blocks of the chain beside
// them) written to a scratch database of the development server as a node stores it ("Blocks",
// "validators", "outnodes"; a collection with nothing in it is left out), dumped there by the
// real dump tool `mongodump` (the Go module of the restore tool; scripts/go-tools builds both
// into build/bin), and the collection files zipped as "dump/Marrowvale/<file>". The scratch
// database is dropped again whatever happens.
//
// dump_routes: GET "/jrpc/lblockchain" answers MakeZipRes {"success", "", kDumpZipName};
// GET "/downloads/" + kDumpZipName answers the archive of the chain as it is at that moment (a
// dump that cannot be made: HTTP 500 with its reason); other names under "/downloads/": 404.
//
// Blocking (database, child process); safe from several threads at once (each dump has its own
// scratch database and folder).

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devnet/http_server.hpp"
#include "tools/devnet/relay_state.hpp"

namespace devnet {

inline constexpr std::string_view kDumpZipName = "Marrowvale.zip";

struct DumpSource {
  std::function<RelaySnapshot()> content;
  std::string database_uri;                // the server of the scratch database
  std::string dump_program = "mongodump";  // a bare name is looked up on the search path
  // Runs before each archive is made, on the service's thread: a test holds a node's download
  // there until what it waits for has happened. Empty: nothing is held.
  std::function<void()> before_dump;
};

// The zip archive's bytes.
std::expected<std::string, std::string> make_chain_dump(const DumpSource& source);

std::vector<HttpRoute> dump_routes(DumpSource source);

}  // namespace devnet
