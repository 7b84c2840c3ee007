// The window's commands against a running node, a devnet and the development database: the node
// started with `start`, coins sent with `send_transaction` reaching a block, the dashboard's
// reading commands over what the node stored, the seed phrase in none of the log or events, and
// the balance the node shows against the relay's balance service.

#include <condition_variable>
#include <future>

#include "src/app/dispatcher.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/node/network/node_operations.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/wallet/key_pair.hpp"
#include "tests/node/node_fixture.hpp"

namespace node_testing {
namespace {

// The one reply of an invocation, waited for with a bound.
class Answer {
 public:
  app::Respond respond() {
    return [this](app::CommandReply reply) {
      std::lock_guard lock(mutex_);
      reply_ = std::move(reply);
      changed_.notify_all();
    };
  }
  std::optional<app::CommandReply> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWait, [this] { return reply_.has_value(); });
    return reply_;
  }
  bool answered() {
    std::lock_guard lock(mutex_);
    return reply_.has_value();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<app::CommandReply> reply_;
};

class WindowCommands : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    use_generated_wallet();
  }
  void TearDown() override {
    devnet_.reset();
    if (node_ended_.valid()) {
      EXPECT_EQ(node_ended_.wait_for(kWait), std::future_status::ready);
    }
    NodeTest::TearDown();
  }

  app::Dispatcher dispatcher() {
    app::CommandServices services;
    services.events = sink_;
    services.store = {settings_.database_uri, settings_.database_name};
    services.service_url = devnet_->service_url();
    services.tasks = network_.executor();
    services.blocking = blocking_.executor();
    auto ended = std::make_shared<std::promise<void>>();
    node_ended_ = ended->get_future().share();
    services.operations = std::make_shared<NodeOnly>(*this, std::move(ended));
    return app::Dispatcher(std::move(services));
  }

  // The node program's run of the node over the fixture's settings, sink and pools; it sets
  // `ended` once the node has stopped. No command here ends the process.
  class NodeOnly final : public app::CommandOperations {
   public:
    NodeOnly(WindowCommands& test, std::shared_ptr<std::promise<void>> ended)
        : test_(test), ended_(std::move(ended)) {}

    boost::asio::awaitable<void> run_node(node::SeedPhrase phrase,
                                          std::string wallet) const override {
      node::NodeServices node{test_.sink_,
                              test_.settings_,
                              test_.network_.executor(),
                              runtime::Offload(test_.blocking_.executor()),
                              std::make_unique<node::NodeOperations>(),
                              [&test = test_](int code) { test.exit_code_ = code; },
                              {}};
      co_await node::run_network(std::move(node), std::move(phrase), std::move(wallet));
      ended_->set_value();
    }
    void exit_process(int) const override { ADD_FAILURE() << "no command here ends the process"; }

   private:
    WindowCommands& test_;
    std::shared_ptr<std::promise<void>> ended_;
  };

  std::optional<app::CommandReply> call(const app::Dispatcher& commands, std::string_view name,
                                        std::string args) {
    Answer answer;
    EXPECT_TRUE(commands.invoke(name, std::move(args), answer.respond()));
    return answer.wait();
  }

  bool wait_block(std::int64_t number) {
    return devnet_->events()
        .wait_for(
            [number](const devnet::Event& event) {
              return event.kind == devnet::EventKind::kBlockAppended && event.number == number;
            },
            kWait)
        .has_value();
  }

  // A relay with a chain of three blocks of another validator's, all paid to `payer_`, so that
  // the node joins, syncs and is alone: its turn is on and it takes gossiped transactions into
  // its mempool. The window's commands over that network.
  app::Dispatcher join_alone() {
    const chain::Producer elsewhere{records::WalletAddress{payer_.public_key},
                                    records::testing::random_peer_id(), payer_.phrase};
    const chain::Clock clock = [] { return std::chrono::system_clock::now(); };
    devnet::DevnetOptions options;
    options.relays[0].chain = chain::testing::chain_of(3, elsewhere, elsewhere.wallet,
                                                       records::testing::random_peer_id(), clock);
    options.service.dump_database_uri = store::database_uri();
    start_devnet(std::move(options));
    return dispatcher();
  }
  // Invokes `start` with the fixture's wallet; it replies when the node ends, in TearDown.
  std::shared_ptr<Answer> start_window_node(const app::Dispatcher& commands) {
    auto started = std::make_shared<Answer>();
    EXPECT_TRUE(commands.invoke(
        "start", R"({"private":")" + seed_phrase_ + R"(","public":")" + wallet_address() + R"("})",
        [started](app::CommandReply reply) { started->respond()(std::move(reply)); }));
    return started;
  }
  static std::string transfer_args(const std::string& phrase, const std::string& from,
                                   const std::string& to, const std::string& value) {
    return R"({"privateKey":")" + phrase + R"(","publicKey":")" + from + R"(","to":")" + to +
           R"(","value":")" + value + R"("})";
  }

  const wallet::GeneratedPair payer_ = wallet::generate_keypair();
  std::shared_future<void> node_ended_;
};

TEST_F(WindowCommands, CoinsSentFromTheWindowReachABlock) {
  const app::Dispatcher commands = join_alone();
  // The start task replies when the node ends, in TearDown, after this body has returned.
  const auto started = start_window_node(commands);
  ASSERT_TRUE(wait_block(4));
  EXPECT_FALSE(started->answered()) << "start replies only when the node has ended";

  const std::string recipient = wallet::wallet_address(wallet::generate_keypair().public_key);
  const std::string send_args = R"({"privateKey":")" + seed_phrase_ + R"(","publicKey":")" +
                                wallet_address() + R"(","to":" )" + recipient +
                                R"( ","value":"1.5"})";
  const app::CommandReply sent(
      R"("{\"status\":\"success\",\"description\":\"Transaction sent successfully\"}")");
  EXPECT_EQ(call(commands, "send_transaction", send_args), sent);
  EXPECT_EQ(call(commands, "send_transaction", send_args), sent);

  std::vector<std::string> hashes;
  for (const auto& event : devnet_->events().snapshot()) {
    if (event.kind == devnet::EventKind::kTransactionSubmitted) hashes.push_back(event.detail);
  }
  ASSERT_EQ(hashes.size(), 2U);
  ASSERT_TRUE(wait_block(5));
  const auto chain = devnet_->chain(0);
  ASSERT_EQ(chain.size(), 5U);
  std::vector<std::string> in_block;
  for (const auto& transaction : chain[4].body.transactions) {
    in_block.push_back(transaction.hash);
    EXPECT_EQ(transaction.data.to.key, wallet::parse_wallet_address(recipient).value());
    EXPECT_EQ(decimal::to_string(transaction.data.fee), "0.015000000000");
  }
  std::sort(hashes.begin(), hashes.end());
  std::sort(in_block.begin(), in_block.end());
  EXPECT_EQ(in_block, hashes);

  // The dashboard's reads over what the node stored.
  const auto page = call(commands, "latest_blocks", R"({"page":1})");
  ASSERT_TRUE(page && page->has_value());
  EXPECT_NE((*page)->find(chain[4].header.hash), std::string::npos);
  EXPECT_NE((*page)->find(chain[1].header.hash), std::string::npos);
  EXPECT_EQ(call(commands, "get_relays", "{}"), app::CommandReply("null"));
  const auto relays = sink_->values_of("relays");
  ASSERT_EQ(relays.size(), 1U);
  EXPECT_NE(relays[0].find(devnet_->relay(0).peer_id), std::string::npos) << relays[0];
  const auto balance = call(commands, "sum_quorles", R"({"wallet":")" + recipient + R"("})");
  ASSERT_TRUE(balance && balance->has_value());

  // The phrase went to the node's signing and to the key library only.
  EXPECT_TRUE(call(commands, "check_key", R"({"pkey":")" + seed_phrase_ + R"("})").has_value());
  const std::string log = log_text();
  EXPECT_EQ(log.find(seed_phrase_), std::string::npos);
  for (const auto& event : sink_->events()) {
    EXPECT_EQ(event.payload.value.find(seed_phrase_), std::string::npos) << event.name;
  }
  EXPECT_TRUE(errors().empty());
}

// Coins sent to the node land in the block it makes itself: its `balance` counts them there as
// it would in another's block, and equals what the relay's balance service answers.
TEST_F(WindowCommands, ATransferToTheLeaderInItsOwnBlockCountsInItsBalance) {
  const app::Dispatcher commands = join_alone();
  const auto started = start_window_node(commands);
  ASSERT_TRUE(wait_block(4));

  // Two transfers from the wallet the chain paid, so that the node, alone and with its turn on,
  // makes block 5 of them.
  const std::string payer = wallet::wallet_address(payer_.public_key);
  const app::CommandReply sent(
      R"("{\"status\":\"success\",\"description\":\"Transaction sent successfully\"}")");
  for (const std::string value : {"10", "2.5"}) {
    EXPECT_EQ(call(commands, "send_transaction",
                   transfer_args(payer_.phrase, payer, wallet_address(), value)),
              sent);
  }
  ASSERT_TRUE(wait_block(5));
  const auto chain = devnet_->chain(0);
  ASSERT_EQ(chain.size(), 5U);
  ASSERT_EQ(chain[4].header.validator, chain[3].header.validator);  // the node's own block
  ASSERT_EQ(chain[4].body.transactions.size(), 2U);

  const std::string relay_says = devnet_->balance_of(0, wallet_address());
  ASSERT_FALSE(relay_says.empty());
  EXPECT_TRUE(sink_->wait_for_value("balance", relay_says, kWait))
      << "the relay's balance service says " << relay_says;
}

}  // namespace
}  // namespace node_testing
