// The document forms in which records are stored: keys are the field names in declaration
// order, as the records' shapes list them (record_layouts.hpp), every field is present (an absent
// optional value as Null), nested records are embedded documents and lists are arrays. Element
// types: Int64 for the 64-bit integers (also the unsigned coinbase size), Int32 for `salt`, String
// for texts, amounts (their decimal text at the scale they carry), peer ids (base58), wallet
// addresses (SS58, version 42) and signatures (128 lowercase hexadecimal digits). Stateless and
// thread-safe; the record is left unchanged.
#pragma once

#include <expected>
#include <string>

#include "platform/mongo/document.hpp"
#include "src/records/block.hpp"
#include "src/records/network.hpp"

namespace store {

// The one conversion failure: a coinbase `size` above 2^63 - 1, which Int64 cannot hold. Its
// text is kSizeOutOfRange followed by the value.
struct ConversionError {
  std::string text;
};

std::expected<mongo::Document, ConversionError> block_to_document(const records::Block& block);
mongo::Document transaction_to_document(const records::Transaction& transaction);
mongo::Document relay_to_document(const records::Relay& relay);
mongo::Document validator_to_document(const records::Validator& validator);
mongo::Document person_to_document(const records::Person& person);
// The document of "outnodes": the one String `peerid`.
mongo::Document outnode_to_document(const records::PeerId& peerid);

}  // namespace store
