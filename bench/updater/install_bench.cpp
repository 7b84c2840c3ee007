// The memory an update installation takes: a package of 256 MiB served by a web server of its
// own process (python3's http.server), downloaded, staged, verified with each signature kind
// and installed by download_and_install. The counter peak_anon_MiB is the most anonymous memory
// (heap and other private pages, from /proc/self/status) the process held above its level before
// the call, sampled every millisecond; package_MiB beside it is the floor one copy of the package
// in memory would add. The staged file is verified through a read-only mapping, whose pages are
// the file's and count as none of it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/updater/testing/minisign_signer.hpp"
#include "platform/updater/updater.hpp"

extern char** environ;

namespace {

constexpr std::size_t kPackageSize = 256u << 20;

std::uint64_t anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) return std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

// The highest anonymous memory seen while it lives, sampled on a thread of its own.
class AnonymousPeak {
 public:
  AnonymousPeak() : peak_(anonymous_kib()), sampler_([this] { sample(); }) {}
  ~AnonymousPeak() { stop(); }
  std::uint64_t stop() {
    if (sampler_.joinable()) {
      running_ = false;
      sampler_.join();
    }
    return peak_;
  }

 private:
  void sample() {
    while (running_) {
      peak_ = std::max(peak_.load(), anonymous_kib());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> running_{true};
  std::thread sampler_;
};

// A loopback port nobody listens on now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

struct Served {
  std::filesystem::path folder;
  pid_t server = -1;
  std::string url;

  ~Served() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Writes the package into a folder of its own, returns the signature's manifest form for each
// kind, and serves the folder on a free loopback port.
bool serve_package(Served& served, std::string& ed, std::string& prehashed,
                   const updater::testing::MinisignSigner& signer) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "mv-update-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  served.folder = pattern;
  {
    std::vector<std::uint8_t> package(kPackageSize);
    std::mt19937_64 random(7);
    for (std::size_t at = 0; at + 8 <= package.size(); at += 8) {
      const std::uint64_t word = random();
      std::memcpy(package.data() + at, &word, 8);
    }
    std::ofstream(served.folder / "package", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    ed = signer.sign_for_manifest(package, false);
    prehashed = signer.sign_for_manifest(package, true);
  }  // the package leaves this process's memory before anything is measured

  const std::string port_text = std::to_string(free_port());
  const std::string folder = served.folder.string();
  std::vector<std::string> args = {"python3", "-m",        "http.server", port_text,
                                   "--bind",  "127.0.0.1", "--directory", folder};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The server's request lines would run through the benchmark's table.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned =
      ::posix_spawnp(&served.server, "python3", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  served.url = "http://127.0.0.1:" + port_text + "/package";
  for (int attempt = 0; attempt < 500; ++attempt) {
    http::RequestOptions options;
    options.timeout = std::chrono::milliseconds(1'000);
    if (http::get("http://127.0.0.1:" + port_text + "/", options)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Install(benchmark::State& state) {
  const bool prehashed = state.range(0) != 0;
  crypto::Ed25519Seed seed{};
  seed.fill(7);
  const updater::testing::MinisignSigner signer(seed);
  Served served;
  std::string ed_signature, prehashed_signature;
  if (!serve_package(served, ed_signature, prehashed_signature, signer)) {
    state.SkipWithError("cannot serve the package");
    return;
  }
  updater::UpdaterConfig config;
  config.pubkey = signer.public_key_setting();
  config.program_path = (served.folder / "program").string();
  const updater::Update update{.version = "9.9.9",
                               .notes = "",
                               .url = served.url,
                               .signature = prehashed ? prehashed_signature : ed_signature};
  std::uint64_t peak_above = 0;
  for (auto _ : state) {
    std::ofstream(config.program_path, std::ios::binary) << "old program";
    const std::uint64_t before = anonymous_kib();
    AnonymousPeak peak;
    const auto installed = updater::download_and_install(
        config, update, [](std::size_t, auto) {}, [] {});
    const std::uint64_t highest = peak.stop();
    if (!installed) {
      state.SkipWithError(installed.error().c_str());
      return;
    }
    peak_above = std::max(peak_above, highest > before ? highest - before : 0);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
  state.counters["peak_anon_MiB"] = static_cast<double>(peak_above) / 1024;
  state.counters["package_MiB"] = static_cast<double>(kPackageSize >> 20);
}
BENCHMARK(Install)
    ->ArgName("prehashed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
