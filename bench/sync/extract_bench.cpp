// Dump extraction per compression method: the node's extraction step (decompress, check the
// CRC-32, write the file) beside bsdtar and Info-ZIP unzip extracting the same archive file in
// the same run, each started as a child process per run (their start-up included; it is a few
// milliseconds against the hundreds an archive of this size takes). bytes_per_second is ours;
// the counters bsdtar_MB/s and unzip_MB/s are theirs, present where the tool reads the method.
// Decode/<method> is the reader alone into a sink that keeps nothing: the floor under the file
// writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/zip/archive.hpp"
#include "platform/zip/testing/scratch_dir.hpp"
#include "platform/zip/testing/zip_writer.hpp"
#include "src/node/bootstrap/extract_zip.hpp"

extern char** environ;

namespace {

// The statuses go nowhere: the figure is the extraction's.
class DiscardingSink final : public base::EventSink {
 public:
  void emit_event(std::string_view, const base::EventPayload&) override {}
};

using zip::Method;

// Not a multiple of a power of two: bsdtar 3.6 reports a Zstandard entry whose size is one
// (24 MiB exactly, for one) as truncated.
constexpr std::size_t kEntrySize = (24 << 20) + 12'345;
constexpr int kPeerRuns = 3;

struct Fixture {
  zip::testing::ScratchDir dir;
  std::map<Method, std::filesystem::path> archives;
};

// Runs `argv` with its output discarded; whether it exited with 0.
bool run_quietly(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One archive per method holding one collection file; Deflate64, which nothing here encodes,
// made by 7-Zip when it is installed.
Fixture& fixture() {
  static Fixture f;
  static bool made = [] {
    zip::testing::Bytes data = zip::testing::sample_data(kEntrySize, 11);
    for (Method method : {Method::kStored, Method::kDeflate, Method::kBzip2, Method::kLzma,
                          Method::kZstd, Method::kXz}) {
      std::vector specs = {zip::testing::with_method(method, "dump/Blocks.bson", data)};
      auto path = f.dir / ("method" + std::to_string(zip::testing::number(method)) + ".zip");
      zip::testing::write_file(path, zip::testing::make_zip(specs));
      f.archives[method] = path;
    }
    zip::testing::write_file(f.dir / "Blocks.bson", data);
    if (zip::testing::run_in(f.dir.path(),
                             "7zz a -bd -tzip -mm=Deflate64 d64.zip Blocks.bson "
                             ">/dev/null 2>&1") == 0) {
      f.archives[Method::kDeflate64] = f.dir / "d64.zip";
    }
    std::filesystem::remove(f.dir / "Blocks.bson");
    return true;
  }();
  (void)made;
  return f;
}

// The peer's rate over kPeerRuns extractions into a fresh folder each, or nothing when it
// cannot read the archive.
std::optional<double> peer_rate(const std::vector<std::string>& command_head,
                                const std::filesystem::path& archive,
                                const std::vector<std::string>& command_tail) {
  zip::testing::ScratchDir out;
  auto command = [&] {
    std::vector<std::string> argv = command_head;
    argv.push_back(archive.string());
    for (const auto& arg : command_tail) argv.push_back(arg);
    argv.push_back(out.path().string());
    return argv;
  };
  if (!run_quietly(command())) return std::nullopt;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPeerRuns; ++i) {
    if (!run_quietly(command())) return std::nullopt;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(kEntrySize) * kPeerRuns / took.count() / 1e6;
}

void BM_Extract(benchmark::State& state, Method method) {
  auto found = fixture().archives.find(method);
  if (found == fixture().archives.end()) {
    state.SkipWithError("no archive for this method (7zz missing?)");
    return;
  }
  const auto& archive = found->second;
  zip::testing::ScratchDir out;
  std::string target = (out / "etc/dump/Marrowvale/Marrowvale").string();
  DiscardingSink discarded;
  for (auto _ : state) {
    auto result = node::extract_zip(archive.string(), target, discarded);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntrySize));
  if (auto rate = peer_rate({"bsdtar", "-x", "-f"}, archive, {"-C"})) {
    state.counters["bsdtar_MB/s"] = *rate;
  }
  if (auto rate = peer_rate({"unzip", "-q", "-o"}, archive, {"-d"})) {
    state.counters["unzip_MB/s"] = *rate;
  }
}

void BM_Decode(benchmark::State& state, Method method) {
  auto found = fixture().archives.find(method);
  if (found == fixture().archives.end()) {
    state.SkipWithError("no archive for this method (7zz missing?)");
    return;
  }
  auto source = zip::FileSource::open(found->second);
  auto archive = zip::Archive::read(std::make_unique<zip::FileSource>(std::move(*source)));
  for (auto _ : state) {
    std::size_t seen = 0;
    auto result = archive->extract(0, [&](std::span<const std::uint8_t> chunk) {
      seen += chunk.size();
      return true;
    });
    if (!result) state.SkipWithError(std::string(zip::describe(result.error())).c_str());
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntrySize));
}

void register_all() {
  const std::pair<const char*, Method> methods[] = {
      {"stored", Method::kStored}, {"deflate", Method::kDeflate}, {"deflate64", Method::kDeflate64},
      {"bzip2", Method::kBzip2},   {"lzma", Method::kLzma},       {"zstd", Method::kZstd},
      {"xz", Method::kXz}};
  for (auto [name, method] : methods) {
    benchmark::RegisterBenchmark((std::string("Extract/") + name).c_str(), BM_Extract, method)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)  // at least a few runs of the slow methods too
        ->UseRealTime();
  }
  for (auto [name, method] : methods) {
    benchmark::RegisterBenchmark((std::string("Decode/") + name).c_str(), BM_Decode, method)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
