#include "tools/devnet/devnet.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "src/chain/transaction_rule.hpp"
#include "src/records/chain_json.hpp"
#include "src/records/service_json.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"
#include "tools/devnet/tests/chain_fixture.hpp"
#include "tools/devnet/tests/peer_client.hpp"
#include "tools/devnet/web_service.hpp"

namespace devnet {
namespace {

using testing::http_exchange;
using testing::kWait;
using testing::PeerClient;
namespace http = boost::beast::http;

const records::NodeRequest kHandshake{records::HandshakeRequest{"handshake"}};

Devnet start(DevnetOptions options = {}) {
  auto network = Devnet::start(std::move(options));
  EXPECT_TRUE(network.has_value()) << network.error();
  return std::move(*network);
}

DevnetOptions with_relays(std::vector<RelayOptions> relays) {
  DevnetOptions options;
  options.relays = std::move(relays);
  return options;
}

std::string reply_text(
    const std::variant<std::string, p2p::request_response::OutboundFailureKind>& answer) {
  return std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "(failed)";
}

// Waits until the relay at `ip` has seen `peer` join "Validators": gossip reaches it from then on.
void await_subscription(Devnet& network, const std::string& ip, const std::string& peer) {
  EXPECT_TRUE(network.events()
                  .wait_for(
                      [&](const Event& e) {
                        return e.kind == EventKind::kPeerSubscribed && e.relay == ip &&
                               e.peer == peer;
                      },
                      kWait)
                  .has_value());
}

TEST(Devnet, RelaysSitOnLoopbackAddressesOfTheirOwn) {
  auto network = start(with_relays({{}, {}}));
  const auto relays = network.relays();
  ASSERT_EQ(relays.size(), 2U);
  EXPECT_NE(relays[0].ip, relays[1].ip);
  for (const auto& relay : relays) {
    EXPECT_TRUE(relay.ip.starts_with("127.")) << relay.ip;
    EXPECT_FALSE(relay.ip.starts_with("127.0.0.")) << relay.ip;
    EXPECT_EQ(relay.p2p_address, relay.multiaddr + "/p2p/" + relay.peer_id);
    EXPECT_EQ(relay.balance_url, "http://" + relay.ip + ":33369/balance");
    EXPECT_TRUE(relay.ws_address.find("/ws/p2p/" + relay.peer_id) != std::string::npos);
  }
  // Both transports take a peer.
  runtime::ThreadPool pool(2);
  PeerClient over_ws(pool);
  EXPECT_EQ(over_ws.dial(relays[1].ws_address).to_text(), relays[1].peer_id);
  // A relay IP is held by its balance service, so the helper never offers it.
  auto free = free_loopback_ip();
  ASSERT_TRUE(free.has_value());
  EXPECT_NE(*free, relays[0].ip);
  EXPECT_NE(*free, relays[1].ip);
  // Naming an IP that is taken fails the start and leaves nothing behind.
  RelayOptions taken;
  taken.ip = relays[0].ip;
  auto clash = Devnet::start(with_relays({taken}));
  ASSERT_FALSE(clash.has_value());
  EXPECT_NE(clash.error().find("balance service"), std::string::npos) << clash.error();
}

TEST(Devnet, HandshakeRepliesOfEachMode) {
  std::vector<records::Block> chain;
  testing::next_block(chain, testing::fresh_producer(), testing::wallet_of(2));
  RelayOptions with_chain;
  with_chain.chain = chain;
  auto network = start(with_relays({with_chain}));
  const auto relay = network.relay(0);
  runtime::ThreadPool pool(2);
  PeerClient node(pool);
  const p2p::PeerId relay_peer = node.dial(relay.p2p_address);
  EXPECT_EQ(relay_peer.to_text(), relay.peer_id);

  auto normal = records::decode_handshake(reply_text(node.ask(relay_peer, kHandshake)));
  ASSERT_TRUE(normal.has_value());
  EXPECT_EQ(normal->status, "ok");
  EXPECT_EQ(normal->wallet, relay.wallet);
  EXPECT_EQ(normal->first_node, records::YesNo::kNo);  // the relay has a chain
  EXPECT_TRUE(normal->is_alone);
  EXPECT_EQ(normal->blocks, chain);
  EXPECT_TRUE(network.events()
                  .wait_for(
                      [&](const Event& e) {
                        return e.kind == EventKind::kHandshakeAnswered && e.detail == "ok" &&
                               e.peer == node.peer_text();
                      },
                      kWait)
                  .has_value());

  // A validator the relay heard of elsewhere: the node is not alone any more.
  const auto absent = p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key());
  network.add_validator(0, {absent, "", testing::wallet_of(4), 1, "127.0.0.9", ""});
  auto accompanied = records::decode_handshake(reply_text(node.ask(relay_peer, kHandshake)));
  ASSERT_TRUE(accompanied.has_value());
  EXPECT_FALSE(accompanied->is_alone);

  RelayOptions failing = with_chain;
  failing.handshake = HandshakeMode::kError;
  network.set_relay_options(0, failing);
  auto error = records::decode_handshake(reply_text(node.ask(relay_peer, kHandshake)));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, "error");

  RelayOptions refusing = with_chain;
  refusing.handshake = HandshakeMode::kDuplicateIp;
  network.set_relay_options(0, refusing);
  const auto refused = records::decode_peer_reply(reply_text(node.ask(relay_peer, kHandshake)));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(std::get<std::string>(*refused), "duplicate ip!");
}

TEST(Devnet, DuplicateIpDetectionRefusesASecondNodeOfOneMachine) {
  RelayOptions detecting;
  detecting.detect_duplicate_ip = true;
  auto network = start(with_relays({detecting}));
  runtime::ThreadPool pool(2);
  PeerClient first(pool);
  PeerClient second(pool);
  const auto relay = first.dial(network.relay(0).p2p_address);
  second.dial(network.relay(0).p2p_address);
  EXPECT_TRUE(records::decode_handshake(reply_text(first.ask(relay, kHandshake))).has_value());
  EXPECT_EQ(reply_text(second.ask(relay, kHandshake)), R"("duplicate ip!")");
}

TEST(Devnet, RelayWithoutTheRequestProtocolFailsRequestsAsUnsupported) {
  RelayOptions bare;
  bare.request_response = false;
  auto network = start(with_relays({bare}));
  runtime::ThreadPool pool(2);
  PeerClient node(pool);
  const auto relay = node.dial(network.relay(0).p2p_address);
  const auto answer = node.ask(relay, kHandshake);
  ASSERT_TRUE(std::holds_alternative<p2p::request_response::OutboundFailureKind>(answer));
  EXPECT_EQ(std::get<p2p::request_response::OutboundFailureKind>(answer),
            p2p::request_response::OutboundFailureKind::kUnsupportedProtocols);
}

// The validators announced in the next `count` requests to `peer`, by peer id (the requests may
// arrive in any order).
std::map<p2p::PeerId, records::VSync> next_announcements(PeerClient& peer, int count) {
  std::map<p2p::PeerId, records::VSync> heard;
  for (int i = 0; i < count; ++i) {
    auto request = peer.next_request();
    if (!request || !std::holds_alternative<records::VSync>(request->value)) {
      ADD_FAILURE() << "no announcement among the next requests";
      break;
    }
    const auto& sync = std::get<records::VSync>(request->value);
    heard.emplace(sync.peerid, sync);
  }
  return heard;
}

TEST(Devnet, SyncMessageRegistersAndReachesTheOtherValidators) {
  auto network = start();
  runtime::ThreadPool pool(3);
  PeerClient first(pool);
  PeerClient second(pool);
  const auto relay = first.dial(network.relay(0).p2p_address);
  second.dial(network.relay(0).p2p_address);

  auto greeting = records::decode_handshake(reply_text(first.ask(relay, kHandshake)));
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(greeting->first_node, records::YesNo::kYes);
  const records::VSync own{first.peer(), "", testing::wallet_of(5), std::nullopt, "", ""};
  EXPECT_EQ(reply_text(second.ask(
                relay, records::NodeRequest{records::VSync{second.peer(), "", testing::wallet_of(6),
                                                           std::nullopt, "", ""}})),
            R"("ok")");
  EXPECT_EQ(reply_text(first.ask(relay, records::NodeRequest{own})), R"("ok")");

  // Each validator hears its own announcement back, and the second one hears of the first, with
  // the IP the relay saw.
  auto back = first.next_request();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<records::VSync>(back->value).peerid, first.peer());
  const auto heard = next_announcements(second, 2);
  ASSERT_TRUE(heard.contains(second.peer()));
  ASSERT_TRUE(heard.contains(first.peer()));
  EXPECT_EQ(heard.at(first.peer()).ip, "127.0.0.1");
  EXPECT_FALSE(heard.at(first.peer()).join_date.empty());

  auto answer = records::decode_validator_res(reply_text(
      second.ask(relay, records::NodeRequest{records::ValidatorRequest{first.peer_text()}})));
  ASSERT_TRUE(answer.has_value() && answer->validator.has_value());
  EXPECT_EQ(answer->validator->wallet, testing::wallet_of(5));
  EXPECT_EQ(answer->status, "ok");

  auto later = records::decode_handshake(reply_text(second.ask(relay, kHandshake)));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->first_node, records::YesNo::kNo);
  EXPECT_FALSE(later->is_alone);
}

TEST(Devnet, SyncMessageCrossesToTheValidatorsOfTheOtherRelays) {
  auto network = start(with_relays({{}, {}}));
  runtime::ThreadPool pool(3);
  PeerClient here(pool);
  PeerClient there(pool);
  const auto near = here.dial(network.relay(0).p2p_address);
  const auto far = there.dial(network.relay(1).p2p_address);
  const auto announce = [](PeerClient& who, std::uint8_t wallet) {
    return records::NodeRequest{
        records::VSync{who.peer(), "", testing::wallet_of(wallet), std::nullopt, "", ""}};
  };
  EXPECT_EQ(reply_text(there.ask(far, announce(there, 6))), R"("ok")");
  EXPECT_EQ(reply_text(here.ask(near, announce(here, 5))), R"("ok")");

  // Its own announcement back, then the one passed on.
  const auto heard = next_announcements(there, 2);
  EXPECT_TRUE(heard.contains(there.peer()));
  EXPECT_TRUE(heard.contains(here.peer()));
  // The far relay knows the validator now.
  auto known = records::decode_validator_res(reply_text(
      there.ask(far, records::NodeRequest{records::ValidatorRequest{here.peer_text()}})));
  ASSERT_TRUE(known.has_value() && known->validator.has_value());
  EXPECT_EQ(known->validator->wallet, testing::wallet_of(5));
}

TEST(Devnet, GossipOfOnePeerReachesAnotherThroughTheRelays) {
  auto network = start(with_relays({{}, {}}));
  runtime::ThreadPool pool(3);
  PeerClient author(pool);
  PeerClient here(pool);   // on the author's relay
  PeerClient there(pool);  // on the other relay
  author.dial(network.relay(0).p2p_address);
  here.dial(network.relay(0).p2p_address);
  there.dial(network.relay(1).p2p_address);
  await_subscription(network, network.relay(0).ip, author.peer_text());
  await_subscription(network, network.relay(0).ip, here.peer_text());
  await_subscription(network, network.relay(1).ip, there.peer_text());

  std::vector<records::Block> chain;
  const auto producer = testing::fresh_producer();
  for (std::size_t relay = 0; relay < 2; ++relay) {
    network.add_validator(relay, records::VSync{producer.peer_id, "", producer.wallet, 0, "", ""});
  }
  const auto block = testing::next_block(chain, producer, testing::wallet_of(2));
  const records::GossipMessage message{records::BlockMessage{block, author.peer()}};
  ASSERT_TRUE(author.publish(message));
  for (auto* listener : {&here, &there}) {
    auto heard = listener->next_gossip();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->first, message);
    EXPECT_EQ(heard->second, author.peer().bytes());  // the author's signature, untouched
  }
  // Both relays keep the block.
  for (std::size_t relay = 0; relay < 2; ++relay) {
    EXPECT_TRUE(network.events()
                    .wait_for(of_kind(EventKind::kBlockAppended, network.relay(relay).ip), kWait)
                    .has_value());
    EXPECT_EQ(network.chain(relay), chain);
  }
}

TEST(Devnet, AnnouncesTheOtherRelaysAfterAHandshakeWhenAsked) {
  RelayOptions announcing;
  announcing.announce_relays = true;
  auto network = start(with_relays({announcing, {}}));
  runtime::ThreadPool pool(2);
  PeerClient node(pool);
  const auto relay = node.dial(network.relay(0).p2p_address);
  await_subscription(network, network.relay(0).ip, node.peer_text());
  node.ask(relay, kHandshake);
  auto heard = node.next_gossip();
  ASSERT_TRUE(heard.has_value());
  const auto* announced = std::get_if<records::RelaySync>(&heard->first.value);
  ASSERT_NE(announced, nullptr);
  const auto other = network.relay(1);
  EXPECT_EQ(announced->peerid.to_text(), other.peer_id);
  EXPECT_EQ(announced->wallet, other.wallet);
  EXPECT_EQ(announced->p2p, other.p2p_address);
}

TEST(Devnet, RelayGossipsAndAsksOnATestsBehalf) {
  auto network = start();
  runtime::ThreadPool pool(2);
  PeerClient node(pool);
  const auto relay = node.dial(network.relay(0).p2p_address);
  await_subscription(network, network.relay(0).ip, node.peer_text());

  const records::GossipMessage departure{records::Outnode{node.peer(), true}};
  network.publish(0, departure);
  auto heard = node.next_gossip();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first, departure);
  EXPECT_EQ(heard->second, relay.bytes());  // authored by the relay itself

  const records::NodeRequest sync{records::VSync{relay, "", testing::wallet_of(3), 2, "127.0.0.9",
                                                 "2026-12-15T10:00:00+00:00"}};
  ASSERT_TRUE(network.send_request(0, node.peer_text(), sync));
  EXPECT_EQ(node.next_request(), sync);
  EXPECT_FALSE(network.send_request(0, "not a peer id", sync));
}

TEST(Devnet, SubmittedTransactionsAreGossipedByARelay) {
  // A transfer from a wallet the relay's chain paid, as a node would take it.
  const auto sender = testing::fresh_producer();
  std::vector<records::Block> chain;
  testing::next_block(chain, sender, testing::wallet_of(2));
  RelayOptions relay;
  relay.chain = chain;
  // One relay thread: the route that waits for the gossip must not hold the thread it needs.
  auto options = with_relays({relay});
  options.threads = 1;
  auto network = start(std::move(options));
  runtime::ThreadPool pool(3);
  PeerClient listener(pool);
  listener.dial(network.relay(0).p2p_address);
  await_subscription(network, network.relay(0).ip, listener.peer_text());

  auto submitted = [&](const records::Transaction& transaction) {
    std::string body;
    records::encode_transaction(body, transaction);
    return records::decode_tx_res(
        http_exchange(network.service_url(), http::verb::post, "/jrpc/trx", body).body);
  };
  const records::Transaction transaction =
      testing::transfer(sender, testing::wallet_of(3), "1.5", "0.015");
  EXPECT_EQ(submitted(transaction),
            (records::TxRes{transaction.hash, "success", std::string(kTransactionAccepted)}));
  auto heard = listener.next_gossip();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first, records::GossipMessage{transaction});

  // The sender holds the block's reward of 50; the answered send, in no block yet, is pending:
  // 48.5 more (48.985 with its fee) would overspend with it, as the nodes' mempools see it,
  // and 48 (48.48) still fits.
  namespace r = chain::transaction_refusals;
  const records::Transaction overspend =
      testing::transfer(sender, testing::wallet_of(4), "48.5", "0.485");
  EXPECT_EQ(submitted(overspend),
            (records::TxRes{overspend.hash, "error", std::string(r::kFunds) + overspend.hash}));
  const records::Transaction fits = testing::transfer(sender, testing::wallet_of(4), "48", "0.48");
  EXPECT_EQ(submitted(fits)->status, "success");
  heard = listener.next_gossip();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first, records::GossipMessage{fits});
  // The same send again is no second spend (gossip carries it once).
  EXPECT_EQ(submitted(fits)->status, "success");

  // A wallet that never held a coin may send nothing, and no more.
  const wallet::GeneratedPair fresh = wallet::generate_keypair();
  const records::WalletAddress fresh_key{fresh.public_key};
  auto from_fresh = [&](std::string_view value, std::string_view fee) {
    return *wallet::build_transaction(
        fresh.phrase, fresh_key, records::wallet_address_text(fresh_key), testing::wallet_of(3),
        *decimal::parse(value), *decimal::parse(fee), "", wallet::Signed::kHashText);
  };
  const records::Transaction nothing = from_fresh("0.0", "0.0");
  EXPECT_EQ(submitted(nothing),
            (records::TxRes{nothing.hash, "success", std::string(kTransactionAccepted)}));
  heard = listener.next_gossip();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first, records::GossipMessage{nothing});

  // What the nodes would refuse is refused with the reason, and not published.
  const records::Transaction from_nothing = from_fresh("500", "5");
  const records::Transaction negative = from_fresh("-7", "-0.07");
  records::Transaction forged = from_fresh("0.0", "0.0");
  forged.sign.signatgure.bytes[0] ^= 1;
  for (const auto& [refused, refusal] :
       {std::pair{from_nothing, r::kFunds}, {negative, r::kNegative}, {forged, r::kSignature}}) {
    EXPECT_EQ(submitted(refused),
              (records::TxRes{refused.hash, "error", std::string(refusal) + refused.hash}));
  }
  const records::Transaction last = from_fresh("0.0", "0.0");
  EXPECT_EQ(submitted(last)->status, "success");
  heard = listener.next_gossip();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first, records::GossipMessage{last});  // none of the refused ones came before

  const auto refused = http_exchange(network.service_url(), http::verb::post, "/jrpc/trx", "{}");
  EXPECT_EQ(records::decode_tx_res(refused.body),
            (records::TxRes{"", "error", std::string(kTransactionUnreadable)}));
}

TEST(Devnet, RelayListOfEachMode) {
  auto network = start(with_relays({{}, {}}));
  const auto relays = network.relays();
  const auto url = network.service_url();
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

  auto normal = http_exchange(url, http::verb::get, "/api/relays1");
  EXPECT_EQ(normal.status, 200U);
  auto list = records::decode_addresses(normal.body);
  ASSERT_TRUE(list.has_value()) << normal.body;
  EXPECT_EQ(list->status, "success");
  ASSERT_EQ(list->data.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list->data[i].addr, relays[i].p2p_address);
    EXPECT_EQ(list->data[i].wallet, relays[i].wallet);
  }

  const struct {
    RelayListMode mode;
    unsigned status;
    bool decodes;
    std::size_t entries;
  } cases[] = {
      {RelayListMode::kHttpError, 500, true, 2},  {RelayListMode::kMalformedJson, 200, false, 0},
      {RelayListMode::kEmptyData, 200, true, 0},  {RelayListMode::kNullData, 200, false, 0},
      {RelayListMode::kClosedPort, 200, true, 1}, {RelayListMode::kFirstOnly, 200, true, 1},
  };
  for (const auto& c : cases) {
    network.set_relay_list_mode(c.mode);
    auto answer = http_exchange(url, http::verb::get, "/api/relays1");
    EXPECT_EQ(answer.status, c.status) << answer.body;
    auto decoded = records::decode_addresses(answer.body);
    EXPECT_EQ(decoded.has_value(), c.decodes) << answer.body;
    if (decoded) {
      EXPECT_EQ(decoded->data.size(), c.entries) << answer.body;
    }
  }
  // The closed port is really closed, and its peer id is none of the relays'.
  network.set_relay_list_mode(RelayListMode::kClosedPort);
  auto closed = records::decode_addresses(http_exchange(url, http::verb::get, "/api/relays1").body);
  ASSERT_TRUE(closed.has_value() && closed->data.size() == 1);
  for (const auto& relay : relays) {
    EXPECT_EQ(closed->data[0].addr.find(relay.peer_id), std::string::npos);
  }
  runtime::ThreadPool pool(2);
  PeerClient node(pool);
  EXPECT_FALSE(runtime::testing::run_blocking(
                   pool, node.host().connect(*p2p::Multiaddr::from_text(closed->data[0].addr)))
                   .has_value());
  EXPECT_EQ(http_exchange(url, http::verb::get, "/api/other").status, 404U);
}

TEST(Devnet, BalanceServiceOfEachMode) {
  const auto producer = testing::fresh_producer();
  std::vector<records::Block> chain;
  testing::next_block(chain, producer, testing::wallet_of(2));
  testing::next_block(chain, producer, testing::wallet_of(2));
  RelayOptions options;
  options.chain = chain;
  auto network = start(with_relays({options}));
  const auto relay = network.relay(0);
  const std::string base = "http://" + relay.ip + ":33369";
  const std::string asked =
      records::encode_balance_request({records::wallet_address_text(producer.wallet), "utxo"});

  auto normal = http_exchange(base, http::verb::post, "/balance", asked);
  EXPECT_EQ(normal.status, 200U);
  auto balance = records::decode_balance(normal.body);
  ASSERT_TRUE(balance.has_value()) << normal.body;
  EXPECT_EQ(balance->status, "success");
  EXPECT_EQ(decimal::to_string(balance->balance), "100.000000000000");
  EXPECT_EQ(network.balance_of(0, records::wallet_address_text(producer.wallet)),
            "100.000000000000");

  const struct {
    BalanceMode mode;
    unsigned status;
    bool decodes;
    const char* reported;
  } cases[] = {
      {BalanceMode::kHttpError, 500, true, "success"},
      {BalanceMode::kMalformed, 200, false, ""},
      {BalanceMode::kNotSuccess, 200, true, "error"},
  };
  for (const auto& c : cases) {
    options.balance = c.mode;
    network.set_relay_options(0, options);
    auto answer = http_exchange(base, http::verb::post, "/balance", asked);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    auto decoded = records::decode_balance(answer.body);
    EXPECT_EQ(decoded.has_value(), c.decodes) << answer.body;
    if (decoded) {
      EXPECT_EQ(decoded->status, c.reported);
    }
  }

  // Silent: the request is taken and never answered; it ends only with the relay.
  options.balance = BalanceMode::kSilent;
  network.set_relay_options(0, options);
  const std::size_t mark = network.events().size();
  auto pending = std::async(
      std::launch::async, [&] { return http_exchange(base, http::verb::post, "/balance", asked); });
  EXPECT_TRUE(network.events()
                  .wait_for(
                      [](const Event& e) {
                        return e.kind == EventKind::kBalanceAnswered && e.text == "silent";
                      },
                      kWait, mark)
                  .has_value());
  network.stop_relay(0);
  EXPECT_EQ(pending.get().status, 0U);
}

TEST(Devnet, StoppedRelayComesBackOnItsAddressWithItsChain) {
  std::vector<records::Block> chain;
  testing::next_block(chain, testing::fresh_producer(), testing::wallet_of(2));
  RelayOptions options;
  options.chain = chain;
  auto network = start(with_relays({options, {}}));
  const auto before = network.relay(0);
  const std::string base = "http://" + before.ip + ":33369";
  const std::string asked = records::encode_balance_request({before.wallet, "utxo"});
  // The balance service answers before the stop and again after the restart.
  ASSERT_EQ(http_exchange(base, http::verb::post, "/balance", asked).status, 200U);
  runtime::ThreadPool pool(2);
  network.stop_relay(0);
  EXPECT_FALSE(network.relay_running(0));
  EXPECT_EQ(network.relays().size(), 2U);
  ASSERT_TRUE(network.restart_relay(0).has_value());
  EXPECT_EQ(network.relay(0).p2p_address, before.p2p_address);
  EXPECT_EQ(network.relay(0).ws_address, before.ws_address);
  EXPECT_EQ(http_exchange(base, http::verb::post, "/balance", asked).status, 200U);

  PeerClient node(pool);
  const auto relay = node.dial(before.p2p_address);
  auto reply = records::decode_handshake(reply_text(node.ask(relay, kHandshake)));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->blocks, chain);
}

}  // namespace
}  // namespace devnet
