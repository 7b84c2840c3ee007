#include "src/store/documents.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "src/records/value_forms_json.hpp"
#include "src/store/errors.hpp"

namespace store {
namespace {

int key_length(std::string_view key) {
  return static_cast<int>(key.size());
}

void append_text(bson_t* doc, std::string_view key, std::string_view text) {
  bson_append_utf8(doc, key.data(), key_length(key), text.data(), static_cast<int>(text.size()));
}

// Array items are keyed "0", "1", ...
template <class Item, class AppendItem>
void append_list(bson_t* parent, std::string_view key, const std::vector<Item>& items,
                 AppendItem append_item) {
  bson_t list;
  bson_append_array_begin(parent, key.data(), key_length(key), &list);
  char index_buffer[16];
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* index = nullptr;
    const auto length = bson_uint32_to_string(static_cast<std::uint32_t>(i), &index, index_buffer,
                                              sizeof index_buffer);
    append_item(&list, std::string_view(index, length), items[i]);
  }
  bson_append_array_end(parent, &list);
}

void append_sign(bson_t* parent, std::string_view key, const records::Sign& sign) {
  bson_t child;
  bson_append_document_begin(parent, key.data(), key_length(key), &child);
  append_text(&child, "signatgure", records::signature_text(sign.signatgure));
  append_text(&child, "key", records::wallet_address_text(sign.key));
  bson_append_document_end(parent, &child);
}

void append_trx_data(bson_t* parent, std::string_view key, const records::TrxData& data) {
  bson_t child;
  bson_append_document_begin(parent, key.data(), key_length(key), &child);
  append_text(&child, "from", data.from);
  append_text(&child, "to", records::wallet_address_text(data.to));
  append_text(&child, "value", decimal::to_string(data.value));
  append_text(&child, "fee", decimal::to_string(data.fee));
  bson_append_int32(&child, "salt", 4, data.salt);
  bson_append_document_end(parent, &child);
}

void append_transaction_fields(bson_t* doc, const records::Transaction& transaction) {
  append_text(doc, "hash", transaction.hash);
  append_trx_data(doc, "data", transaction.data);
  append_sign(doc, "sign", transaction.sign);
  append_text(doc, "date", transaction.date);
}

void append_transaction(bson_t* parent, std::string_view key,
                        const records::Transaction& transaction) {
  bson_t child;
  bson_append_document_begin(parent, key.data(), key_length(key), &child);
  append_transaction_fields(&child, transaction);
  bson_append_document_end(parent, &child);
}

void append_coinbase(bson_t* parent, const records::Coinbase& coinbase) {
  bson_t child, data;
  bson_append_document_begin(parent, "coinbase", 8, &child);
  append_text(&child, "hash", coinbase.hash);
  append_text(&child, "merkel", coinbase.merkel);
  bson_append_int64(&child, "size", 4, static_cast<std::int64_t>(coinbase.size));
  bson_append_document_begin(&child, "data", 4, &data);
  append_transaction(&data, "reward", coinbase.data.reward);
  append_text(&data, "fees", decimal::to_string(coinbase.data.fees));
  append_text(&data, "relay_wallet", records::wallet_address_text(coinbase.data.relay_wallet));
  append_transaction(&data, "relay_fee", coinbase.data.relay_fee);
  append_transaction(&data, "validator_fee", coinbase.data.validator_fee);
  bson_append_document_end(&child, &data);
  bson_append_document_end(parent, &child);
}

void append_header(bson_t* parent, const records::Header& header) {
  bson_t child;
  bson_append_document_begin(parent, "header", 6, &child);
  bson_append_int64(&child, "number", 6, header.number);
  append_text(&child, "hash", header.hash);
  append_text(&child, "previous", header.previous);
  append_text(&child, "validator", records::peer_id_text(header.validator));
  append_text(&child, "relay", records::peer_id_text(header.relay));
  append_text(&child, "merkel", header.merkel);
  append_sign(&child, "signature", header.signature);
  append_text(&child, "date", header.date);
  bson_append_document_end(parent, &child);
}

void append_body(bson_t* parent, const records::Body& body) {
  bson_t child;
  bson_append_document_begin(parent, "body", 4, &child);
  append_coinbase(&child, body.coinbase);
  append_list(&child, "transactions", body.transactions, append_transaction);
  bson_append_document_end(parent, &child);
}

// Builds in a libbson document of its own, whose nested appends need no copies, then hands the
// bytes over as the caller's document.
template <class Fill>
mongo::Document built(Fill fill) {
  bson_t doc = BSON_INITIALIZER;
  fill(&doc);
  auto owned = mongo::Document::copy_of(doc);
  bson_destroy(&doc);
  return owned;
}

}  // namespace

std::expected<mongo::Document, ConversionError> block_to_document(const records::Block& block) {
  const std::uint64_t size = block.body.coinbase.size;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(ConversionError{std::string(kSizeOutOfRange) + std::to_string(size)});
  }
  return built([&](bson_t* doc) {
    append_header(doc, block.header);
    append_body(doc, block.body);
  });
}

mongo::Document transaction_to_document(const records::Transaction& transaction) {
  return built([&](bson_t* doc) { append_transaction_fields(doc, transaction); });
}

mongo::Document relay_to_document(const records::Relay& relay) {
  return built([&](bson_t* doc) {
    if (relay.peerid) {
      append_text(doc, "peerid", records::peer_id_text(*relay.peerid));
    } else {
      bson_append_null(doc, "peerid", 6);
    }
    append_text(doc, "wallet", relay.wallet);
    append_text(doc, "addr", relay.addr);
  });
}

mongo::Document validator_to_document(const records::Validator& validator) {
  return built([&](bson_t* doc) {
    append_text(doc, "peerid", records::peer_id_text(validator.peerid));
    append_text(doc, "wallet", records::wallet_address_text(validator.wallet));
    bson_append_int64(doc, "waiting", 7, validator.waiting);
    append_text(doc, "ip", validator.ip);
    append_text(doc, "join_date", validator.join_date);
  });
}

mongo::Document person_to_document(const records::Person& person) {
  return built([&](bson_t* doc) {
    append_text(doc, "wallet", person.wallet);
    append_text(doc, "balance", decimal::to_string(person.balance));
    append_list(doc, "trxs_hashes", person.trxs_hashes, append_text);
  });
}

mongo::Document outnode_to_document(const records::PeerId& peerid) {
  return built([&](bson_t* doc) { append_text(doc, "peerid", records::peer_id_text(peerid)); });
}

}  // namespace store
