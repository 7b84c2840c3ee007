#include "src/node/sync/ledger_rebuild.hpp"

#include "src/base/write_log.hpp"
#include "src/chain/block_reward.hpp"
#include "src/records/value_forms_json.hpp"
#include "src/store/blocks.hpp"
#include "src/store/persons.hpp"

namespace node {

void log_balance_disagreement(std::string_view source, const records::WalletAddress& wallet,
                              const records::Amount& reported, const records::Amount& held) {
  if (decimal::rescale(reported, chain::kAmountScale) == held) return;
  base::write_log("Balance of " + records::wallet_address_text(wallet) + " in " +
                  std::string(source) + " is " + decimal::to_string(reported) +
                  ", the chain gives " + decimal::to_string(held));
}

std::expected<chain::Ledger, std::string> rebuild_ledger(const mongo::Database& db,
                                                         const records::WalletAddress& own) {
  chain::Ledger ledger;
  std::size_t unbooked = 0;
  auto pass = store::for_each_stored_block(db, [&](const records::Block& b) {
    if (!ledger.apply(b)) ++unbooked;
  });
  if (!pass) return std::unexpected(std::move(pass.error().text));
  if (pass->unreadable > 0) {
    base::write_log("Ledger left out " + std::to_string(pass->unreadable) +
                    " unreadable blocks: " + pass->first_refusal->message);
  }
  if (unbooked > 0) {
    base::write_log("Ledger left out " + std::to_string(unbooked) +
                    " blocks whose amounts leave the decimal range");
  }
  if (auto person = store::find_person(db, records::wallet_address_text(own)); person && *person) {
    log_balance_disagreement("persons", own, (*person)->balance, ledger.balance(own));
  }
  return ledger;
}

}  // namespace node
