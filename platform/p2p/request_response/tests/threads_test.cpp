// Request-response from many threads: reply channels answered, raced for and dropped on other
// threads while the behaviour's owner polls, and requests sent and answered from the threads
// of a pool between real hosts.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <future>
#include <latch>
#include <thread>

#include "platform/p2p/request_response/stream_reader.hpp"
#include "platform/p2p/request_response/tests/node_fixture.hpp"

namespace p2p::request_response {
namespace {

using namespace p2p::request_response::testing;

// Stresses reply channels from many threads, with one rule deciding every outcome: even-numbered
// requests are answered, odd ones have their channel dropped. The number travels as the request's
// text and is echoed in the reply, so results can be checked in whatever order they arrive. The
// first test uses a bare Exchanges polled by one thread while eight others send or drop copies of
// its channels. The second repeats the idea between two real hosts, with sending and answering
// done by tasks of a thread pool.
bool is_answered(std::size_t index) {
  return index % 2 == 0;
}

TEST(ReplyChannel, CopiesAnsweredAndDroppedOnManyThreadsWhileTheOwnerPolls) {
  constexpr std::size_t kRequests = 2000;
  constexpr std::size_t kThreads = 8;
  const PeerKey asker = {'a'};
  Config config;
  // All requests come from one peer, so the per-peer stream limit has to be raised to let them in.
  config.max_concurrent_streams = kRequests;
  Exchanges node(config);
  std::atomic<std::size_t> wakes = 0;
  // The waker runs on whichever thread answers or drops a channel, hence the atomic counter.
  node.set_reply_waker([&] { ++wakes; });
  node.on_peer_connected(asker);

  // Filled before the threads start and only looked up afterwards, so they can share it without a
  // lock.
  std::map<InboundId, std::size_t> index_of;
  for (std::size_t i = 0; i < kRequests; ++i) {
    const auto id = node.on_inbound_stream(asker, Instant{});
    ASSERT_TRUE(id.has_value());
    node.on_inbound_read(*id, std::to_string(i));
    index_of[*id] = i;
  }
  // Every request's channel goes to two threads; both answer, or both drop their copy.
  std::vector<std::vector<InboundRequest>> held(kThreads);
  while (auto action = node.poll()) {
    auto& request = std::get<InboundRequest>(std::get<Event>(*action));
    const std::size_t i = index_of.at(request.id);
    // Request 9, for example, goes to threads 1 and 2. The second hand-over is a move, so exactly
    // two copies exist and none stays with the polling thread.
    held[i % kThreads].push_back(request);
    held[(i + 1) % kThreads].push_back(std::move(request));
  }

  std::atomic<std::size_t> accepted = 0;
  std::atomic<std::size_t> finished = 0;
  // Holds every thread until all eight are running, so that the two owners of a channel really
  // compete.
  std::latch start(kThreads);
  std::vector<std::jthread> threads;
  for (auto& mine : held) {
    // Moving the list into the thread means that the copies are also destroyed there, not on the
    // polling thread.
    threads.emplace_back([&, requests = std::move(mine)]() mutable {
      start.arrive_and_wait();
      for (auto& request : requests) {
        if (is_answered(index_of.at(request.id)) && request.channel.send(request.request)) {
          ++accepted;
        }
      }
      requests.clear();  // the unanswered copies go here
      // Counted only after the copies are gone, so once all threads have finished no channel is
      // left to answer or drop.
      ++finished;
    });
  }

  std::map<std::size_t, std::string> written;
  std::set<std::size_t> omitted;
  const auto take = [&] {
    while (auto action = node.poll()) {
      if (const auto* write = std::get_if<WriteResponse>(&*action)) {
        StreamReader reader(EnvelopeKind::kResponse, config.max_response_size);
        ASSERT_TRUE(reader.on_data(write->response).has_value());
        written[index_of.at(write->id)] = *reader.on_end();
      } else if (const auto* event = std::get_if<Event>(&*action)) {
        // Written replies are not reported back to the node, so no ResponseSent can appear and a
        // failure is the one event expected; any other type would throw here. Stream resets match
        // neither branch and are skipped.
        const auto& failure = std::get<InboundFailure>(*event);
        EXPECT_EQ(failure.kind, InboundFailureKind::kResponseOmission);
        omitted.insert(index_of.at(failure.id));
      }
    }
  };
  while (finished < kThreads) {
    take();
  }
  // Joins the threads. The last poll in the loop may have come before the final sends and drops,
  // so one more take() is needed to collect those.
  threads.clear();
  take();

  EXPECT_EQ(accepted, kRequests / 2);  // one of the two copies wins
  // One wake for each request: 1000 from winning sends and 1000 from the last copy of an
  // unanswered channel going. A losing send or the first of two drops must not wake the owner.
  EXPECT_EQ(wakes, kRequests);
  // With the parity checks below, this shows that every request ended in exactly one of the two
  // ways.
  ASSERT_EQ(written.size() + omitted.size(), kRequests);
  for (const auto& [i, reply] : written) {
    EXPECT_TRUE(is_answered(i));
    EXPECT_EQ(reply, std::to_string(i));
  }
  for (const std::size_t i : omitted) {
    EXPECT_FALSE(is_answered(i));
  }
}

// Any event of the exchange, skipping other behaviours' (bounded, so a missing one fails).
std::optional<Event> next_any_exchange_event(runtime::ThreadPool& pool, Host& host) {
  for (int i = 0; i < 50; ++i) {
    auto raised = next_event_of<BehaviourEvent>(pool, host);
    if (!raised) {
      return std::nullopt;
    }
    if (const auto* event = HostBehaviour::event_of(*raised)) {
      // Returned by value, since `raised` ends with this call. For a request, the caller then
      // holds the channel.
      return *event;
    }
  }
  return std::nullopt;
}

TEST(ReplyChannel, RequestsSentAndAnsweredFromThePoolsThreads) {
  constexpr std::size_t kRequests = 64;
  runtime::ThreadPool pool(4);
  Node asker = make_node(pool);
  Node answerer = make_node(pool);
  ASSERT_TRUE(run_blocking(pool, asker.host->connect(answerer.address)).has_value());
  const PeerId to = answerer.host->local_peer();

  // Every request leaves from a task of its own on the pool, through the host's strand.
  std::vector<std::future<RequestId>> sending;
  for (std::size_t i = 0; i < kRequests; ++i) {
    sending.push_back(boost::asio::co_spawn(pool.executor(), asker.host->call([&asker, to, i] {
      return asker.behaviour->send_request(to, std::to_string(i));
    }),
                                            boost::asio::use_future));
  }
  std::map<RequestId, std::size_t> index_of;
  for (std::size_t i = 0; i < kRequests; ++i) {
    // Blocks the test's own thread, not one of the pool's, so the sending tasks can still run.
    index_of[sending[i].get()] = i;
  }
  ASSERT_EQ(index_of.size(), kRequests);

  // Each request is answered, or its channel dropped, by a task of the pool.
  for (std::size_t taken = 0; taken < kRequests;) {
    auto event = next_any_exchange_event(pool, *answerer.host);
    ASSERT_TRUE(event.has_value());
    // Events about earlier requests, such as replies sent or omitted, arrive in between and are
    // passed over without being counted.
    if (auto* request = std::get_if<InboundRequest>(&*event)) {
      ++taken;
      // The task takes over the request with its channel. For an odd number it does nothing, and
      // the channel is dropped when the task is destroyed.
      boost::asio::post(pool.executor(), [request = std::move(*request)]() mutable {
        if (is_answered(std::stoul(request.request))) {
          EXPECT_TRUE(request.channel.send(request.request));
        }
      });
    }
  }

  std::set<std::size_t> answered;
  std::set<std::size_t> failed;
  // Every request must end as a response or a failure, in any order. Sets of indices are used, so
  // a repeated outcome would not bring the loop closer to its end.
  while (answered.size() + failed.size() < kRequests) {
    auto event = next_any_exchange_event(pool, *asker.host);
    ASSERT_TRUE(event.has_value());
    if (const auto* response = std::get_if<Response>(&*event)) {
      const std::size_t i = index_of.at(response->id);
      EXPECT_EQ(response->response, std::to_string(i));
      answered.insert(i);
    } else if (const auto* failure = std::get_if<OutboundFailure>(&*event)) {
      EXPECT_EQ(failure->kind, OutboundFailureKind::kIo);
      failed.insert(index_of.at(failure->id));
    }
  }
  for (const std::size_t i : answered) {
    EXPECT_TRUE(is_answered(i));
  }
  for (const std::size_t i : failed) {
    EXPECT_FALSE(is_answered(i));
  }
  EXPECT_EQ(answered.size(), kRequests / 2);

  // Stopping needs the pool's threads, so it is done while the pool is still alive.
  run_blocking(pool, asker.host->stop());
  run_blocking(pool, answerer.host->stop());
}

}  // namespace
}  // namespace p2p::request_response
