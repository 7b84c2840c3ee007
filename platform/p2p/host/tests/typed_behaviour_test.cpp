// The typed contract over one in-memory connection: what a handler emits reaches its behaviour,
// what the behaviour sends reaches its handler, and what it generates reaches the application,
// each as the type it was given.

#include "platform/p2p/host/typed_behaviour.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/p2p/host/testing/memory_host.hpp"
#include "platform/p2p/identity/keypair.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p {
namespace {

struct Hello {
  int number;
};
struct Answer {
  int number;
};
struct Heard {
  ConnectionId connection;
  int number;
};

// Its handler says Hello with `number` once its connection is up and keeps the answers; the
// behaviour answers each Hello with the number after it and tells the application what it heard.
class EchoBehaviour final : public TypedBehaviour<Hello, Answer, Heard> {
 public:
  explicit EchoBehaviour(int number) : number_(number) {}

  std::string_view name() const override { return "echo"; }
  std::vector<std::string> protocols() const override { return {}; }
  void set_waker(std::function<void()>) override {}
  Result<std::unique_ptr<Handler>> make_handler(const ConnectionInfo&) override {
    return std::make_unique<EchoHandler>(number_, answers);
  }
  void on_connection_closed(const ConnectionInfo&) override {}
  void on_event(const ConnectionInfo& info, Hello event) override {
    heard_.push_back({info, event.number});
  }
  void poll(Actions& actions) override {
    for (auto& [info, number] : std::exchange(heard_, {})) {
      actions.notify(info.peer, info.id, Answer{number + 1});
      actions.generate(Heard{info.id, number});
    }
  }

  std::shared_ptr<std::vector<int>> answers = std::make_shared<std::vector<int>>();

 private:
  class EchoHandler final : public TypedHandler<Hello, Answer> {
   public:
    EchoHandler(int number, std::shared_ptr<std::vector<int>> answers)
        : number_(number), answers_(std::move(answers)) {}
    void on_start(ConnectionContext& context) override { emit(context, Hello{number_}); }
    void on_inbound_stream(std::string_view, std::unique_ptr<MuxedStream>) override {}
    void on_message(Answer message) override { answers_->push_back(message.number); }

   private:
    int number_;
    std::shared_ptr<std::vector<int>> answers_;
  };

  int number_;
  std::vector<std::pair<ConnectionInfo, int>> heard_;
};

PeerId any_peer() {
  return PeerId::from_public_key(Keypair::generate().public_key());
}

TEST(TypedBehaviour, EventsAndMessagesArriveAsTheirTypes) {
  boost::asio::io_context io;
  auto first = std::make_shared<EchoBehaviour>(7);
  auto second = std::make_shared<EchoBehaviour>(20);
  testing::MemorySide at_first(io, first, any_peer());
  testing::MemorySide at_second(io, second, any_peer());
  at_first.start(at_second);
  at_second.start(at_first);

  ASSERT_TRUE(testing::run_until(io, [&] { return !first->answers->empty(); }));
  EXPECT_EQ(*first->answers, std::vector<int>{8});
  ASSERT_EQ(at_first.events.size(), 1U);
  EXPECT_EQ(at_first.events[0].behaviour, "echo");
  const Heard* heard = EchoBehaviour::event_of(at_first.events[0]);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(heard->connection, at_first.info().id);
  EXPECT_EQ(heard->number, 7);
}

// The application asks each kind of behaviour for its own events; another kind's are not.
TEST(TypedBehaviour, AnEventOfAnotherKindOfBehaviourIsNotItsEvent) {
  const BehaviourEvent other{"other", Answer{3}};
  EXPECT_EQ(EchoBehaviour::event_of(other), nullptr);
  const BehaviourEvent own{"echo", Heard{1, 3}};
  ASSERT_NE(EchoBehaviour::event_of(own), nullptr);
  EXPECT_EQ(EchoBehaviour::event_of(own)->number, 3);
}

}  // namespace
}  // namespace p2p
