// The command dispatcher with a stand-in reply sink: the names it takes, the argument refusals,
// the inline replies, and the task commands over the development database and a stand-in web
// service.
#include "src/app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/http/testing/loopback_server.hpp"
#include "platform/mongo/tests/dev_database.hpp"
#include "platform/runtime/tests/run_blocking.hpp"
#include "platform/runtime/thread_pool.hpp"
#include "src/app/memory_check.hpp"
#include "src/base/testing/recording_sink.hpp"
#include "src/records/service_json.hpp"
#include "src/wallet/english_word_list.hpp"
#include "src/wallet/key_pair.hpp"

namespace app {
namespace {

constexpr auto kWait = std::chrono::seconds(30);

// The replies one invocation received, in order.
class ReplySlot {
 public:
  // The callable keeps a bare pointer to this slot and may run on a pool thread, so the slot has
  // to outlive the invocation it was given to.
  Respond respond() {
    return [this](CommandReply reply) {
      {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
      }
      changed_.notify_all();
    };
  }
  // The predicate looks at the vector before sleeping, so a reply sent inline, before wait() was
  // entered, is found at once. The reply is copied and left in place, which lets count() show a
  // second one.
  std::optional<CommandReply> wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWait, [this] { return !replies_.empty(); })) return std::nullopt;
    return replies_.front();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CommandReply> replies_;
};

CommandReply refused(std::string text) {
  return std::unexpected(std::move(text));
}

// Each test gets its own fixture with a database, a loopback web service, two thread pools and a
// working folder. Task commands run on the pools and leave their traces in the members below,
// which the test reads after the reply; what pool threads write there is read under mutex_.
class Commands : public mongo::testing::DevDatabase {
 protected:
  void SetUp() override {
    DevDatabase::SetUp();
    // log_text() opens its file by a relative name, so the tests run inside a folder of their own;
    // the database name keeps the folders of different databases apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("mvtest_commands_" + mongo::testing::database_name());
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // The process must leave the folder before it is removed: Windows does not delete a current
    // directory, and elsewhere the process would be left in one that is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
    DevDatabase::TearDown();
  }

  CommandServices services() {
    CommandServices services;
    services.events = sink_;
    services.store = {mongo::testing::dev_database_uri(), mongo::testing::database_name()};
    services.service_url = service_.base_url();
    services.tasks = tasks_.executor();
    services.blocking = blocking_.executor();
    services.operations = std::make_shared<RecordingOperations>(*this);
    return services;
  }

  // Records the node's runs and the process's ends in the fixture and reports its memory; the
  // installer and the updater are the defaults of a build without them.
  class RecordingOperations : public CommandOperations {
   public:
    explicit RecordingOperations(Commands& test) : test_(test) {}

    // The body has no suspension point before co_return, so the lock is never held across a switch
    // of threads and the command sees the node end at once.
    boost::asio::awaitable<void> run_node(node::SeedPhrase phrase,
                                          std::string wallet) const override {
      std::lock_guard lock(test_.mutex_);
      test_.node_phrase_ = phrase.reveal();
      test_.node_wallet_ = std::move(wallet);
      ++test_.node_runs_;
      co_return;
    }
    void exit_process(int code) const override {
      std::lock_guard lock(test_.mutex_);
      test_.exit_codes_.push_back(code);
    }
    std::uint64_t total_memory() const override { return test_.memory_; }

   private:
    Commands& test_;
  };

  // Invokes `name` and waits for its one reply; std::nullopt when none came.
  std::optional<CommandReply> call(std::string_view name, std::string args = "{}") {
    ReplySlot slot;
    const Dispatcher dispatcher(services());
    EXPECT_TRUE(dispatcher.invoke(name, std::move(args), slot.respond())) << name;
    auto reply = slot.wait();
    EXPECT_EQ(slot.count(), reply ? 1U : 0U);
    return reply;
  }

  std::string log_text() const {
    std::ifstream file("marrowvale.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  runtime::ThreadPool tasks_{2};
  runtime::ThreadPool blocking_{2};
  std::shared_ptr<base::testing::RecordingSink> sink_ =
      std::make_shared<base::testing::RecordingSink>();
  http::testing::LoopbackServer service_{[](const http::testing::ServedRequest&) {
    return http::testing::CannedReply(200, R"({"hash":"","status":"success","description":""})");
  }};
  // Eight GiB, above the limit of memory_check. total_memory() reads it without the mutex, so a
  // test sets it between calls, not during one.
  std::uint64_t memory_ = std::uint64_t{8} << 30;
  std::mutex mutex_;
  std::string node_phrase_;
  std::string node_wallet_;
  int node_runs_ = 0;
  std::vector<int> exit_codes_;
  wallet::GeneratedPair user_ = wallet::generate_keypair();

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

TEST_F(Commands, OnlyTheElevenNamesAreTaken) {
  const Dispatcher dispatcher(services());
  // Near misses in letter case, blanks or a plural s, and a plugin's permission key: invoke() must
  // answer false and leave the callback untouched.
  for (std::string_view name : {"Check_key", "check_key ", " start", "", "EXIT", "plugin:app|name",
                                "latest_block", "send_transactions"}) {
    bool answered = false;
    EXPECT_FALSE(dispatcher.invoke(name, "{}", [&](CommandReply) { answered = true; })) << name;
    EXPECT_FALSE(answered) << name;
  }
  // knows() is asked instead of invoke(), so going through the names runs none of them, exit and
  // start included.
  for (std::string_view name : kCommandNames) EXPECT_TRUE(Dispatcher::knows(name)) << name;
}

TEST_F(Commands, ArgumentsAreCheckedByKeyInOrderBeforeTheBodyRuns) {
  struct Case {
    std::string command, args, key;
    std::string reason;  // empty: the reader's description, whatever its wording
  };
  // Keys are checked in the command's own order, not that of the JSON text: start with an empty
  // object names private first, and when a good public stands before a wrong private the complaint
  // is about private. Key names are case-sensitive, so Wallet does not stand for wallet. For page,
  // 18446744073709551616 is 2^64, one above the largest 64-bit unsigned value, and is refused like
  // a text, a negative or a fractional number.
  const std::vector<Case> cases = {
      {"check_key", "{}", "pkey", "command check_key missing required key pkey"},
      {"check_key", R"({"pkey":24})", "pkey", ""},
      {"check_key", R"({"pkey":null})", "pkey", ""},
      {"check_key", "[]", "pkey", ""},
      {"start", "{}", "private", "command start missing required key private"},
      {"start", R"({"private":"words"})", "public", "command start missing required key public"},
      {"start", R"({"public":"w","private":["words"]})", "private", ""},
      {"sum_quorles", R"({"Wallet":"w"})", "wallet",
       "command sum_quorles missing required key wallet"},
      {"latest_blocks", R"({"page":"1"})", "page", ""},
      {"latest_blocks", R"({"page":-1})", "page", ""},
      {"latest_blocks", R"({"page":1.5})", "page", ""},
      {"latest_blocks", R"({"page":18446744073709551616})", "page", ""},
      {"send_transaction", R"({"publicKey":"a","to":"b","value":"1"})", "privateKey",
       "command send_transaction missing required key privateKey"},
      {"send_transaction", R"({"privateKey":"p","to":"b","value":"1"})", "publicKey",
       "command send_transaction missing required key publicKey"},
      {"send_transaction", R"({"privateKey":"p","publicKey":"a","value":"1"})", "to",
       "command send_transaction missing required key to"},
      {"send_transaction", R"({"privateKey":"p","publicKey":"a","to":"b","value":1})", "value", ""},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.has_value()) << c.command << " " << c.args;
    ASSERT_FALSE(reply->has_value()) << c.command << " " << c.args << " " << **reply;
    const std::string prefix = "invalid args `" + c.key + "` for command `" + c.command + "`: ";
    EXPECT_TRUE(reply->error().starts_with(prefix)) << reply->error();
    // std::min keeps the start within the text: substr() throws when it is past the end, which an
    // error shorter than the prefix would cause.
    const std::string reason =
        reply->error().substr(std::min(prefix.size(), reply->error().size()));
    if (c.reason.empty()) {
      EXPECT_FALSE(reason.empty());
      // In these cases the key is present with a wrong value, or the arguments are no object at
      // all, so the text must not claim that the key is missing.
      EXPECT_EQ(reason.find("missing required key"), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, c.reason);
    }
  }
  std::lock_guard lock(mutex_);
  // start would have counted a node run and send_transaction would have posted a request, so both
  // records staying empty shows that the refusals came before the bodies.
  EXPECT_EQ(node_runs_, 0);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(Commands, CheckKeyAnswersTheAddressOrTheFixedText) {
  const std::string address = wallet::wallet_address(user_.public_key);
  EXPECT_EQ(call("check_key", R"({"pkey":")" + user_.phrase + R"("})"),
            CommandReply(R"({"key":true,"status":")" + address + R"("})"));
  std::string wrong_word = user_.phrase;
  wrong_word.replace(0, wrong_word.find(' '), "zzzz");
  // The last word's lowest bit is the checksum's: flipped, the entropy stays and the checksum
  // fails whatever the phrase (another word chosen at random would pass one time in 256).
  const std::size_t last = user_.phrase.rfind(' ') + 1;
  const auto index = wallet::english_word_index(std::string_view(user_.phrase).substr(last));
  ASSERT_TRUE(index.has_value());
  // XOR with 1 swaps neighbours, 6 to 7 and 7 to 6, so the index stays inside the list of 2048
  // words.
  std::string bad_checksum =
      user_.phrase.substr(0, last) + std::string(wallet::english_words()[*index ^ 1u]);
  // The first three phrases fail with one fixed text that does not tell the cause; the fourth has
  // just a leading blank and still gives the address.
  for (const std::string& phrase : {wrong_word, bad_checksum, std::string(), " " + user_.phrase}) {
    const auto reply = call("check_key", R"({"pkey":")" + phrase + R"("})");
    if (phrase == " " + user_.phrase) {
      // Leading blanks are white space the key library itself skips.
      EXPECT_EQ(reply, CommandReply(R"({"key":true,"status":")" + address + R"("})"));
    } else {
      EXPECT_EQ(reply, CommandReply(
                           R"({"key":false,"status":"The private key you entered is incorrect!"})"))
          << phrase;
    }
  }
}

TEST_F(Commands, MemoryCheckComparesTheTotalWithFourGibibytes) {
  struct Case {
    std::uint64_t bytes;
    const char* reply;
  };
  // 4294967296 is 2^32 bytes, exactly four GiB, and passes; one byte less does not, so the limit
  // itself counts as enough. A total of zero answers false, not an error.
  for (const Case c : {Case{4'294'967'296, "true"}, Case{4'294'967'295, "false"}, Case{0, "false"},
                       Case{std::uint64_t{64} << 30, "true"}}) {
    memory_ = c.bytes;
    EXPECT_EQ(call("memory_check"), CommandReply(c.reply)) << c.bytes;
  }
  EXPECT_GT(physical_memory_bytes(), 0U);
}

TEST_F(Commands, GenerateKeysAnswersAPhraseAndItsAddress) {
  const auto reply = call("generate_keys");
  ASSERT_TRUE(reply && reply->has_value());
  const std::string& json = **reply;
  ASSERT_TRUE(json.starts_with(R"({"private":")")) << json;
  const auto phrase_end = json.find(R"(","public":")");
  ASSERT_NE(phrase_end, std::string::npos);
  // The opening {"private":" is 12 characters long, and so is the ","public":" between the two
  // values. The closing quote and brace are 2 more, which makes the 14 taken from the size for the
  // address.
  const std::string phrase = json.substr(12, phrase_end - 12);
  const std::string address = json.substr(phrase_end + 12, json.size() - phrase_end - 14);
  auto key = wallet::public_key_from_phrase(phrase);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(wallet::wallet_address(*key), address);
  // 23 blanks separate 24 words.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
}

TEST_F(Commands, StartHandsPhraseAndWalletToTheNodeAndRepliesWhenItEnds) {
  const std::string address = wallet::wallet_address(user_.public_key);
  EXPECT_EQ(call("start", R"({"private":")" + user_.phrase + R"(","public":")" + address + R"("})"),
            CommandReply("null"));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(node_runs_, 1);
  EXPECT_EQ(node_phrase_, user_.phrase);
  EXPECT_EQ(node_wallet_, address);
}

TEST_F(Commands, ExitEndsTheProcessWithZeroAndNeverReplies) {
  // call() would not do here: it waits for a reply, and exit sends none, so it would use up the
  // whole of kWait.
  ReplySlot slot;
  const Dispatcher dispatcher(services());
  ASSERT_TRUE(dispatcher.invoke("exit", "{}", slot.respond()));
  // The pool's threads end once the exit task has run to its end.
  tasks_.join();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_EQ(slot.count(), 0U);
}

// A name the table lists but no body takes (one added to kCommandNames alone) is answered as
// any unknown command is; only "exit" ends the process.
TEST_F(Commands, ATaskNameWithoutABodyIsAnsweredNotFoundAndNeverEndsTheProcess) {
  const CommandServices commands = services();
  // run_task_command() is called directly because invoke() refuses names outside the table before
  // any task starts. A capital letter or a trailing blank must not match exit, or the process
  // would end.
  for (const std::string name : {"no_such_task", "Exit", "exit "}) {
    const auto reply =
        runtime::testing::run_blocking(tasks_, run_task_command(commands, name, "{}"));
    EXPECT_EQ(reply, std::optional<CommandReply>(refused("Command " + name + " not found")));
  }
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(exit_codes_.empty());
}

TEST_F(Commands, TheReadingCommandsAnswerFromTheStore) {
  EXPECT_EQ(call("sum_quorles", R"({"wallet":"nobody"})"), CommandReply(R"("0")"));
  EXPECT_EQ(call("latest_blocks", R"({"page":1})"), CommandReply("[]"));
  // The largest 64-bit value is accepted, where 2^64 is refused by the argument check. Turning
  // such a page into an offset can overflow: 2^62 times 4 is 2^64, which wraps to 0 in 64 bits.
  // The reply has to stay an empty list.
  EXPECT_EQ(call("latest_blocks", R"({"page":18446744073709551615})"), CommandReply("[]"));
  EXPECT_EQ(call("latest_blocks", R"({"page":4611686018427387904})"), CommandReply("[]"));
  EXPECT_EQ(call("get_relays"), CommandReply("null"));
  // The list travels as an event and the reply carries nothing. The sink is read right after the
  // reply, so the event has to be sent first.
  EXPECT_EQ(sink_->values_of("relays"), std::vector<std::string>{"[]"});
}

TEST_F(Commands, SendTransactionRepliesTheResultAsAText) {
  const std::string from = wallet::wallet_address(user_.public_key);
  const std::string to = wallet::wallet_address(wallet::generate_keypair().public_key);
  auto args = [&](const std::string& recipient, const std::string& value) {
    return R"({"privateKey":")" + user_.phrase + R"(","publicKey":")" + from + R"(","to":")" +
           recipient + R"(","value":")" + value + R"("})";
  };
  // The reply is JSON inside JSON: the result object is encoded once more as a text, hence the
  // escaped quotes, and a reader has to parse it twice.
  EXPECT_EQ(call("send_transaction", args(to, "2.5")),
            CommandReply(
                R"("{\"status\":\"success\",\"description\":\"Transaction sent successfully\"}")"));
  EXPECT_EQ(service_.requests().size(), 1U);
  // Bad input is answered, never left waiting.
  EXPECT_EQ(call("send_transaction", args("nobody", "1")),
            CommandReply(records::encode_transaction_result_reply(
                {"error", "Invalid recipient address format"})));
  EXPECT_EQ(call("send_transaction", args(to, "much")),
            CommandReply(records::encode_transaction_result_reply({"error", "Invalid amount"})));
  // Still the one request from the first call: a bad recipient and a bad amount are both stopped
  // before the service is asked.
  EXPECT_EQ(service_.requests().size(), 1U);
}

TEST_F(Commands, TheInstallerAndUpdaterEntriesForwardTheirBodies) {
  EXPECT_EQ(call("mongodb_download"), refused(not_available_text("mongodb_download")));
  EXPECT_EQ(call("check_for_updates"), refused(not_available_text("check_for_updates")));
  class WithBodies final : public RecordingOperations {
   public:
    using RecordingOperations::RecordingOperations;
    boost::asio::awaitable<CommandReply> mongodb_download() const override { co_return "null"; }
    boost::asio::awaitable<CommandReply> check_for_updates() const override {
      co_return std::unexpected(std::string("Failed to check for updates: offline"));
    }
  };
  CommandServices with_bodies = services();
  with_bodies.operations = std::make_shared<WithBodies>(*this);
  const Dispatcher dispatcher(std::move(with_bodies));
  ReplySlot installed;
  ReplySlot updated;
  // Both commands may be under way at once; a slot for each keeps their replies apart whichever
  // ends first.
  ASSERT_TRUE(dispatcher.invoke("mongodb_download", "{}", installed.respond()));
  ASSERT_TRUE(dispatcher.invoke("check_for_updates", "{}", updated.respond()));
  EXPECT_EQ(installed.wait(), CommandReply("null"));
  EXPECT_EQ(updated.wait(), refused("Failed to check for updates: offline"));
}

// The seed phrase travels in three commands; none of them, refused or not, lets it reach the
// log, an event or a reply other than the generated one.
TEST_F(Commands, NoArgumentReachesTheLogOrAnEvent) {
  const std::string from = wallet::wallet_address(user_.public_key);
  const std::string& phrase = user_.phrase;
  // Mixes calls that succeed with calls that fail: a 25th word, a missing public, a number for
  // public or value, a recipient that is no address. The refusals matter as much as the successes,
  // since an error text that quoted its arguments would carry the phrase with it.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"check_key", R"({"pkey":")" + phrase + R"("})"},
      {"check_key", R"({"pkey":")" + phrase + R"( extra"})"},
      {"start", R"({"private":")" + phrase + R"(","public":")" + from + R"("})"},
      {"start", R"({"private":")" + phrase + R"("})"},
      {"start", R"({"private":")" + phrase + R"(","public":7})"},
      {"send_transaction", R"({"privateKey":")" + phrase + R"(","publicKey":")" + from +
                               R"(","to":")" + from + R"(","value":"1"})"},
      {"send_transaction",
       R"({"privateKey":")" + phrase + R"(","publicKey":")" + from + R"(","to":"x","value":"1"})"},
      {"send_transaction", R"({"privateKey":")" + phrase + R"(","publicKey":")" + from +
                               R"(","to":")" + from + R"(","value":2})"},
  };
  for (const auto& [name, args] : calls) {
    const auto reply = call(name, args);
    ASSERT_TRUE(reply.has_value()) << name;
    const std::string text = reply->has_value() ? **reply : reply->error();
    EXPECT_EQ(text.find(phrase), std::string::npos) << name << ": " << text;
  }
  EXPECT_EQ(log_text().find(phrase), std::string::npos);
  for (const auto& event : sink_->events())
    EXPECT_EQ(event.payload.value.find(phrase), std::string::npos) << event.name;
  for (const auto& request : service_.requests())
    EXPECT_EQ(request.body.find(phrase), std::string::npos);
}

}  // namespace
}  // namespace app
