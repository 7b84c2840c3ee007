#include "tools/devnet/traffic.hpp"

#include "src/records/value_forms_json.hpp"
#include "src/wallet/key_pair.hpp"
#include "src/wallet/transaction.hpp"
#include "tools/devnet/balance.hpp"

namespace devnet {

Traffic::Traffic(Devnet& network, std::chrono::milliseconds period)
    : worker_([this, &network, period] { run(network, period); }) {}

Traffic::~Traffic() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  worker_.join();
}

void Traffic::run(Devnet& network, std::chrono::milliseconds period) {
  const auto pair = wallet::generate_keypair();
  records::WalletAddress wallet;
  wallet.key = pair.public_key;
  const std::string address = records::wallet_address_text(wallet);
  const auto value = decimal::rescale(*decimal::parse("0.5"), kAmountScale);
  const auto fee = decimal::rescale(*decimal::parse("0.005"), kAmountScale);
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
    for (int i = 0; i < 2; ++i) {
      auto built = wallet::build_transaction(pair.phrase, wallet, address, wallet, value, fee, "");
      if (built) network.submit(*built);
    }
  }
}

}  // namespace devnet
