#include "tools/devnet/chain_dump.hpp"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/host/process.hpp"
#include "platform/mongo/client.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/records/service_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/errors.hpp"
#include "src/store/validators.hpp"

namespace devnet {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

std::string unique_suffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// A folder removed when it goes.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The scratch database, dropped when it goes.
struct ScratchDatabase {
  mongo::Database db;
  ~ScratchDatabase() { (void)db.drop(); }
};

std::expected<std::string, std::string> zip_folder(const fs::path& folder) {
  std::vector<zip::testing::EntrySpec> entries;
  std::error_code error;
  for (const auto& file : fs::directory_iterator(folder, error)) {
    entries.push_back(zip::testing::with_method(
        zip::Method::kDeflate, "dump/Marrowvale/" + file.path().filename().string(),
        zip::testing::read_file(file.path())));
  }
  if (error)
    return std::unexpected("dump: cannot list " + folder.string() + ": " + error.message());
  const auto archive = zip::testing::make_zip(entries);
  return std::string(archive.begin(), archive.end());
}

// The client's failure as the dump reports it.
std::expected<void, std::string> reported(std::expected<void, mongo::Error> inserted) {
  if (!inserted) return std::unexpected(std::move(inserted.error().text));
  return {};
}

// The chain goes to the scratch database as the store writes blocks, a batch to a round trip,
// so a dump of a long chain costs its bytes, not a round trip per block (a joining node waits).
std::expected<void, std::string> insert_blocks(const mongo::Database& db,
                                               const std::vector<records::Block>& chain) {
  std::vector<const records::Block*> blocks;
  blocks.reserve(chain.size());
  for (const records::Block& block : chain) blocks.push_back(&block);
  if (auto stored = store::insert_blocks(db, blocks); !stored) {
    return std::unexpected(std::string(store::kInsertBlockFailed) + stored.error().text);
  }
  return {};
}

std::expected<void, std::string> store_snapshot(const mongo::Database& db,
                                                const RelaySnapshot& snapshot) {
  if (auto stored = insert_blocks(db, snapshot.chain); !stored) return stored;
  for (const auto& validator : snapshot.validators) {
    if (auto stored = reported(store::insert_validator(db, validator)); !stored) {
      return stored;
    }
  }
  for (const auto& peer : snapshot.outnodes) {
    if (auto stored = reported(store::insert_outnode(db, peer)); !stored) {
      return stored;
    }
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> make_chain_dump(const DumpSource& source) {
  auto client = mongo::Client::connect(source.database_uri);
  if (!client) return std::unexpected("dump: " + client.error().text);
  const std::string name = "mvdump_" + unique_suffix();
  ScratchDatabase scratch{client->database(name)};
  if (auto stored = store_snapshot(scratch.db, source.content()); !stored) {
    return std::unexpected("dump: " + stored.error());
  }
  ScratchFolder out{fs::temp_directory_path() / name};
  // The dump tool reads a chain of 100,000 blocks from the development server in minutes.
  auto run =
      host::run_process({source.dump_program,
                         {"--uri", source.database_uri, "--db", name, "--out", out.path.string()},
                         {},
                         std::chrono::minutes(30)});
  if (!run) return std::unexpected("dump: " + run.error().text);
  if (run->exit_code != 0) return std::unexpected("dump: " + run->standard_error);
  // The tool writes no folder for a database with nothing in it (a devnet no node has joined
  // yet): its archive holds nothing, as a collection with nothing in it is left out.
  std::error_code error;
  fs::create_directories(out.path / name, error);
  return zip_folder(out.path / name);
}

std::vector<HttpRoute> dump_routes(DumpSource source) {
  const std::string download = "/downloads/" + std::string(kDumpZipName);
  return {
      HttpRoute{http::verb::get, "/jrpc/lblockchain", false,
                [](const HttpRequest&) -> std::optional<HttpResponse> {
                  return json_response(http::status::ok,
                                       R"({"status":"success","url":"","zip_name":")" +
                                           std::string(kDumpZipName) + R"("})");
                }},
      HttpRoute{http::verb::get, "/downloads/", true,
                [source, download](const HttpRequest& request) -> std::optional<HttpResponse> {
                  if (request.target() != download) {
                    return json_response(http::status::not_found, R"({"status":"not found"})");
                  }
                  if (source.before_dump) source.before_dump();
                  auto archive = make_chain_dump(source);
                  if (!archive) {
                    return json_response(http::status::internal_server_error, archive.error());
                  }
                  HttpResponse response{http::status::ok, request.version()};
                  response.set(http::field::content_type, "application/zip");
                  response.body() = std::move(*archive);
                  response.prepare_payload();
                  return response;
                }},
  };
}

}  // namespace devnet
