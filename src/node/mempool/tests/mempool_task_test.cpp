#include "src/node/mempool/mempool_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/base/settings.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/chain/transaction_rule.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/testing/random_peer_id.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"

namespace node {
namespace {

records::Amount amount(std::string_view text) {
  return *decimal::parse(text);
}

struct Wallet {
  wallet::GeneratedPair pair = wallet::generate_keypair();
  records::WalletAddress key{pair.public_key};
  std::string address() const { return records::wallet_address_text(key); }

  // Nothing by default: a wallet that holds nothing may send that.
  records::Transaction pay(std::string_view value = "0", std::string_view fee = "0") const {
    const records::WalletAddress payee{wallet::generate_keypair().public_key};
    return *wallet::build_transaction(pair.phrase, key, address(), payee, amount(value),
                                      amount(fee), "");
  }
};

TEST(BlockDecision, AsksForWhatTheCellsCallFor) {
  const auto now = std::chrono::steady_clock::now();
  const records::PeerId leader = records::testing::random_peer_id();
  auto watching = [&](std::chrono::seconds from_now) {
    return LeaderRecord{leader, 30, now + from_now, false, "hash of block 7"};
  };
  const LeaderRecord ready{leader, 30, now - std::chrono::seconds(5), true, {}};
  enum class Asked { kNothing, kMakeBlock, kStartTimer, kTimeout };
  struct Case {
    const char* name;
    LeaderRecord leader;
    bool turn;
    bool in_making;
    std::size_t pending;
    Asked asked;
  };
  const Case cases[] = {
      {"own turn", ready, true, false, 2, Asked::kMakeBlock},
      {"own turn, one pending", ready, true, false, 1, Asked::kNothing},
      {"own turn, block in the making, deadline passed", watching(-std::chrono::seconds(9)), true,
       true, 5, Asked::kNothing},
      {"off turn, timer ready", ready, false, false, 2, Asked::kStartTimer},
      {"off turn, before the deadline", watching(std::chrono::seconds(3)), false, false, 2,
       Asked::kNothing},
      {"off turn, at the deadline", watching(std::chrono::seconds(0)), false, false, 2,
       Asked::kNothing},
      {"off turn, past the deadline", watching(-std::chrono::seconds(1)), false, false, 2,
       Asked::kTimeout},
  };
  for (const Case& c : cases) {
    auto command =
        block_decision(c.leader, TurnState{std::nullopt, c.turn}, c.in_making, c.pending, now);
    Asked asked = Asked::kNothing;
    if (command) {
      asked = std::holds_alternative<MakeBlock>(*command)          ? Asked::kMakeBlock
              : std::holds_alternative<StartLeaderTimer>(*command) ? Asked::kStartTimer
                                                                   : Asked::kTimeout;
    }
    EXPECT_EQ(asked, c.asked) << c.name;
    if (asked == Asked::kTimeout) {
      EXPECT_EQ(std::get<LeaderTimeout>(*command).leader, c.leader.leader) << c.name;
      EXPECT_EQ(std::get<LeaderTimeout>(*command).after, c.leader.after) << c.name;
    }
  }
}

class MempoolTask : public ::testing::Test {
 protected:
  // The own wallet holds the reward of one stored block, 50.
  MempoolTask() {
    chain::Ledger ledger;
    ledger.apply(chain::testing::next_block(
        {}, chain::Producer{own_.key, records::testing::random_peer_id(), own_.pair.phrase},
        own_.key, records::testing::random_peer_id(), chain::system_clock()));
    cells_->ledger.replace(std::move(ledger));
  }
  // Sends `updates`, closes the channel and waits for the task to drain it.
  void run(std::vector<MempoolUpdate> updates) {
    auto [sender, receiver] = runtime::make_channel<MempoolUpdate>();
    for (auto& update : updates) {
      ASSERT_TRUE(sender.send(std::move(update)).has_value());
    }
    { auto gone = std::move(sender); }
    run_with(commands_, std::move(receiver));
  }
  void run_with(runtime::Sender<NodeCommand> commands, runtime::Receiver<MempoolUpdate> updates) {
    MempoolTaskInputs inputs{
        std::make_shared<MempoolShowing>(sink_, cells_, std::chrono::milliseconds(0)),
        cells_,
        own_.key,
        std::move(commands),
        balance_,
        [this](int code) { exit_code_ = code; },
        run_ended_.get_token(),
        limit_};
    runtime::testing::run_blocking(pool_, mempool_task(std::move(inputs), std::move(updates)));
  }

  std::vector<BalanceUpdate> booked() {
    std::vector<BalanceUpdate> all;
    while (auto update = balance_rx_.try_recv()) {
      all.push_back(std::move(*update));
    }
    return all;
  }
  std::size_t commands_sent() {
    std::size_t count = 0;
    while (command_rx_.try_recv()) {
      ++count;
    }
    return count;
  }

  runtime::ThreadPool pool_{1};
  Wallet own_;
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  std::shared_ptr<LoopCells> cells_ = std::make_shared<LoopCells>();
  std::pair<runtime::Sender<NodeCommand>, runtime::Receiver<NodeCommand>> command_channel_ =
      runtime::make_channel<NodeCommand>();
  runtime::Sender<NodeCommand>& commands_ = command_channel_.first;
  runtime::Receiver<NodeCommand>& command_rx_ = command_channel_.second;
  std::pair<runtime::Sender<BalanceUpdate>, runtime::Receiver<BalanceUpdate>> balance_channel_ =
      runtime::make_channel<BalanceUpdate>();
  runtime::Sender<BalanceUpdate>& balance_ = balance_channel_.first;
  runtime::Receiver<BalanceUpdate>& balance_rx_ = balance_channel_.second;
  int exit_code_ = -1;
  std::stop_source run_ended_;
  std::size_t limit_ = base::Settings{}.mempool_limit;
};

// The command channel closes only with the run: a block or timer the task cannot ask for then
// is no fault, while the run lasts it is one that ends the process.
TEST_F(MempoolTask, AnUnsentRequestEndsTheProcessOnlyWhileTheRunLasts) {
  struct Case {
    const char* name;
    bool turn;
    bool run_ended;
    int exit_code;
  };
  const Case cases[] = {
      {"MakeBlock, run going on", true, false, 1},
      {"MakeBlock, run ended", true, true, -1},
      {"StartLeaderTimer, run going on", false, false, 1},
      {"StartLeaderTimer, run ended", false, true, -1},
  };
  const Wallet other;
  for (const Case& c : cases) {
    exit_code_ = -1;
    run_ended_ = std::stop_source();
    if (c.run_ended) run_ended_.request_stop();
    cells_->mempool.clear();
    cells_->leader->timer_ready = true;
    cells_->turn->turn = c.turn;
    auto [commands, closed] = runtime::make_channel<NodeCommand>();
    { auto gone = std::move(closed); }
    auto [sender, receiver] = runtime::make_channel<MempoolUpdate>();
    ASSERT_TRUE(sender.send({other.pay(), "add", true}).has_value());
    ASSERT_TRUE(sender.send({other.pay(), "add", true}).has_value());
    { auto gone = std::move(sender); }
    run_with(std::move(commands), std::move(receiver));
    EXPECT_EQ(exit_code_, c.exit_code) << c.name;
  }
}

// Intake takes only what the transaction rule passes, the sender's pending spends counted: coins
// from nothing, coins taken from another wallet, a forged signature and a spend beyond what is
// left after the pending ones are refused, and ask nothing of the loop.
TEST_F(MempoolTask, TakesOnlyWhatTheTransactionRulePasses) {
  cells_->turn->turn = true;
  const Wallet fresh;
  const records::Transaction first = own_.pay("30", "0.3");
  const records::Transaction beyond = own_.pay("19.6", "0.196");  // 30.3 + 19.796 > 50
  records::Transaction forged = own_.pay("1", "0.01");
  forged.sign.signatgure.bytes[5] ^= 1;
  const std::vector<records::Transaction> refused = {fresh.pay("500", "5"),
                                                     fresh.pay("-7", "-0.07"), forged, beyond};
  std::vector<MempoolUpdate> updates{{first, "add", true}};
  for (const records::Transaction& transaction : refused)
    updates.push_back({transaction, "add", true});
  run(std::move(updates));
  EXPECT_EQ(cells_->mempool.size(), 1u);
  EXPECT_TRUE(cells_->mempool.contains(first.hash));
  EXPECT_EQ(commands_sent(), 0u);
  const auto spends = booked();
  ASSERT_EQ(spends.size(), 1u);
  EXPECT_EQ(decimal::to_string(spends[0].amount), "30.300000000000");
  // What is left after the pending spend is still spendable.
  const records::Transaction rest = own_.pay("19.5", "0.1");
  run({{rest, "add", true}});
  EXPECT_TRUE(cells_->mempool.contains(rest.hash));
}

TEST_F(MempoolTask, BooksAnOwnSpendOncePerHashEvenWhenItLeavesAndComesBack) {
  const records::Transaction spend = own_.pay("10", "0.1");
  // A block rejected at its coinbase check takes its transactions out and gives them back.
  run({{spend, "add", false},
       {spend, "add", false},
       {spend, "remove", false},
       {spend, "add", false}});
  const auto spends = booked();
  ASSERT_EQ(spends.size(), 1u);
  EXPECT_EQ(spends[0].operation, "minus");
  EXPECT_EQ(decimal::to_string(spends[0].amount), "10.100000000000");
  EXPECT_TRUE(cells_->mempool.contains(spend.hash));
}

// A block may be stored before the gossip of one of its transactions arrives; that transaction
// is then no longer pending. The task remembers a bounded number of such hashes: the oldest go.
TEST_F(MempoolTask, ATransactionABlockTookBeforeItArrivedIsNotPending) {
  const Wallet other;
  const records::Transaction late = other.pay();
  const records::Transaction pending = other.pay();
  run({{late, "remove", true}, {late, "add", true}, {pending, "add", true}});
  EXPECT_FALSE(cells_->mempool.contains(late.hash));
  EXPECT_TRUE(cells_->mempool.contains(pending.hash));

  const records::Transaction oldest = other.pay();
  std::vector<MempoolUpdate> updates{{oldest, "remove", false}};
  records::Transaction newest = other.pay();
  for (std::size_t i = 0; i <= kTakenAheadKept; ++i) {
    newest.hash = "taken " + std::to_string(i);
    updates.push_back({newest, "remove", false});
  }
  updates.push_back({oldest, "add", false});
  updates.push_back({newest, "add", false});
  run(std::move(updates));
  EXPECT_TRUE(cells_->mempool.contains(oldest.hash));
  EXPECT_FALSE(cells_->mempool.contains(newest.hash));
}

// What the task remembers of a hash lasts kRecentWindow, the longest a copy of its message can
// still come; later the memory is gone, so it does not grow with the chain. Each step is sent
// to the running task at a time of the run's clock and ends when the task shows its marker.
class MempoolTaskOverTime : public MempoolTask {
 protected:
  void SetUp() override {
    cells_->set_clock([this] { return now_.load(); });
    task_ = std::jthread([this, receiver = std::move(channel_.second)]() mutable {
      run_with(commands_, std::move(receiver));
    });
  }
  void TearDown() override {
    { auto gone = std::move(channel_.first); }
    task_.join();
  }
  // Sends `updates` at `at` after the start, then a new transaction, and waits until it is shown.
  void step(std::chrono::nanoseconds at, std::vector<MempoolUpdate> updates) {
    now_ = start_ + at;
    const records::Transaction marker = Wallet{}.pay();
    updates.push_back({marker, "add", false});
    for (auto& update : updates) ASSERT_TRUE(channel_.first.send(std::move(update)).has_value());
    ASSERT_TRUE(sink_->wait_for("mempool", [&](const std::string& shown) {
      return shown.find(marker.hash) != std::string::npos;
    }));
  }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::time_point> now_{start_};
  std::pair<runtime::Sender<MempoolUpdate>, runtime::Receiver<MempoolUpdate>> channel_ =
      runtime::make_channel<MempoolUpdate>();
  std::jthread task_;
};

TEST_F(MempoolTaskOverTime, ATransactionABlockTookIsRefusedOnlyWhileItsMessageMayCome) {
  const records::Transaction late = Wallet{}.pay();
  const std::chrono::nanoseconds window = kRecentWindow;
  step({}, {{late, "remove", false}});
  step(window, {{late, "add", false}});
  EXPECT_FALSE(cells_->mempool.contains(late.hash));
  step(window + std::chrono::nanoseconds(1), {{late, "add", false}});
  EXPECT_TRUE(cells_->mempool.contains(late.hash));
}

TEST_F(MempoolTaskOverTime, AnOwnSpendIsRememberedForTheWindowAfterItWasBookedOrLeft) {
  const records::Transaction spend = own_.pay("10", "0.1");
  const std::chrono::nanoseconds window = kRecentWindow;
  const std::chrono::nanoseconds left = window * 2 + std::chrono::nanoseconds(1);
  // Taken by an own block (no "remove"): a late copy within the window is not paid again.
  step({}, {{spend, "add", false}});
  cells_->mempool.remove(spend.hash);
  step(window, {{spend, "add", false}});
  EXPECT_EQ(booked().size(), 1u);
  // Out with a block and given back well after it was booked: paid already.
  step(left, {{spend, "remove", false}, {spend, "add", false}});
  EXPECT_EQ(booked().size(), 0u);
  // A copy long after it last left is another spend.
  cells_->mempool.remove(spend.hash);
  step(left + window + std::chrono::nanoseconds(1), {{spend, "add", false}});
  EXPECT_EQ(booked().size(), 1u);
}

TEST_F(MempoolTask, OnlyExactlyAddInsertsAndEveryChangeIsShown) {
  const Wallet other;
  const records::Transaction a = other.pay();
  const records::Transaction b = other.pay();
  run({{a, "add", false}});
  run({{b, "add", false}});
  run({{a, "Add", false}});
  run({{b, "", false}});
  EXPECT_EQ(cells_->mempool.size(), 0u);
  EXPECT_TRUE(booked().empty());
  const auto shown = sink_->values_of("mempool");
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.back(), "[]");
}

TEST_F(MempoolTask, ABurstAlreadyQueuedIsShownOnceAsItEnds) {
  const Wallet other;
  std::vector<MempoolUpdate> burst;
  for (int i = 0; i < 50; ++i) {
    burst.push_back({other.pay(), "add", false});
  }
  const records::Transaction duplicate = burst.front().transaction;
  burst.push_back({duplicate, "add", false});
  run(std::move(burst));
  EXPECT_EQ(cells_->mempool.size(), 50u);
  const auto shown = sink_->values_of("mempool");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown.front().find(duplicate.hash), std::string::npos);
  // A duplicate alone changes nothing and shows nothing.
  run({{duplicate, "add", false}});
  EXPECT_EQ(sink_->values_of("mempool").size(), 1u);
}

TEST_F(MempoolTask, OnTheOwnTurnTheSecondTriggeringAddAsksForABlock) {
  cells_->turn->turn = true;
  const Wallet other;
  const records::Transaction a = other.pay();
  // Untriggered adds (before the own SyncMessage) never ask; a triggering duplicate does.
  run({{a, "add", true}, {other.pay(), "add", false}});
  EXPECT_EQ(commands_sent(), 0u);
  run({{a, "add", true}});
  EXPECT_EQ(commands_sent(), 1u);
  *cells_->in_making_process = true;
  run({{other.pay(), "add", true}});
  EXPECT_EQ(commands_sent(), 0u);
  EXPECT_EQ(exit_code_, -1);
}

// The log file of the current folder, which the test points at a scratch folder of its own.
class LogFolder {
 public:
  LogFolder()
      : previous_(std::filesystem::current_path()),
        folder_(std::filesystem::temp_directory_path() /
                ("mv_mempool_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  ~LogFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  std::string text() const {
    std::ifstream log(folder_ / "marrowvale.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

TEST_F(MempoolTask, AFullMempoolRefusesNewTransactionsWithALogLineAndAsksNothing) {
  const LogFolder log;
  limit_ = 3;
  cells_->turn->turn = true;
  const Wallet other;
  std::vector<records::Transaction> offered;
  std::vector<MempoolUpdate> updates;
  for (int i = 0; i < 5; ++i) {
    offered.push_back(other.pay());
    updates.push_back({offered.back(), "add", true});
  }
  run(std::move(updates));
  EXPECT_EQ(cells_->mempool.size(), 3u);
  // The second and third adds ask for a block; the two refused ones ask nothing.
  EXPECT_EQ(commands_sent(), 2u);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const bool refused = i >= 3;
    EXPECT_EQ(cells_->mempool.contains(offered[i].hash), !refused) << i;
    EXPECT_EQ(log.text().find(std::string(kMempoolFull) + offered[i].hash) != std::string::npos,
              refused)
        << i;
  }
  // A block taking one out makes room for the next.
  run({{offered[0], "remove", false}, {offered[3], "add", false}});
  EXPECT_TRUE(cells_->mempool.contains(offered[3].hash));
  EXPECT_EQ(cells_->mempool.size(), 3u);
}

// A `date` (which neither the hash nor the signature covers) that is no date text of the wallet's
// or the node's is refused at intake with a log line: a hundred padded ones would make a block
// no peer can receive.
TEST_F(MempoolTask, ATransactionWhoseDateIsNoDateIsRefused) {
  const LogFolder log;
  const Wallet other;
  records::Transaction padded = other.pay();
  padded.date = std::string(300, '9');
  records::Transaction dated = other.pay();
  dated.date = "2026-12-15T10:00:00+00:00";
  const records::Transaction plain = other.pay();
  run({{padded, "add", false}, {dated, "add", false}, {plain, "add", false}});
  EXPECT_FALSE(cells_->mempool.contains(padded.hash));
  EXPECT_TRUE(cells_->mempool.contains(dated.hash));
  EXPECT_TRUE(cells_->mempool.contains(plain.hash));
  EXPECT_NE(log.text().find(std::string(chain::transaction_refusals::kDate) + padded.hash),
            std::string::npos);
}

TEST_F(MempoolTask, OffTurnAnElectionIsAskedForOnlyPastTheLeadersDeadline) {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  cells_->set_clock([now] { return now; });
  const Wallet other;
  const records::PeerId leader = records::testing::random_peer_id();
  struct Case {
    const char* name;
    milliseconds deadline_in;
    bool election;
  };
  const Case cases[] = {
      {"before the deadline", milliseconds(1), false},
      {"at the deadline", milliseconds(0), false},
      {"past the deadline", milliseconds(-1), true},
  };
  for (const Case& c : cases) {
    *cells_->leader = LeaderRecord{leader, 30, now + c.deadline_in, false, {}};
    run({{other.pay(), "add", true}, {other.pay(), "add", true}});
    std::vector<NodeCommand> sent;
    while (auto command = command_rx_.try_recv()) {
      sent.push_back(std::move(*command));
    }
    if (c.election) {
      // The second add brings two pending, the first of the pair already had one waiting.
      ASSERT_FALSE(sent.empty()) << c.name;
      for (const NodeCommand& command : sent) {
        ASSERT_TRUE(std::holds_alternative<LeaderTimeout>(command)) << c.name;
        EXPECT_EQ(std::get<LeaderTimeout>(command).leader, leader) << c.name;
      }
    } else {
      EXPECT_TRUE(sent.empty()) << c.name;
    }
  }
  // The own turn asks for a block whatever the deadline says.
  cells_->turn->turn = true;
  run({{other.pay(), "add", true}});
  auto asked = command_rx_.try_recv();
  ASSERT_TRUE(asked.has_value());
  EXPECT_TRUE(std::holds_alternative<MakeBlock>(*asked));
  EXPECT_EQ(exit_code_, -1);
}

}  // namespace
}  // namespace node
