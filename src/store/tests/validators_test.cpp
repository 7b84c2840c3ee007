// The validators against the development database: a validator and a departed peer stored with
// their element types, and the validator read back.
#include "src/store/validators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/records/value_forms_json.hpp"
#include "src/store/collections.hpp"
#include "src/store/documents.hpp"
#include "src/store/tests/db_fixture.hpp"

namespace store {
namespace {

using namespace store::testing;

TEST_F(StoreDb, ValidatorsAndDepartedPeersAreStoredWithTheirElementTypes) {
  const auto peer = *p2p::PeerId::from_text(kPeer);
  const records::Validator validator{peer, *records::decode_wallet_address(kAlice), -2, "127.0.0.1",
                                     "2024-01-02T03:04:05+00:00"};
  insert(kValidators, validator_to_document(validator));
  insert(kOutnodes, outnode_to_document(peer));
  EXPECT_EQ(stored_shapes(kValidators),
            std::vector<std::string>{"_id:other,peerid:str,wallet:str,waiting:i64,ip:str,"
                                     "join_date:str"});
  EXPECT_EQ(stored_shapes(kOutnodes), std::vector<std::string>{"_id:other,peerid:str"});
  EXPECT_EQ(find_validators(database()).value(), std::vector{validator});
}

}  // namespace
}  // namespace store
