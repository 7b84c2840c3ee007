// The node without its window: reads the settings, takes the wallet from a file (made on first
// use: a new 24-word phrase, readable by its owner only), runs the network task with a sink that
// prints every event on standard output (a fatal end's reason last, as "error"), and ends when the
// task ends or on Ctrl-C. For the
// development network only: a wallet of real value never lives in a file.

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <future>
#include <iostream>

#include "platform/runtime/heap.hpp"
#include "platform/runtime/task.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "platform/runtime/unhandled_failure.hpp"
#include "src/base/printing_sink.hpp"
#include "src/base/process_exit.hpp"
#include "src/base/reason_sink.hpp"
#include "src/base/write_log.hpp"
#include "src/node/network/network_task.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/wallet/key_pair.hpp"

namespace {

// The phrase on the first line of `path`; a new one is made and kept there when the file does
// not exist.
std::optional<std::string> wallet_phrase(const char* path) {
  std::ifstream existing(path);
  std::string words;
  if (existing) {
    if (std::getline(existing, words) && !words.empty()) {
      return words;
    }
    return std::nullopt;
  }
  const mode_t previous = umask(077);
  std::ofstream made(path);
  umask(previous);
  words = wallet::generate_keypair().phrase;
  made << words << "\n";
  if (!made.flush()) {
    return std::nullopt;
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  runtime::keep_freed_heap();
  if (argc != 2) {
    std::cerr << "usage: marrowvale-node <wallet file>\n";
    return 2;
  }
  auto phrase = wallet_phrase(argv[1]);
  if (!phrase) {
    std::cerr << "marrowvale-node: no seed phrase in " << argv[1] << "\n";
    return 2;
  }
  auto key = wallet::public_key_from_phrase(*phrase);
  if (!key) {
    std::cerr << "marrowvale-node: no usable seed phrase in " << argv[1] << "\n";
    return 2;
  }
  const std::string wallet = wallet::wallet_address(*key);
  std::cout << "wallet " << wallet << std::endl;
  auto loaded = base::load_settings();
  if (!loaded) {
    std::cerr << "marrowvale-node: " << loaded.error() << "\n";
    return 2;
  }
  if (auto made = base::make_working_folder(*loaded); !made) {
    std::cerr << "marrowvale-node: " << made.error() << "\n";
    return 2;
  }
  base::use_log_folder(loaded->working_folder, loaded->log_max_bytes);
  auto printed =
      std::make_shared<base::ReasonSink>(std::make_shared<base::PrintingSink>(std::cout));
  auto end = [printed](int code) {
    if (code != 0) printed->show_fatal_reason();
    base::exit_process(code);
  };
  // A fault that escapes a node task is the node's end: logged, shown, then exit code 1.
  runtime::set_unhandled_failure_handler(
      [end](std::exception_ptr failure) { base::end_after_task_failure(std::move(failure), end); });
  std::signal(SIGINT, [](int) { base::exit_process(0); });
  std::signal(SIGTERM, [](int) { base::exit_process(0); });

  // The network's work is short turns that hand on to each other; blocking work goes to
  // `blocking`, whose threads each wait on their own.
  runtime::ThreadPool network(4, runtime::HandOffs::kKeepOnThread);
  runtime::ThreadPool blocking(4);
  node::NodeServices services{printed,
                              std::move(*loaded),
                              network.executor(),
                              runtime::Offload(blocking.executor()),
                              std::make_unique<node::NodeOperations>(),
                              end,
                              {}};
  std::promise<void> ended;
  runtime::spawn(network.executor(),
                 [](node::NodeServices node, std::string words, std::string address,
                    std::promise<void>& done) -> boost::asio::awaitable<void> {
                   co_await node::run_network(std::move(node), node::SeedPhrase(words),
                                              std::move(address));
                   done.set_value();
                 }(std::move(services), std::move(*phrase), wallet, ended));
  ended.get_future().wait();
  return 0;
}
