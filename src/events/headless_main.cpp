// The node without its window: reads the settings, takes the wallet (its seed phrase from the
// file named by the first argument, its address as the second), runs the network task with a
// sink that prints every event on standard output, and ends when the task ends or on Ctrl-C.

#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/events/mod.hpp"
#include "src/events/node_operations.hpp"
#include "src/events/printing_sink.hpp"
#include "src/tools/exit/exit.hpp"

namespace {

// The seed phrase file holds the words on its first line.
std::optional<std::string> read_phrase(const char* path) {
  std::ifstream file(path);
  std::string words;
  if (!file || !std::getline(file, words) || words.empty()) {
    return std::nullopt;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: marrowvale-node <seed phrase file> <wallet address>\n";
    return 2;
  }
  auto phrase = read_phrase(argv[1]);
  if (!phrase) {
    std::cerr << "marrowvale-node: no seed phrase in " << argv[1] << "\n";
    return 2;
  }
  auto loaded = settings::load_settings();
  if (!loaded) {
    std::cerr << "marrowvale-node: " << loaded.error() << "\n";
    return 2;
  }
  std::signal(SIGINT, [](int) { tools::exit_process(0); });
  std::signal(SIGTERM, [](int) { tools::exit_process(0); });

  runtime::ThreadPool network(4);
  runtime::ThreadPool blocking(4);
  events::NodeServices services{std::make_shared<events::PrintingSink>(std::cout),
                                std::move(*loaded),
                                network.executor(),
                                events::Offload(blocking.executor()),
                                events::node_operations({}),
                                [](int code) { tools::exit_process(code); },
                                {}};
  std::promise<void> ended;
  runtime::spawn(network.executor(),
                 [](events::NodeServices node, std::string words, std::string address,
                    std::promise<void>& done) -> boost::asio::awaitable<void> {
                   co_await events::run_network(std::move(node), events::SeedPhrase(words),
                                                std::move(address));
                   done.set_value();
                 }(std::move(services), std::move(*phrase), argv[2], ended));
  ended.get_future().wait();
  return 0;
}
