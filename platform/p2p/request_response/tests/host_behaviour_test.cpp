// Request-response over streams: two behaviours on one in-memory connection, a request and its
// reply, and the failures a requester sees from the remote's side of the stream.

#include "platform/p2p/request_response/host_behaviour.hpp"

#include <gtest/gtest.h>

#include "platform/p2p/host/testing/memory_host.hpp"
#include "platform/p2p/identity/peer_id.hpp"

namespace p2p::request_response {
namespace {

// Runs two HostBehaviour objects against each other over an in-memory connection on a single
// io_context. Peers are named by seed, so peer(1) is the same identity wherever it is written: 1
// is the client, 2 the server, and 9 belongs to nobody connected. Connected wires both sides
// together; tests then call a behaviour or a reply channel directly, pump that side, and run the
// context until the expected event shows up. Only the server's configuration can be varied.
PeerId peer(std::uint8_t seed) {
  return PeerId::from_public_key(Keypair::from_seed(Bytes(32, seed))->public_key());
}

struct Connected {
  explicit Connected(Config server_config = {})
      : client(std::make_shared<HostBehaviour>(io.get_executor(), Config{})),
        server(std::make_shared<HostBehaviour>(io.get_executor(), std::move(server_config))),
        at_client(io, client, peer(2)),
        at_server(io, server, peer(1)) {
    at_client.start(at_server);
    at_server.start(at_client);
  }

  RequestId send(std::string_view json) {
    const RequestId id = client->send_request(peer(2), json);
    at_client.pump();
    return id;
  }

  // Has to stay the first member: the behaviours and both sides are built from it in declaration
  // order, and they are destroyed before it.
  boost::asio::io_context io;
  std::shared_ptr<HostBehaviour> client;
  std::shared_ptr<HostBehaviour> server;
  testing::MemorySide at_client;
  testing::MemorySide at_server;
};

TEST(HostBehaviour, CarriesARequestAndItsReply) {
  Connected net;
  const RequestId id = net.send(R"({"Handshake":"handshake"})");
  ASSERT_TRUE(testing::run_until(net.io, [&] {
    return !testing::events_of<HostBehaviour, InboundRequest>(net.at_server.events).empty();
  }));
  auto requests = testing::events_of<HostBehaviour, InboundRequest>(net.at_server.events);
  EXPECT_EQ(requests[0].request, R"({"Handshake":"handshake"})");
  EXPECT_EQ(requests[0].peer, peer(1).bytes());
  // Answering only records the reply; the pump() further down lets the server's side act on it.
  // The events are cleared in between, so the wait that follows starts from an empty server list.
  ASSERT_TRUE(requests[0].channel.send(R"("duplicate ip!")"));
  requests.clear();
  net.at_server.events.clear();
  net.at_server.pump();

  ASSERT_TRUE(testing::run_until(net.io, [&] {
    return !testing::events_of<HostBehaviour, Response>(net.at_client.events).empty() &&
           !testing::events_of<HostBehaviour, ResponseSent>(net.at_server.events).empty();
  }));
  const auto responses = testing::events_of<HostBehaviour, Response>(net.at_client.events);
  EXPECT_EQ(responses[0].id, id);
  EXPECT_EQ(responses[0].response, R"("duplicate ip!")");
}

TEST(HostBehaviour, DroppedChannelFailsTheRequest) {
  Connected net;
  const RequestId id = net.send("{}");
  // The condition's own copies of the request end with each check, so once it holds, the stored
  // event is what keeps the channel alive.
  ASSERT_TRUE(testing::run_until(net.io, [&] {
    return !testing::events_of<HostBehaviour, InboundRequest>(net.at_server.events).empty();
  }));
  net.at_server.events.clear();  // the last copy of the channel goes
  net.at_server.pump();
  ASSERT_TRUE(testing::run_until(net.io, [&] {
    return !testing::events_of<HostBehaviour, OutboundFailure>(net.at_client.events).empty();
  }));
  const auto failures = testing::events_of<HostBehaviour, OutboundFailure>(net.at_client.events);
  EXPECT_EQ(failures[0].id, id);
  // The requester cannot tell why no reply came and sees only a stream error; the actual reason,
  // an omitted response, is known on the server's side alone.
  EXPECT_EQ(failures[0].kind, OutboundFailureKind::kIo);
  EXPECT_EQ((testing::events_of<HostBehaviour, InboundFailure>(net.at_server.events)[0].kind),
            InboundFailureKind::kResponseOmission);
}

TEST(HostBehaviour, PeerWithoutTheProtocolIsReported) {
  // The connection itself still works, as just the request-response protocol name differs. The
  // failure must therefore say unsupported, not that the peer could not be reached.
  Config other;
  other.protocol = "/other/1.0";
  Connected net(other);
  net.send("{}");
  ASSERT_TRUE(testing::run_until(net.io, [&] {
    return !testing::events_of<HostBehaviour, OutboundFailure>(net.at_client.events).empty();
  }));
  EXPECT_EQ((testing::events_of<HostBehaviour, OutboundFailure>(net.at_client.events)[0].kind),
            OutboundFailureKind::kUnsupportedProtocols);
}

TEST(HostBehaviour, RequestToAnUnconnectedPeerFailsAtOnce) {
  Connected net;
  net.client->send_request(peer(9), "{}");
  // Pumping alone must be enough: the context is never run here, so the failure may not depend on
  // any time-out or network step.
  net.at_client.pump();
  const auto failures = testing::events_of<HostBehaviour, OutboundFailure>(net.at_client.events);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].peer, peer(9).bytes());
  EXPECT_EQ(failures[0].kind, OutboundFailureKind::kDialFailure);
}

}  // namespace
}  // namespace p2p::request_response
