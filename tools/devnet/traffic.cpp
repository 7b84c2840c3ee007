#include "tools/devnet/traffic.hpp"

#include "platform/p2p/identity/keypair.hpp"
#include "src/chain/testing/chain.hpp"
#include "src/wallet/key_pair.hpp"
#include "tools/devnet/funded_wallets.hpp"

namespace devnet {

TrafficWallet make_traffic_wallet() {
  const auto pair = wallet::generate_keypair();
  const records::WalletAddress wallet{pair.public_key};
  const auto peer = records::PeerId::from_public_key(p2p::Keypair::generate().public_key());
  const chain::Producer producer{wallet, peer, pair.phrase};
  // No relay takes a share of a block without fees; the wallet stands in for one.
  return TrafficWallet{
      pair.phrase, chain::testing::next_block({}, producer, wallet, peer, chain::system_clock())};
}

Traffic::Traffic(Devnet& network, std::string phrase, std::chrono::milliseconds period)
    : worker_(
          [this, &network, phrase = std::move(phrase), period] { run(network, phrase, period); }) {}

Traffic::~Traffic() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  worker_.join();
}

void Traffic::run(Devnet& network, const std::string& phrase, std::chrono::milliseconds period) {
  FundedWallets wallets;
  wallets.hold(phrase);
  const auto value = decimal::rescale(*decimal::parse("0.5"), kAmountScale);
  const auto fee = decimal::rescale(*decimal::parse("0.001"), kAmountScale);
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
    wallets.follow(network.blocks_after(wallets.newest_followed()));
    for (int i = 0; i < 2; ++i) {
      auto built = wallets.spend(std::nullopt, value, fee);
      if (!built) break;
      if (!network.submit(*built)) wallets.withdraw(*built);
    }
  }
}

}  // namespace devnet
