// Gossip on "Validators" between our nodes and js-libp2p gossipsub nodes set up like ours
// (strict signing, the data digest as identifier, the same degrees, timings and flood
// publishing). The mesh is a ring js1 - a - b - js2 - js1: each message reaches its far node
// only when forwarded, and its near nodes by two paths. js1 speaks Noise over TCP; b reaches js2
// over WebSocket, secured by TLS, as the node reaches relays. Two raw js peers speak
// "/meshsub/1.1.0" by hand to `a`: the injector sends what no router would, the spy sits in a's
// mesh and records, unchecked, every message `a` sends it.
//
// A duplicate or a wrongly forwarded message would travel ahead of any later message on the
// same link, so once a final message has reached everyone, the counts are complete.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

#include "tests/interop/js_peer.hpp"
#include "tests/interop/our_node.hpp"

namespace interop {
namespace {

namespace gossipsub = p2p::gossipsub;

// Our settings, but the first heartbeat, which builds the mesh between our nodes, comes at once.
gossipsub::Config quick_mesh() {
  gossipsub::Config config;
  config.heartbeat_initial_delay = std::chrono::milliseconds(100);
  return config;
}

std::string wait_command(const std::vector<std::string>& texts) {
  std::string line = "wait_data 10000";
  for (const auto& text : texts) {
    line += " " + text;
  }
  return line;
}

std::size_t count(const std::vector<std::string>& delivered, const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count(delivered, text));
}

// A subscriber of the ring, ours or theirs.
struct Member {
  std::string name;
  std::function<void(const std::string&)> publish;
  std::function<std::vector<std::string>(const std::vector<std::string>&)> wait_data;
};

class GossipMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!js1.available() || !js2.available() || !injector.available() || !spy.available()) {
      GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
    }
    ok(js1, "dial " + a.address());  // one js link opened by js, one by us
    ASSERT_TRUE(a.connect(b.address()));
    const auto& js2_addresses = js2.addresses();
    const auto websocket = std::ranges::find_if(
        js2_addresses, [](const std::string& text) { return text.find("/ws/") != text.npos; });
    ASSERT_NE(websocket, js2_addresses.end());
    ASSERT_TRUE(b.connect(*websocket));
    ok(js2, "dial " + js1.address());
    ok(spy, "raw_join " + a.address());
    ok(injector, "dial " + a.address());
    ASSERT_TRUE(a.wait_mesh(3)) << "js1, b and the spy";
    ASSERT_TRUE(b.wait_mesh(2)) << "a and js2";
    ok(js1, "wait_mesh 2 10000");
    ok(js2, "wait_mesh 2 10000");
  }

  std::string ok(JsPeer& peer, const std::string& command) {
    const std::string reply = peer.command(command);
    EXPECT_EQ(json_field(reply, "ok"), "true") << command << " -> " << reply;
    return reply;
  }

  Member ours(std::string name, OurNode& node) {
    return {std::move(name),
            [&node](const std::string& text) {
              auto published = node.publish(text);
              EXPECT_TRUE(published) << text << ": " << published.error().text;
            },
            [&node](const std::vector<std::string>& texts) { return node.wait_data(texts); }};
  }

  Member theirs(std::string name, JsPeer& peer) {
    return {std::move(name),
            [this, &peer](const std::string& text) { ok(peer, "publish " + text); },
            [this, &peer](const std::vector<std::string>& texts) {
              return json_strings(ok(peer, wait_command(texts)), "data");
            }};
  }

  // The subscribers, the spy last: it publishes nothing.
  std::vector<Member> subscribers() {
    return {ours("a", a), ours("b", b), theirs("js1", js1), theirs("js2", js2), theirs("spy", spy)};
  }

  runtime::ThreadPool pool{3};
  OurNode a{pool, quick_mesh()};
  OurNode b{pool, quick_mesh()};
  JsPeer js1{{"--gossip"}};
  JsPeer js2{{"--gossip", "--security", "tls,noise", "--ws"}};  // reached over WebSocket
  JsPeer injector{{"--raw"}};
  JsPeer spy{{"--raw"}};
};

TEST_F(GossipMesh, EveryMessageReachesEverySubscriberOnce) {
  auto members = subscribers();
  const auto publishers = std::span(members).first(4);
  // What each member should get of a round: one message from every publisher but itself.
  const auto others = [&](const Member& member, const std::string& round) {
    std::vector<std::string> texts;
    for (const auto& other : publishers) {
      if (other.name != member.name) {
        texts.push_back(round + other.name);
      }
    }
    return texts;
  };
  for (const auto& round : {"from-", "fence-"}) {
    for (auto& member : publishers) {
      member.publish(round + member.name);
    }
    for (auto& member : members) {
      const auto expected = others(member, round);
      const auto delivered = member.wait_data(expected);
      for (const auto& text : expected) {
        EXPECT_EQ(count(delivered, text), 1U) << member.name << " got " << text;
      }
      EXPECT_EQ(count(delivered, round + member.name), 0U) << member.name << ": its own";
    }
  }
}

TEST_F(GossipMesh, ForgedAndUnsignedMessagesAreDroppedAndNotForwarded) {
  ok(injector, "raw_send " + a.address() + " forged forged");
  ok(injector, "raw_send " + a.address() + " unsigned unsigned");
  ok(injector, "raw_send " + a.address() + " signed genuine");
  for (auto& member : subscribers()) {
    const auto delivered = member.wait_data({"genuine"});
    EXPECT_EQ(count(delivered, "genuine"), 1U) << member.name;
    EXPECT_EQ(count(delivered, "forged"), 0U) << member.name;
    EXPECT_EQ(count(delivered, "unsigned"), 0U) << member.name;
  }
}

TEST_F(GossipMesh, SameDataFromTwoAuthorsIsDeliveredOnce) {
  auto members = subscribers();
  members.front().publish("ours-first");
  for (auto& member : std::span(members).subspan(1)) {
    member.wait_data({"ours-first"});
  }
  ok(injector, "raw_send " + a.address() + " signed ours-first");

  ok(js1, "publish theirs-first");
  a.wait_data({"theirs-first"});
  auto again = a.publish("theirs-first");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, gossipsub::ErrorKind::kDuplicate);

  ok(injector, "raw_send " + a.address() + " signed fence");
  for (auto& member : members) {
    const auto delivered = member.wait_data({"fence"});
    EXPECT_EQ(count(delivered, "fence"), 1U) << member.name;
    EXPECT_EQ(count(delivered, "ours-first"), member.name == "a" ? 0U : 1U) << member.name;
    EXPECT_EQ(count(delivered, "theirs-first"), member.name == "js1" ? 0U : 1U) << member.name;
  }
}

// js-libp2p takes and forwards messages far over our largest size, and never reopens a stream
// we close: our nodes refuse such a message and keep reading the stream it came on.
TEST_F(GossipMesh, AnOversizedMessageIsRefusedWithoutCuttingThePeerOff) {
  const std::string oversized(66'000, 'o');
  ok(js1, "publish " + oversized);
  ok(js1, "publish after-oversized");
  for (auto& member : subscribers()) {
    if (member.name == "js1") {
      continue;  // the author
    }
    const auto delivered = member.wait_data({"after-oversized"});
    EXPECT_EQ(count(delivered, "after-oversized"), 1U) << member.name;
    if (member.name == "a" || member.name == "b") {
      EXPECT_EQ(count(delivered, oversized), 0U) << member.name;
    }
  }
}

// Outside a mesh, messages travel as IHAVE announcements answered by IWANT, both ways. Our `a`
// keeps no mesh at all (degree 0) and announces to every other peer, so it prunes each js peer
// that grafts it; a pruned js peer stays out of a's mesh for the back-off. The line js1 - a -
// js2 - b then carries a message between js1 and js2 only by a's announcements, and one from b
// to a only by js2's.
TEST(GossipOutsideTheMesh, MessagesTravelByAnnouncementBothWays) {
  JsPeer js1{{"--gossip"}};
  JsPeer js2{{"--gossip"}};
  if (!js1.available() || !js2.available()) {
    GTEST_SKIP() << "js-libp2p peer not installed (run scripts/setup)";
  }
  gossipsub::Config no_mesh = quick_mesh();
  no_mesh.mesh_n = no_mesh.mesh_n_low = no_mesh.mesh_n_high = 0;
  no_mesh.gossip_lazy = 6;
  runtime::ThreadPool pool{3};
  OurNode a{pool, no_mesh};
  OurNode b{pool, quick_mesh()};
  for (JsPeer* js : {&js1, &js2}) {
    EXPECT_EQ(json_field(js->command("dial " + a.address()), "ok"), "true");
    EXPECT_EQ(json_field(js->command("wait_pruned 10000"), "ok"), "true");
  }
  ASSERT_TRUE(b.connect(js2.address()));
  // js2 forwards to its mesh alone and announces only to peers outside it: were b to join that
  // mesh just after a message went by, the message would never reach b.
  ASSERT_TRUE(b.wait_mesh(1)) << "js2";
  ASSERT_EQ(count(json_strings(js2.command("wait_mesh 1 10000"), "mesh"), b.peer().to_text()), 1U)
      << "b in js2's mesh";

  EXPECT_EQ(json_field(js1.command("publish from-js1"), "ok"), "true");
  EXPECT_EQ(count(a.wait_data({"from-js1"}), "from-js1"), 1U);
  EXPECT_EQ(count(json_strings(js2.command(wait_command({"from-js1"})), "data"), "from-js1"), 1U);
  EXPECT_EQ(count(b.wait_data({"from-js1"}), "from-js1"), 1U);

  ASSERT_TRUE(b.publish("from-b"));
  EXPECT_EQ(count(a.wait_data({"from-b"}), "from-b"), 1U);
  EXPECT_EQ(count(json_strings(js1.command(wait_command({"from-b"})), "data"), "from-b"), 1U);
}

}  // namespace
}  // namespace interop
